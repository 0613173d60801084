// The video-control interface in the framework library, over the real engine
// and the statistics kit: a controller's final report reaches the python3
// collector as one "orbplayer_stat" event, also after a play task that
// fetched a media from nginx through a refused link and a fresh one.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "Corvekit/stat_report.h"
#include "Corvekit/video_control_interface.h"
#include "qj_stat/psid.h"
#include "qj_stat/qj_stat.h"
#include "qj_stat/stat_channel_test_util.h"
#include "qj_stat/statistic_manager.h"
#include "task_manager/qj_e2e_test_util.h"
#include "task_manager/qj_param_texts.h"
#include "task_stat/task_stat_module.h"
#include "utility/fs_test_util.h"
#include "utility/singleton_ex.h"

namespace corvekit {
namespace {

// Starts the engine with keys the kit accepts and points the reporter at
// `collector`.
void StartEngine(qjstat_test::Collector& collector, InitTexts& texts) {
  char key[128];
  uint32_t len = sizeof(key);
  PSID_GenerateKey("vi_za_vav_uzu", 1, 1, key, &len);
  SetStatReportSettings({std::string(key, len), "vi_za_vav_uzu", "127.0.0.1", collector.port()});
  // The engine's app key is the service key of the channel: it must be one
  // the kit accepts for the app name too.
  char appKey[128];
  uint32_t appKeyLen = sizeof(appKey);
  PSID_GenerateKey(texts.appName.c_str(), 2, 1, appKey, &appKeyLen);
  texts.appKey.assign(appKey, appKeyLen);
  TAG_QJ_DOWNLOAD_LIB_INIT_PARAM init = texts.Param();
  ASSERT_EQ(QJ_InitDownloadLib(&init), 9000);
  QJ_VideoCtrlInit();  // keeps the channel open after the controller
  ASSERT_NE(StatReport::channel(), 0u);
}

// The "ext" text of the first "orbplayer_stat" event the collector gets.
std::string NextReport(qjstat_test::Collector& collector) {
  Json::Value packet;
  std::string ext;
  while (ext.empty() && collector.Next(packet, 20000)) {
    for (const Json::Value& e : packet["events"]) {
      if (e["key"].asString() == "orbplayer_stat" || e.isMember("ext")) ext = e["ext"].asString();
    }
    if (ext.empty()) std::cerr << packet.toStyledString();
  }
  return ext;
}

TEST(VideoControlEngine, FinalReportReachesTheCollector) {
  qjstat_test::Collector collector;
  ASSERT_GT(collector.port(), 0);
  fs_test::TempDir dir;
  InitTexts texts(dir.path());
  ASSERT_NO_FATAL_FAILURE(StartEngine(collector, texts));
  // The reporter fills this library's record in seconds (two minutes
  // between reports, the least first delay); the engine's own statistics
  // channel, opened with the channel's record in milliseconds, gets the
  // same two minutes.
  auto reporter = StatisticManager::instance().get_statistic(StatReport::channel());
  ASSERT_NE(reporter, nullptr);
  EXPECT_EQ(reporter->report_interval(), 120000u);
  EXPECT_EQ(reporter->report_delay(), 2000u);
  EXPECT_EQ(reporter->net_timeout(), 30000u);
  auto* stats = SingletonEx<qjdownloadlib::TaskStatModule>::GetInstance();
  ASSERT_NE(stats, nullptr);
  auto engine = StatisticManager::instance().get_statistic(stats->GetStatKey());
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->report_interval(), 120000u);
  EXPECT_EQ(engine->net_timeout(), 30000u);
  reporter.reset();
  engine.reset();

  QJ_VCHandle h = QJ_CreateVideoControler();
  ASSERT_NE(h, nullptr);
  const char* pairs[] = {"b", "2", "a", "1"};
  QJ_SetReportStat(h, pairs, 2);
  QJ_DestroyVideoControler(h);
  qj_stat_realtime_report(StatReport::channel());
  const std::string ext = NextReport(collector);
  EXPECT_NE(ext.find("a=1,b=2"), std::string::npos) << ext;
  EXPECT_NE(ext.find("PlayerCollect=2"), std::string::npos) << ext;
  EXPECT_NE(ext.find("FileSize=0"), std::string::npos) << ext;
  QJ_VideoCtrlUninit();
  QJ_UnInitDownloadLib();
  EXPECT_EQ(StatReport::channel(), 0u);
}

// python3's URL-safe Base64 without padding, the outside reference for "u".
std::string UrlSafeB64(const std::string& text) {
  setenv("B64IN", text.c_str(), 1);
  return qje2e::CommandLine(
      "python3 -c \"import "
      "base64,os;print(base64.urlsafe_b64encode(os.environb[b'B64IN']).decode().rstrip('='))\"");
}

std::string Sha1(const std::string& path) {
  return qje2e::CommandLine("sha1sum '" + path + "' | cut -c1-40");
}

// The controller's messages: the last origin code of message 20001 goes to
// the context's number.
void OnMessage(void* context, _QJ_VideoCtrlMsg* msg) {
  if (msg != nullptr && msg->type == 20001)
    static_cast<std::atomic<uint64_t>*>(context)->store(msg->value);
}

// A play task on nginx whose link is refused (403) tells origin code 104;
// given a good link with QJ_ChangeUrl it is read through its loopback URL
// to the end: the cache file under the GCID is the source, and the final
// report names the file's size, the origin's bytes, the GCID and a
// ChangeUrl count back at 0.
TEST(VideoControlEngine, ReportOfAPlayTaskThatTookAFreshLink) {
  qjstat_test::Collector collector;
  ASSERT_GT(collector.port(), 0);
  qje2e::Folder folder;
  qje2e::Nginx nginx{folder, {"limit_rate 1m; location /expired/ { return 403; }"}};
  ASSERT_TRUE(nginx.ok()) << nginx.ErrorLog();
  const std::string source = folder.www() + "/film.mp4";
  ASSERT_EQ(system(("head -c 2000000 /dev/urandom > '" + source + "'").c_str()), 0);
  InitTexts texts(folder.path());
  ASSERT_NO_FATAL_FAILURE(StartEngine(collector, texts));

  const std::string gcid = "fedcba9876543210fedcba9876543210fedcba98";
  const std::string cache = folder.out() + "/cache";
  std::filesystem::create_directories(cache);
  const std::string refused = nginx.Url(0, "expired/film.mp4?g=" + gcid);
  const std::string good = nginx.Url(0, "film.mp4?g=" + gcid);
  QJ_VCHandle h = QJ_CreateVideoControler();
  ASSERT_NE(h, nullptr);
  std::atomic<uint64_t> originCode{0};
  QJ_SetMsgCallback(h, &OnMessage, &originCode);
  const std::string play = "http://127.0.0.1/play?u=" + UrlSafeB64(refused) + "&g=" + gcid;
  char* launched = QJ_LaunchPlayTask2(h, play.c_str(), cache.c_str(), "0");
  ASSERT_NE(launched, nullptr);
  const std::string local = launched;
  QJ_FreePlayURL(launched);
  EXPECT_EQ(local.rfind("http://127.0.0.1:", 0), 0u) << local;
  // The task fetches what its loopback URL is asked for: curl plays the
  // player's part and reads it all.
  const std::string copy = folder.out() + "/copy.mp4";
  std::thread reader(
      [&] { std::system(("curl -s --max-time 120 -o '" + copy + "' '" + local + "'").c_str()); });

  auto waitUntil = [](const std::function<bool()>& done) {
    for (int i = 0; i < 1200 && !done(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return done();
  };
  EXPECT_TRUE(waitUntil([&] { return originCode == 104; })) << originCode;
  EXPECT_EQ(QJ_ChangeUrl(h, good.c_str()), 1);
  const std::string expected = Sha1(source);
  EXPECT_TRUE(waitUntil([&] { return Sha1(cache + "/" + gcid) == expected; }));
  reader.join();
  EXPECT_EQ(Sha1(copy), expected);

  const char* pairs[] = {"PlayResult", "0x0"};
  QJ_SetReportStat(h, pairs, 1);
  QJ_DestroyVideoControler(h);
  EXPECT_FALSE(std::filesystem::exists(cache + "/" + gcid));
  EXPECT_FALSE(std::filesystem::exists(cache + "/.v" + gcid));
  qj_stat_realtime_report(StatReport::channel());
  const std::string ext = NextReport(collector);
  EXPECT_NE(ext.find("FileSize=2000000,"), std::string::npos) << ext;
  EXPECT_NE(ext.find("Gcid=" + gcid + ","), std::string::npos) << ext;
  EXPECT_NE(ext.find("ChangeUrl=0,"), std::string::npos) << ext;
  EXPECT_EQ(ext.find("origin_receive_size=0,"), std::string::npos) << ext;
  EXPECT_NE(ext.find("origin_receive_size="), std::string::npos) << ext;
  EXPECT_NE(ext.find("PlayResult=0x0"), std::string::npos) << ext;
  QJ_VideoCtrlUninit();
  QJ_UnInitDownloadLib();
}

}  // namespace
}  // namespace corvekit
