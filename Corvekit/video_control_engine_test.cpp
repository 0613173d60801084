// The video-control interface in the framework library, over the real engine
// and the statistics kit: a controller's final report reaches the python3
// collector as one "orbplayer_stat" event.
#include <gtest/gtest.h>

#include <string>

#include "Corvekit/stat_report.h"
#include "Corvekit/video_control_interface.h"
#include "qj_stat/psid.h"
#include "qj_stat/qj_stat.h"
#include "qj_stat/stat_channel_test_util.h"
#include "task_manager/qj_param_texts.h"
#include "utility/fs_test_util.h"

namespace corvekit {
namespace {

TEST(VideoControlEngine, FinalReportReachesTheCollector) {
  qjstat_test::Collector collector;
  ASSERT_GT(collector.port(), 0);
  fs_test::TempDir dir;
  char key[128];
  uint32_t len = sizeof(key);
  PSID_GenerateKey("vi_za_vav_uzu", 1, 1, key, &len);
  SetStatReportSettings({std::string(key, len), "vi_za_vav_uzu", "127.0.0.1", collector.port()});

  InitTexts texts(dir.path());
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

  QJ_VCHandle h = QJ_CreateVideoControler();
  ASSERT_NE(h, nullptr);
  const char* pairs[] = {"b", "2", "a", "1"};
  QJ_SetReportStat(h, pairs, 2);
  QJ_DestroyVideoControler(h);
  qj_stat_realtime_report(StatReport::channel());

  Json::Value packet;
  std::string ext;
  while (ext.empty() && collector.Next(packet, 20000)) {
    for (const Json::Value& e : packet["events"]) {
      if (e["key"].asString() == "orbplayer_stat" || e.isMember("ext")) ext = e["ext"].asString();
    }
    if (ext.empty()) std::cerr << packet.toStyledString();
  }
  EXPECT_NE(ext.find("a=1,b=2"), std::string::npos) << ext;
  EXPECT_NE(ext.find("PlayerCollect=2"), std::string::npos) << ext;
  EXPECT_NE(ext.find("FileSize=0"), std::string::npos) << ext;
  QJ_VideoCtrlUninit();
  QJ_UnInitDownloadLib();
  EXPECT_EQ(StatReport::channel(), 0u);
}

}  // namespace
}  // namespace corvekit
