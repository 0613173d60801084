// Whole downloads through the engine's C API alone (QJInit,
// QJCreateP2spTask, QJAddServerResource, QJStartTask, the status callback)
// from a local nginx, beside the outside tools in the same run. Every tool
// writes the same 1 GiB into the same folder; three rounds alternate the
// tools and the medians count.
//   1. wall time against `curl -o file`. Goal: at most 0.6x curl's.
//   2. CPU time (user + system) against aria2c -x16 plus `openssl sha1` of
//      the same file (the engine checks what it stores). Goal: at most 1.0x.
//   3. body bytes nginx sent for the engine's download against the file
//      size. Goal: at most 1.02.
//   1b. the same 1 GiB with the engine's statistics channel recording (its
//      report server left empty, so the reports go to the channel's outbox
//      file): the ratio of its wall time to curl's against the ratio with
//      the channel off (the host's app key names no service, so the channel
//      does not start). Goal: at most 1.03.
//   4. 256 MiB from three mirrors, each capped over all its connections at
//      the same rate (capped_mirror.py: one token bucket per server; nginx's
//      limit_rate holds per request only): the engine's rate as a fraction
//      of the three caps summed (median of three runs). Goal: at least 0.97.
// Every engine result is checked on disk (size and 64 sampled 64 KiB
// pieces against the source). It reports and never fails.
//
// BENCH_QJ_ONLY=engine runs only the engine's 1 GiB downloads (for a
// profiler attached to this process).
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "download_compare.h"
#include "local_nginx.h"
#include "net_reactor/loopback_port.h"
#include "net_reactor/net_test_util.h"
#include "qj_task_run.h"
#include "task_manager/qj_download_lib.h"
#include "task_manager/qj_param_texts.h"
#include "qj_stat/psid.h"
#include "qj_stat/qj_stat.h"
#include "task_stat/task_stat_module.h"
#include "utility/singleton_ex.h"

namespace {

constexpr uint64_t kBigSize = 1ull << 30;
constexpr uint64_t kMirrorSize = 256ull << 20;
constexpr uint64_t kMirrorRate = 8ull << 20;  // bytes per second per server
constexpr int kRounds = 3;

using dlbench::CpuSeconds;
using dlbench::Timing;

// One engine download into `out`: its wall and CPU time (this process; the
// engine is the only thing running in it meanwhile), or a failed Timing.
Timing TimeEngine(const std::string& url, const std::vector<std::string>& mirrors, const std::string& out,
                  const std::string& source, uint64_t size) {
  namespace fs = std::filesystem;
  fs::remove(out);
  fs::remove(fs::path(out).parent_path() / ("." + fs::path(out).filename().string() + ".js"));
  const TaskParamTexts texts{url, fs::path(out).parent_path().string() + "/", fs::path(out).filename().string(), "",
                             0};
  TAG_TASK_PARAM p = texts.Param();
  uint64_t id = 0;
  if (QJCreateP2spTask(&p, &id) != 9000) return {};
  for (const std::string& m : mirrors) {
    QJAddServerResource(id, 0, static_cast<uint32_t>(m.size()), m.c_str(), 0, "", 0, "", 0, 0, 2);
  }
  qjbench::TaskEnd::Get().Reset();
  const double cpu0 = CpuSeconds(RUSAGE_SELF);
  const auto t0 = std::chrono::steady_clock::now();
  if (QJStartTask(id) != 9000) return {};
  const bool ok = qjbench::TaskEnd::Get().Wait(900) == 1;
  const Timing t{dlbench::SecondsSince(t0), CpuSeconds(RUSAGE_SELF) - cpu0};
  QJReleaseTask(id);
  if (!ok || !dlbench::SameOnDisk(out, source, size)) {
    std::printf("engine download from %s: %s\n", url.c_str(), ok ? "differs from the source" : "failed");
    return {};
  }
  return t;
}

// Starts the engine; with `statistics` its channel opens (the app key names
// the host's service) and reports, else the channel stays closed.
bool StartEngine(const std::string& dir, bool statistics) {
  InitTexts init(dir);
  init.appName = "bench";
  init.peerId = "BENCHPEER0000002";
  if (statistics) {
    char key[128];
    uint32_t len = sizeof(key);
    PSID_GenerateKey("bench", 9, 2, key, &len);
    init.appKey.assign(key, len);
    init.statPath = dir + "/stat_on";
    std::filesystem::create_directories(init.statPath);
  }
  TAG_QJ_DOWNLOAD_LIB_INIT_PARAM p = init.Param();
  if (QJInit(&p) != 9000) return false;
  QJSetTaskStatusCallback(&qjbench::TaskEnd::Callback);
  auto* stats = SingletonEx<qjdownloadlib::TaskStatModule>::GetInstance();
  const bool open = stats != nullptr && stats->GetStatKey() != 0;
  if (open) stats->SetReportSwitch(true);
  return open == statistics;
}

// The channel's reports of the finished download go out (to the outbox
// under `dir`): waits, at most 10 s, until the outbox has grown.
void FlushReports(const std::string& dir) {
  auto* stats = SingletonEx<qjdownloadlib::TaskStatModule>::GetInstance();
  if (stats == nullptr) return;
  const std::string outbox = dir + "/stat_on/statstorage_v5.xml.outbox";
  std::error_code ec;
  const auto before = std::filesystem::file_size(outbox, ec);
  const uintmax_t start = ec ? 0 : before;
  stats->SetReportSwitch(true);
  for (int i = 0; i < 200; ++i) {
    qj_stat_realtime_report(stats->GetStatKey());
    usleep(50000);
    const auto now = std::filesystem::file_size(outbox, ec);
    if (!ec && now > start) return;
  }
}

}  // namespace

int main() {
  const std::string dir = qjbench::MakeFolder("bench_qj");
  qjbench::WriteSource(dir + "/www/big.bin", kBigSize);
  qjbench::WriteSource(dir + "/www/mid.bin", kMirrorSize);
  // The sources' dirty pages reach the disk before any tool runs: the first
  // tool would otherwise pay for their write-back.
  sync();
  const int origin = FreeLoopbackPort();
  {
    std::ofstream conf(dir + "/nginx.conf");
    conf << "worker_processes 2;\npid " << dir << "/nginx.pid;\nerror_log " << dir << "/error.log;\n"
         << "events { worker_connections 512; }\nhttp {\n  " << dlbench::kBodyBytesLogFormat << "\n  access_log "
         << dir << "/access.log bodybytes; sendfile on;\n"
         << "  client_body_temp_path " << dir << "/t1; proxy_temp_path " << dir << "/t2; fastcgi_temp_path "
         << dir << "/t3; uwsgi_temp_path " << dir << "/t4; scgi_temp_path " << dir << "/t5;\n"
         << "  server { listen 127.0.0.1:" << origin << "; root " << dir << "/www; }\n}\n";
  }
  const pid_t nginx = SpawnNginx(dir);
  const bool up = nginx > 0 && WaitLoopbackListening(origin);
  std::vector<std::unique_ptr<nettest::ChildServer>> capped;
  std::vector<int> mirrors;
  for (int i = 0; i < 3; ++i) {
    capped.push_back(std::make_unique<nettest::ChildServer>(std::vector<std::string>{
        "/usr/bin/python3", BENCH_SOURCE_DIR "/capped_mirror.py", dir + "/www/mid.bin", std::to_string(kMirrorRate)}));
    mirrors.push_back(capped.back()->port());
  }
  if (!up || mirrors[0] == 0 || mirrors[1] == 0 || mirrors[2] == 0) {
    std::printf("nginx did not start\n");
    return 1;
  }
  auto url = [](int port, const char* file) {
    return "http://127.0.0.1:" + std::to_string(port) + "/" + file;
  };

  if (!StartEngine(dir, false)) {
    std::printf("QJInit failed\n");
    return 1;
  }

  const std::string out = dir + "/out/big.bin", big = dir + "/www/big.bin", accessLog = dir + "/access.log";
  const char* only = std::getenv("BENCH_QJ_ONLY");
  const bool engineOnly = only != nullptr && std::string(only) == "engine";
  std::vector<Timing> engineRuns, threeRuns, statRuns;
  dlbench::Outside outside;
  // The engine fetches the same file under a path of its own, so that the
  // access log tells its requests from the outside tools' (and the runs
  // with statistics use one more).
  std::filesystem::create_directories(dir + "/www/e");
  std::filesystem::create_hard_link(big, dir + "/www/e/big.bin");
  std::filesystem::create_directories(dir + "/www/s");
  std::filesystem::create_hard_link(big, dir + "/www/s/big.bin");
  for (int round = 0; round < kRounds; ++round) {
    engineRuns.push_back(TimeEngine(url(origin, "e/big.bin"), {}, out, big, kBigSize));
    std::filesystem::remove(out);
    if (engineOnly) continue;
    dlbench::RunOutsideRound(url(origin, "big.bin"), out, outside);
    // The same download with the statistics channel recording.
    QJUnInit();
    if (StartEngine(dir, true)) {
      statRuns.push_back(TimeEngine(url(origin, "s/big.bin"), {}, out, big, kBigSize));
      FlushReports(dir);
    } else {
      std::printf("the statistics channel did not start\n");
    }
    std::filesystem::remove(out);
    QJUnInit();
    if (!StartEngine(dir, false)) {
      std::printf("QJInit failed\n");
      return 1;
    }
  }
  size_t engineDone = 0;
  for (const Timing& t : engineRuns) engineDone += t.ok() ? 1 : 0;
  const double received =
      engineDone == 0 ? 0
                      : static_cast<double>(dlbench::BodyBytesSettled(accessLog, "/e/", engineDone * kBigSize)) /
                            static_cast<double>(engineDone * kBigSize);
  std::vector<std::string> mirrorUrls;
  for (size_t i = 1; i < mirrors.size(); ++i) mirrorUrls.push_back(url(mirrors[i], "mid.bin"));
  for (int round = 0; round < kRounds && !engineOnly; ++round) {
    threeRuns.push_back(TimeEngine(url(mirrors[0], "mid.bin"), mirrorUrls, dir + "/out/mid.bin", dir + "/www/mid.bin",
                                   kMirrorSize));
  }
  QJUnInit();
  std::error_code ec;
  const auto outboxBytes = std::filesystem::file_size(dir + "/stat_on/statstorage_v5.xml.outbox", ec);
  capped.clear();
  kill(nginx, SIGTERM);
  waitpid(nginx, nullptr, 0);
  std::filesystem::remove_all(dir);

  const Timing engine = dlbench::Median(engineRuns), curl = dlbench::Median(outside.curl),
               aria = dlbench::Median(outside.aria), sha1 = dlbench::Median(outside.sha1),
               three = dlbench::Median(threeRuns);
  std::printf("1 GiB, one server, medians of %d rounds: engine wall %.2f s cpu %.2f s; curl -o wall %.2f s cpu %.2f s; "
              "aria2c -x16 wall %.2f s cpu %.2f s; openssl sha1 cpu %.2f s\n",
              kRounds, engine.wall, engine.cpu, curl.wall, curl.cpu, aria.wall, aria.cpu, sha1.cpu);
  for (size_t i = 0; i < engineRuns.size(); ++i) {
    std::printf("  engine round %zu: wall %.2f s cpu %.2f s\n", i + 1, engineRuns[i].wall, engineRuns[i].cpu);
  }
  if (engine.ok() && curl.ok()) {
    dlbench::PrintRatio("qj_1gib wall / curl wall", engine.wall / curl.wall, "<= 0.60", engine.wall / curl.wall <= 0.6);
  }
  if (engine.ok() && aria.ok() && sha1.ok()) {
    const double r = engine.cpu / (aria.cpu + sha1.cpu);
    dlbench::PrintRatio("qj_1gib cpu / (aria2c cpu + openssl sha1 cpu)", r, "<= 1.00", r <= 1.0);
    std::printf("ratio qj_1gib wall / aria2c wall = %.2f\n", engine.wall / aria.wall);
  }
  const Timing withStats = dlbench::Median(statRuns);
  if (engine.ok() && curl.ok() && withStats.ok()) {
    std::printf("1 GiB with the statistics channel: engine wall %.2f s cpu %.2f s; outbox %llu bytes\n",
                withStats.wall, withStats.cpu, ec ? 0ull : static_cast<unsigned long long>(outboxBytes));
    for (size_t i = 0; i < statRuns.size(); ++i) {
      std::printf("  statistics round %zu: wall %.2f s cpu %.2f s\n", i + 1, statRuns[i].wall, statRuns[i].cpu);
    }
    const double r = (withStats.wall / curl.wall) / (engine.wall / curl.wall);
    dlbench::PrintRatio("qj_1gib_stat (wall / curl wall) / (wall / curl wall without statistics)", r, "<= 1.03",
                        r <= 1.03);
  }
  if (engineDone > 0) {
    dlbench::PrintRatio("qj_1gib bytes received / file size", received, "<= 1.02", received <= 1.02);
  }
  if (three.ok()) {
    const double rate = static_cast<double>(kMirrorSize) / three.wall;
    std::printf("three capped mirrors: engine %.1f MiB/s of %.1f MiB/s summed\n", rate / (1 << 20),
                3.0 * kMirrorRate / (1 << 20));
    const double r = rate / (3.0 * kMirrorRate);
    dlbench::PrintRatio("qj_three_mirrors rate / summed caps", r, ">= 0.97", r >= 0.97);
  } else if (!engineOnly) {
    std::printf("ratio qj_three_mirrors: the run failed\n");
  }
  return 0;
}
