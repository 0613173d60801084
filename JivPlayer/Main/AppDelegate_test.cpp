#include "Main/AppDelegate.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include "JVConfigService/AppConfigService.h"
#include "JVPublic/Common.h"
#include "platform/BuildInfo.h"
#include "platform/testing/TestHome.h"

namespace {

using jv::testing::TestHome;

class AppDelegateTest : public ::testing::Test {
 protected:
  void SetUp() override { AppConfigService::resetShared(); }
  void TearDown() override { AppConfigService::resetShared(); }

  TestHome home_;
};

TEST_F(AppDelegateTest, LaunchingSetsUpTheConfigurationServiceOverTheSupportFolder) {
  TestHome::writeFile(home_.dataHome() + "/JivPlayer/AppConfig/config.dat",
                      R"({"cast": {"qjtv_tags": ["tv"]}})");
  auto delegate = std::make_shared<AppDelegate>();
  delegate->applicationDidFinishLaunching();

  EXPECT_EQ(AppConfigService::defaultInstance().provider(), delegate);
  EXPECT_EQ(AppConfigService::path(), "external");
  EXPECT_TRUE(QRegularExpression("^[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}$")
                  .match(AppConfigService::c_uuid())
                  .hasMatch());
  EXPECT_EQ(AppConfigService::config().cast.qjtv_tags, QStringList{"tv"});
}

TEST_F(AppDelegateTest, ProviderValuesAreComputedAtEachRead) {
  AppDelegate delegate;
  EXPECT_EQ(delegate.configDirectory(), home_.dataHome() + "/JivPlayer/");
  qputenv("XDG_DATA_HOME", QFile::encodeName(home_.root() + "/moved"));
  EXPECT_EQ(delegate.configDirectory(), home_.root() + "/moved/JivPlayer/");

  jv::BuildInfo::install(jv::BuildInfo{"1.3.0", "120", "com.jivcloud.jivplayer"});
  EXPECT_EQ(delegate.appVersion(), "1.3.0.120");
  EXPECT_EQ(delegate.buildVersion(), "120");
  EXPECT_FALSE(delegate.userId());
  // The ids are the shared utility object's: the kept peer id and its MD5.
  EXPECT_EQ(delegate.peerId(), Common::shared().getPeerId());
  EXPECT_TRUE(delegate.peerId().endsWith("095V"));
  EXPECT_EQ(delegate.deviceId(), Common::shared().getDeviceId());
  EXPECT_EQ(delegate.deviceId().size(), 32);
}

}  // namespace
