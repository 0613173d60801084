// Eight threads each track 100 000 events on one statistics channel; the
// channel then packs its store into report packets as its sender does
// (batches of the configured send limit, deflated and AES-128-ECB
// encrypted) and writes them to a file. Beside it, in the same run, the
// outside tools do the same to the same packet bytes:
// `gzip -1 | openssl enc -aes-128-ecb` into a file. The figure is the
// channel's packing rate over the tools' rate (goal at least 0.5), each the
// median of kRuns runs, the channel and the tools taking turns; the tools'
// process start (the same pipeline on an empty file) is taken off their
// times. The load average is printed beside it; the tracking rate is
// printed for information.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "qj_stat/psid.h"
#include "qj_stat/qj_stat.h"
#include "qj_stat/report_sender.h"
#include "qj_stat/statistic_manager.h"
#include "run_stats.h"

namespace {

constexpr int kThreads = 8;
constexpr int kEventsPerThread = 100000;
constexpr size_t kBatch = 200;

constexpr int kRuns = kMinRuns;

}  // namespace

int main() {
  std::string dir = (std::filesystem::temp_directory_path() / "bench_stat_channelXXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) return 1;
  const std::string d = dir;
  const std::string config =
      "<config><server><tcp host=\"\" port=\"0\"/></server><priority><level id=\"0\" "
      "report_time=\"0\"/>"
      "</priority><stat><event index=\"5181\" key=\"play_action\" priority=\"0\"/></stat>"
      "<max_storage_records>" +
      std::to_string(kThreads * kEventsPerThread) + "</max_storage_records></config>";
  char key[128];
  uint32_t key_len = sizeof(key);
  PSID_GenerateKey("bench_stat", 9, 1, key, &key_len);
  tagQJStatParam p;
  qj_stat_prepare_param(&p);
  p.product_key = key;
  p.product_name = "bench_stat";
  p.product_version = "2.1.0.15";
  p.peer_id = "0123456789ABCDEF";
  p.storage_path = d.c_str();
  p.config_buffer = config.c_str();
  p.report_switch = 0;  // the bench drives the packing itself
  uint64_t h = 0;
  if (!qj_stat_init(&p, &h)) {
    std::printf("channel did not start\n");
    return 1;
  }

  const auto t0 = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  std::atomic<int> refused{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEventsPerThread; ++i) {
        const std::string ext =
            "play_id=" + std::to_string(t * kEventsPerThread + i) +
            ",file_size=1073741824,load_duration=" + std::to_string(i % 5000) +
            ",is_embed=1,from=local,_hidden=1,codec=h264,width=1920,height=1080";
        if (!qj_stat_track_event(h, "play_action", "revari", nullptr, i, 0, 0, 0, ext.c_str()))
          ++refused;
      }
    });
  }
  for (auto& t : threads) t.join();
  const double track_s =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("track: %d events from %d threads in %.2f s (%.0f events/s), %d refused\n",
              kThreads * kEventsPerThread, kThreads, track_s, kThreads * kEventsPerThread / track_s,
              refused.load());

  auto channel = StatisticManager::instance().get_statistic(h);
  std::vector<ReportNode*> nodes = channel->get_report_manager().storage().snapshot();
  const PacketIdentity id = channel->packet_identity();

  // The clear packets, as the tools get them.
  const std::string raw = d + "/packets.raw", ours = d + "/packets.channel",
                    tool = d + "/packets.tool";
  {
    FILE* f = std::fopen(raw.c_str(), "wb");
    for (size_t at = 0; at < nodes.size(); at += kBatch) {
      std::vector<ReportNode*> lists[ReportSender::kLists];
      lists[0].assign(nodes.begin() + at, nodes.begin() + std::min(nodes.size(), at + kBatch));
      QJStatBuffer* packet = ReportSender::make_package(id, lists, 0);
      std::fwrite(packet->get_buffer(), 1, packet->get_size(), f);
      packet->release();
    }
    std::fclose(f);
  }
  size_t raw_bytes = 0, sent_bytes = 0;
  const auto pack = [&] {
    FILE* f = std::fopen(ours.c_str(), "wb");
    raw_bytes = sent_bytes = 0;
    for (size_t at = 0; at < nodes.size(); at += kBatch) {
      std::vector<ReportNode*> lists[ReportSender::kLists];
      lists[0].assign(nodes.begin() + at, nodes.begin() + std::min(nodes.size(), at + kBatch));
      QJStatBuffer* packet = ReportSender::make_package(id, lists, 0);
      QJStatBuffer* sent = ReportSender::process_send_buffer_by_flag(packet);
      raw_bytes += packet->get_size();
      sent_bytes += sent->get_size();
      std::fwrite(sent->get_buffer(), 1, sent->get_size(), f);
      sent->release();
      packet->release();
    }
    std::fclose(f);
  };
  const auto toolCommand = [&](const std::string& in) {
    return "gzip -1 < " + in +
           " | openssl enc -aes-128-ecb -K 000102030405060708090a0b0c0d0e0f > " + tool;
  };
  printLoadAverage("before");
  const std::string empty = d + "/empty";
  std::fclose(std::fopen(empty.c_str(), "wb"));
  const double toolStart =
      medianOf(alternateRuns(kRuns, {[&] { return toolSecondsOf(toolCommand(empty)); }})[0]);
  const auto runs = alternateRuns(kRuns, {[&] { return secondsOf(pack); },
                                          [&] {
                                            const double s = toolSecondsOf(toolCommand(raw));
                                            return s < 0 ? -1 : std::max(s - toolStart, 1e-6);
                                          }});
  const double ours_s = medianOf(runs[0]), tool_s = medianOf(runs[1]);
  std::printf(
      "pack: %.1f MB of packets into %.1f MB; the tools' start %.2f ms (median, taken off)\n",
      raw_bytes / 1e6, sent_bytes / 1e6, toolStart * 1e3);
  std::printf("channel %8.1f MB/s  gzip -1 | openssl enc %8.1f MB/s\n",
              ours_s > 0 ? raw_bytes / ours_s / 1e6 : 0.0,
              tool_s > 0 ? raw_bytes / tool_s / 1e6 : 0.0);
  printGoal("channel packing / gzip -1 | openssl enc (rates)",
            ours_s > 0 && tool_s > 0 ? tool_s / ours_s : 0, GoalKind::atLeast, 0.50, kRuns);
  printLoadAverage("after");

  for (ReportNode* n : nodes) n->release();
  channel.reset();
  qj_stat_uninit(h);
  (void)!std::system(("rm -rf " + d).c_str());
  return 0;
}
