#include "JVConfigService/AppConfigService.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <thread>

#include "JVConfigService/FolderConfigProvider_test_util.h"
#include "JVConfigService/QJLog.h"
#include "platform/testing/TestHome.h"

namespace {

using FolderProvider = jv::testing::FolderConfigProvider;
using jv::testing::TestHome;

class AppConfigServiceTest : public ::testing::Test {
 protected:
  void TearDown() override { AppConfigService::resetShared(); }

  QString folder() const { return home_.dataHome() + "/JivPlayer/"; }
  QString cacheFile() const { return folder() + "AppConfig/config.dat"; }
  void setUp() {
    AppConfigService::setupAppConfigService(std::make_shared<FolderProvider>(folder()),
                                            "6f1c2a4e-8b3d-4e57-9a10-2c7d5e9f0b31", "external");
  }

  TestHome home_;
};

TEST_F(AppConfigServiceTest, WithoutACacheFileEverythingIsDefault) {
  setUp();
  EXPECT_TRUE(AppConfigService::config() == AppConfigModel::global());
  EXPECT_EQ(AppConfigService::appcastURL(), AppConfigService::builtInAppcastURL());
  EXPECT_TRUE(AppConfigService::builtInAppcastURL().startsWith("https://"));
  EXPECT_TRUE(AppConfigService::builtInAppcastURL().endsWith("/mac/player/appcast.xml"));
}

TEST_F(AppConfigServiceTest, SetUpStoresItsArgumentsAndNeverCallsTheCompletion) {
  bool called = false;
  auto provider = std::make_shared<FolderProvider>(folder());
  AppConfigService::setupAppConfigService(provider, "uuid", "external",
                                          [&](bool) { called = true; });
  AppConfigService::defaultInstance().updateConfig([&](bool) { called = true; });
  EXPECT_FALSE(called);
  EXPECT_EQ(AppConfigService::path(), "external");
  EXPECT_EQ(AppConfigService::c_uuid(), "uuid");
  EXPECT_EQ(AppConfigService::defaultInstance().provider(), provider);
}

TEST_F(AppConfigServiceTest, ClassConfigIsFixedAtFirstReadButTheFeedFollowsTheFile) {
  TestHome::writeFile(cacheFile(), R"({"update": {"appcastURL": "https://a.test/one.xml"},
                                       "user": {"playerDoubleIO": true}})");
  setUp();
  AppConfigModel first = AppConfigService::config();
  EXPECT_EQ(first.update.appcastURL, "https://a.test/one.xml");
  EXPECT_TRUE(first.user.playerDoubleIO);
  EXPECT_TRUE(first.cast == CastConfig());

  TestHome::writeFile(cacheFile(), R"({"update": {"appcastURL": "https://a.test/two.xml"}})");
  EXPECT_TRUE(AppConfigService::config() == first);
  EXPECT_EQ(AppConfigService::appcastURL(), "https://a.test/two.xml");
  EXPECT_FALSE(AppConfigService::defaultInstance().currentConfig().user.playerDoubleIO);

  QFile::remove(cacheFile());
  EXPECT_EQ(AppConfigService::appcastURL(), AppConfigService::builtInAppcastURL());
}

TEST_F(AppConfigServiceTest, AReadBeforeSetUpFixesTheDefaultsForTheRun) {
  TestHome::writeFile(cacheFile(), R"({"user": {"playerDoubleIO": true}})");
  EXPECT_TRUE(AppConfigService::config() == AppConfigModel::global());
  setUp();
  EXPECT_TRUE(AppConfigService::config() == AppConfigModel::global());
  EXPECT_TRUE(AppConfigService::defaultInstance().currentConfig().user.playerDoubleIO);
}

TEST_F(AppConfigServiceTest, AnUndecodableFileGivesTheDefaults) {
  TestHome::writeFile(cacheFile(), "\x89PNG not json");
  setUp();
  EXPECT_TRUE(AppConfigService::config() == AppConfigModel::global());
}

TEST_F(AppConfigServiceTest, AFolderWithoutSeparatorLooksBesideIt) {
  // ".../JivPlayer" + "AppConfig/config.dat" names ".../JivPlayerAppConfig/config.dat".
  QString folderWithoutSeparator = folder();
  folderWithoutSeparator.chop(1);
  TestHome::writeFile(folderWithoutSeparator + "AppConfig/config.dat",
                      R"({"cast": {"qjtv_tags": ["sibling"]}})");
  TestHome::writeFile(cacheFile(), R"({"cast": {"qjtv_tags": ["proper"]}})");
  AppConfigService::setupAppConfigService(std::make_shared<FolderProvider>(folderWithoutSeparator),
                                          "u", "external");
  EXPECT_EQ(AppConfigService::config().cast.qjtv_tags, QStringList{"sibling"});
}

TEST_F(AppConfigServiceTest, TheCachePathIsKeptWhenTheProviderChanges) {
  TestHome::writeFile(cacheFile(), R"({"cast": {"qjtv_tags": ["first"]}})");
  setUp();
  EXPECT_EQ(AppConfigService::defaultInstance().currentConfig().cast.qjtv_tags,
            QStringList{"first"});
  AppConfigService::setupAppConfigService(
      std::make_shared<FolderProvider>(home_.root() + "/elsewhere/"), "u", "external");
  EXPECT_EQ(AppConfigService::defaultInstance().currentConfig().cast.qjtv_tags,
            QStringList{"first"});
}

TEST_F(AppConfigServiceTest, ConcurrentFirstReadsAgree) {
  TestHome::writeFile(cacheFile(), R"({"user": {"dirMaxCacheBytes": 123}})");
  setUp();
  std::vector<std::thread> readers;
  std::vector<qint64> seen(8);
  for (int i = 0; i < 8; ++i) {
    readers.emplace_back([&, i] { seen[i] = AppConfigService::config().user.dirMaxCacheBytes; });
  }
  for (auto& reader : readers) reader.join();
  for (qint64 value : seen) EXPECT_EQ(value, 123);
}

TEST(EnvironmentTypeTest, RawValues) {
  EXPECT_EQ(environmentTypeFromRawValue(0), environmentType::release);
  EXPECT_EQ(environmentTypeFromRawValue(1), environmentType::debug);
  EXPECT_FALSE(environmentTypeFromRawValue(2));
  EXPECT_EQ(AppConfigService::env(), environmentType::release);
  EXPECT_EQ(AppConfigService::serverConfigDidUpdateNotifationName, "QJ.Noti.ServerConfigDidUpdate");
}

TEST(QJLogTest, EvaluatesAndPrintsOneLine) {
  bool evaluated = false;
  ::testing::internal::CaptureStdout();
  QJLog([&] {
    evaluated = true;
    return QString("hello");
  });
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "hello\n");
  EXPECT_TRUE(evaluated);
}

}  // namespace
