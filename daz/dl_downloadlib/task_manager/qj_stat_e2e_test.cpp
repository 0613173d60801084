// A P2SP task's statistics reach a report server: the engine's stored
// settings point its statistics channel at the python3 report collector,
// a task downloads through the C API from an nginx origin with a mirror
// added until the user stops it half-way, and the collector decodes the
// task's heartbeat start and end. The
// end's ext data runs from the fixed items through the task's values to the
// pipe collections; the bytes the mirror collection counts are no more than
// nginx logged on the mirror's server.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "qj_stat/stat_channel_test_util.h"
#include "task_manager/qj_e2e_test_util.h"
#include "task_stat/task_stat_module.h"
#include "utility/singleton_ex.h"

namespace {

using p2sptest::AddMirror;
using p2sptest::StatusRecorder;

constexpr uint64_t kFileSize = 12ull << 20;
constexpr uint32_t kP2spTaskStatIndex = 10001;

std::vector<std::pair<std::string, std::string>> Items(const std::string& t) {
  std::vector<std::pair<std::string, std::string>> out;
  for (size_t at = 0; at < t.size();) {
    size_t comma = t.find(',', at);
    if (comma == std::string::npos) comma = t.size();
    const std::string item = t.substr(at, comma - at);
    const size_t eq = item.find('=');
    out.emplace_back(item.substr(0, eq), eq == std::string::npos ? "" : item.substr(eq + 1));
    at = comma + 1;
  }
  return out;
}

size_t IndexOf(const std::vector<std::pair<std::string, std::string>>& items,
               const std::string& key) {
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].first == key) return i;
  return items.size();
}

TEST(QJStatEndToEndTest, TaskHeartbeatReachesTheReportServer) {
  qjstat_test::Collector collector;
  ASSERT_GT(collector.port(), 0);
  qje2e::Folder folder;
  // Slow enough that the stop finds the task running: the bytes on disk are
  // reported in steps (figures refreshed on the task's timer, writes landing
  // in runs), and a step must not reach the end.
  qje2e::Nginx nginx{folder, {"limit_rate 256k;", "limit_rate 256k;"}};
  ASSERT_TRUE(nginx.ok()) << nginx.ErrorLog();

  // The stored settings the engine reads at start: its report server.
  const std::string statDir = folder.path() + "/stat";
  ASSERT_EQ(system(("mkdir -p '" + statDir + "'").c_str()), 0);
  p2sptest::WriteFile(
      folder.path() + "/setting.json",
      "{\"content\":{\"server\":{\"statistic_host\":\"127.0.0.1\",\"statistic_port\":" +
          std::to_string(collector.port()) + "}}}");
  ASSERT_EQ(
      system(("base64 -w0 '" + folder.path() + "/setting.json' > '" + statDir + "/setting.cfg'")
                 .c_str()),
      0);

  // The host's app key names its service, as the statistics kit wants.
  char key[128];
  uint32_t keyLen = sizeof(key);
  PSID_GenerateKey("jivtest", 7, 2, key, &keyLen);
  InitTexts texts(folder.path());
  texts.appKey.assign(key, keyLen);
  texts.permission = 3;  // network activity (and reporting) from the start
  DownloadMainThread::SetSeams(DownloadMainThread::Seams{});
  TAG_QJ_DOWNLOAD_LIB_INIT_PARAM init = texts.Param();
  ASSERT_EQ(QJInit(&init), 9000);
  struct Stop {
    ~Stop() {
      while (QJUnInit() == 9000) {
      }
      StatusRecorder::Get().Clear();
    }
  } stop;
  QJSetTaskStatusCallback(&StatusRecorder::Callback);
  auto* stats = SingletonEx<qjdownloadlib::TaskStatModule>::GetInstance();
  ASSERT_NE(stats, nullptr);
  ASSERT_NE(stats->GetStatKey(), 0u) << "the engine channel started";
  ASSERT_EQ(QJNotifyNetWorkType(10), 9000);  // Wi-Fi: every level is due

  const std::string source = folder.www() + "/movie.mkv";
  p2sptest::WritePattern(source, kFileSize);
  p2sptest::TaskParam param{nginx.Url(0, "movie.mkv"), folder.out() + "/", "movie.mkv", "", 0};
  TAG_TASK_PARAM p = param.Param();
  uint64_t id = 0;
  ASSERT_EQ(QJCreateP2spTask(&p, &id), 9000);
  ASSERT_EQ(AddMirror(id, nginx.Url(1, "movie.mkv")), 9000);
  ASSERT_EQ(QJStartTask(id), 9000);
  // The user stops the download a quarter of the way: the stop ends the
  // task's statistics (the engine stops running tasks only).
  uint64_t done = 0;
  for (int i = 0; i < 2400 && done < kFileSize / 4; ++i) {  // bounded: 240 s
    done = qje2e::TaskInfo(id).nDownloadedSize;
    if (done < kFileSize / 4) usleep(100000);
  }
  ASSERT_GE(done, kFileSize / 4);
  ASSERT_EQ(QJStopTask(id), 9000);
  ASSERT_EQ(QJReleaseTask(id), 9000);
  ASSERT_TRUE(nginx.WaitIdle());
  const uint64_t mirrorSent = qje2e::BodyBytes(nginx.Lines(1));

  // Reports go out on the channel's timer; ask for them now.
  std::string start, end;
  for (int round = 0; round < 60 && end.empty(); ++round) {
    qj_stat_realtime_report(stats->GetStatKey());
    Json::Value packet;
    while (collector.Next(packet, 1000)) {
      for (const Json::Value& hb : packet["heartbeats"]) {
        if (hb["index"].asUInt() != kP2spTaskStatIndex) continue;
        if (hb["status"].asUInt() == 0) start = hb["ext"].asString();
        if (hb["status"].asUInt() == 2) end = hb["ext"].asString();
      }
      if (!end.empty()) break;
    }
  }
  ASSERT_FALSE(start.empty()) << "the heartbeat start";
  ASSERT_FALSE(end.empty()) << "the heartbeat end";
  EXPECT_EQ(start.rfind("OSVersion=", 0), 0u) << start;
  EXPECT_NE(start.find(",Filename=movie.mkv"), std::string::npos) << start;

  const auto items = Items(end);
  const std::vector<std::string> fixed = {"OSVersion",   "PhoneModel",     "UserId",
                                          "VipType",     "StrategyName",   "SdkVersion",
                                          "QsdnVersion", "ExternalConfig", "ReportTime"};
  ASSERT_GT(items.size(), fixed.size());
  for (size_t i = 0; i < fixed.size(); ++i) EXPECT_EQ(items[i].first, fixed[i]) << i;
  const size_t crucial = IndexOf(items, "CrucialInfo1");
  const size_t created = IndexOf(items, "StrategyPipeCreatedCount");
  const size_t pipes = IndexOf(items, "ServerResCount");
  ASSERT_LT(crucial, items.size());
  ASSERT_LT(created, items.size());
  ASSERT_LT(pipes, items.size());
  EXPECT_LT(crucial, pipes) << "the task's values come before the pipe items";
  EXPECT_LT(created, pipes);
  EXPECT_EQ(items.back().first, "NohuBytes") << "the pipe items close the text";
  EXPECT_EQ(std::stoll(items[crucial].second) & 8, 8) << "the task had an origin";
  EXPECT_NE(items[created].second, "null");
  const size_t serverBytes = IndexOf(items, "ServerBytes");
  ASSERT_LT(serverBytes, items.size());
  const uint64_t counted = std::stoull(items[serverBytes].second);
  EXPECT_GT(counted, 0u) << "the mirror delivered";
  EXPECT_LE(counted, mirrorSent) << "no more than nginx sent on the mirror path";
}

}  // namespace
