// The daz layer over the real download library rather than the recording
// fake: the engine starts with the layer, stops with it and starts again in
// the same process.
#include <gtest/gtest.h>

#include <string>

#include "task/daz.h"
#include "task/daz_task_manager.h"
#include "task/daz_test_util.h"
#include "task_manager/download_lib.h"

namespace {

daz_init_param MakeInit(const std::string& sys, const std::string& data) {
  static const std::string key = "key", name = "app", version = "1.0", os = "Linux", peer = "peer-1",
                           guid = "guid-1";
  daz_init_param p{};
  p.sys_path = DazView(sys);
  p.pre_download_path = DazView(data);
  p.auto_start = 0;
  p.app_key = DazView(key);
  p.app_name = DazView(name);
  p.app_version = DazView(version);
  p.os_name = DazView(os);
  p.peer_id = DazView(peer);
  p.guid = DazView(guid);
  p.data_dir = DazView(data);
  p.stat_cfg_dir = DazView(data);
  p.net_type = 5;
  p.platform = 1;
  return p;
}

TEST(DazRealEngineTest, InitUninitAndInitAgainInOneProcess) {
  DazTempDir dir;
  const std::string data = dir.path() + "/data";
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    daz_init_param p = MakeInit(dir.path(), data);
    ASSERT_EQ(0, daz_init(&p));
    EXPECT_TRUE(g_dazTaskMgr.isInit());
    EXPECT_EQ(1, DownloadLib::Instance().RefCount());
    EXPECT_EQ(0, daz_uninit());
    EXPECT_FALSE(g_dazTaskMgr.isInit());
    EXPECT_EQ(0, DownloadLib::Instance().RefCount());
  }
}

}  // namespace
