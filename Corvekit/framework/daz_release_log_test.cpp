#include "Corvekit/framework/daz_release_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Corvekit/framework/log_helper.h"
#include "task/daz.h"
#include "task/daz_internal.h"
#include "task/daz_log_route.h"
#include "task/daz_test_util.h"
#include "task/qj_fake_test_util.h"

namespace corvekit {
namespace {

namespace fs = std::filesystem;

std::string readLogText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class FrameworkReleaseLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QjFake::get().reset();
    ResetFrameworkReleaseLogForTest();
    InstallDazLogHelper();
    m_sys = m_dir.path();
    daz_init_param p{};
    p.sys_path = DazView(m_sys);
    p.pre_download_path = DazView(m_sys);
    p.migrate_dst_path = DazView(m_sys);
    p.net_type = 5;
    ASSERT_EQ(0, daz_init(&p));
  }
  void TearDown() override {
    daz_uninit();
    daz_set_log_route(nullptr);
    daz_set_after_uninit_hook(nullptr);
  }
  std::string logFolder() const { return m_sys + "/daz_log/"; }
  DazTempDir m_dir;
  std::string m_sys;
};

TEST_F(FrameworkReleaseLogTest, NothingIsWrittenBeforeTheFirstTurnOn) {
  daz_set_wifi_bssid(nullptr);  // a daz-layer statement
  EXPECT_FALSE(g_dazLogHelper.isOpenForTest());
  EXPECT_FALSE(fs::exists(logFolder()));
}

TEST_F(FrameworkReleaseLogTest, TurnOnOpensTheHelperAndTheEngineLogInOneFolder) {
  EXPECT_EQ(-1, daz_set_release_log(2u));
  EXPECT_EQ(0, daz_set_release_log(0u));  // already off
  ASSERT_EQ(0, daz_set_release_log(1u));
  EXPECT_EQ(0, daz_set_release_log(1u));  // already on
  std::string path = g_dazLogHelper.currentPathForTest();
  EXPECT_EQ(logFolder(), path.substr(0, logFolder().size()));
  EXPECT_EQ(1, QjFake::get().count("QJSetReleaseLog 1 " + logFolder() + "server.log 30 10"));
  daz_set_wifi_bssid(nullptr);  // routed to the helper's file
  ASSERT_EQ(0, daz_set_release_log(0u));
  EXPECT_FALSE(g_dazLogHelper.isOpenForTest());
  EXPECT_EQ(1, QjFake::get().count("QJSetReleaseLog 0"));
  std::string text = readLogText(path);
  EXPECT_NE(std::string::npos, text.find("[debug][daz_set_release_log:")) << text;
  EXPECT_NE(std::string::npos, text.find("rc=0, logFilePath=" + m_sys + "/daz_log")) << text;
  EXPECT_NE(std::string::npos, text.find("[warn][daz_set_wifi_bssid:")) << text;
  EXPECT_NE(std::string::npos, text.find("daz_set_wifi_bssid failed")) << text;
}

TEST_F(FrameworkReleaseLogTest, AnEngineRefusalGivesMinus32AndStaysOff) {
  QjFake::get().script("QJSetReleaseLog", 9001);
  EXPECT_EQ(DAZ_ERR_RELEASE_LOG, daz_set_release_log(1u));
  EXPECT_EQ(DAZ_ERR_RELEASE_LOG, daz_set_release_log(1u));  // still off: tried again
  EXPECT_EQ(2, QjFake::get().count("QJSetReleaseLog 1"));
}

TEST_F(FrameworkReleaseLogTest, UninitClosesTheHelper) {
  ASSERT_EQ(0, daz_set_release_log(1u));
  ASSERT_TRUE(g_dazLogHelper.isOpenForTest());
  daz_uninit();
  EXPECT_FALSE(g_dazLogHelper.isOpenForTest());
}

TEST(ServerLogPathTest, AppendsTheNameUnlessThePathHasIt) {
  EXPECT_EQ("/a/daz_log/server.log", ServerLogPathFor("/a/daz_log/"));
  EXPECT_EQ("/a/server.log.d/", ServerLogPathFor("/a/server.log.d/"));
}

}  // namespace
}  // namespace corvekit
