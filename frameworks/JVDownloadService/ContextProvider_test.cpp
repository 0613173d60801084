#include "JVDownloadService/ContextProvider.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "Corvekit/video_control_interface.h"
#include "JVDownloadService/DownloadService.h"
#include "JVDownloadService/VideoControlDelegate.h"
#include "platform/DefaultsStore.h"
#include "platform/SystemLog.h"
#include "platform/testing/FakeSystemLog.h"

namespace {

TEST(ContextProvider, ClientVersionTable) {
  struct Case {
    const char* text;
    uint32_t version;
  } cases[] = {
      {"1.2.3", 0x82010203u},    {"2.10.0", 0x82020A00u}, {"1.2", 0u},
      {"10.x.2.3", 0x820A0203u}, {"1..2.3", 0x82010203u}, {"", 0u},
      {"1.2.3.9", 0x82010203u},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ContextProvider::clientVersionOf(c.text), c.version) << c.text;
}

TEST(ContextProvider, SetupContextOfAStorageFolder) {
  const ContextProvider::Context folders = ContextProvider::setupContext("/x");
  EXPECT_EQ(folders.sysPath, "/x/daz");
  EXPECT_EQ(folders.statPath, "/x/daz");
  EXPECT_EQ(folders.savePath, "/x/dl");
  const corvekit::DLSetupContext c = DownloadService::setupContext("/x");
  EXPECT_EQ(c.netType, corvekit::NetType::wifi);
  EXPECT_EQ(c.downloadContext.maxRunningTaskNumber, 3);
  EXPECT_EQ(c.downloadContext.downloadPath, "/x/dl");
  EXPECT_EQ(c.downloadContext.sysPath, "/x/daz");
  EXPECT_EQ(c.downloadContext.statSavePath, "/x/daz");
  EXPECT_EQ(c.downloadContext.configSavePath, "/x/daz");
  EXPECT_EQ(c.vipContext.appId, "41");
  EXPECT_EQ(c.vipContext.clientName, "mac_jivplayer");
  EXPECT_EQ(c.vipContext.clientVersion, ContextProvider::clientVersion());
  EXPECT_EQ(c.appContext.appKey, "cXVpbGxfbW9vcmxhbmQAxVc=");
  EXPECT_EQ(c.appContext.appName, "mac_jivplayer");
  EXPECT_EQ(c.appContext.appTm, "macOS");
  EXPECT_EQ(c.appContext.reservedField, "0x20800002");
  EXPECT_EQ(c.appContext.guid, "");
}

// The engine app key and the statistics channel's keys and server: user
// defaults over the build settings; an empty text or a port out of range
// keeps the build's value.
TEST(ContextProvider, StatisticsKeysAndServerAreUserDefaultsOverTheBuild) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  jv::DefaultsStore::setStandard(
      std::make_unique<jv::DefaultsStore>(dir.filePath("defaults.json")));
  const ContextProvider::StatReport built = ContextProvider::statReport();
  EXPECT_EQ(built.productKey, "kR3mQz8VtLw2HxPn5YcJ0aE=");
  EXPECT_EQ(built.productName, "vi_za_vav_uzu");
  EXPECT_EQ(built.host, "");
  EXPECT_EQ(built.port, 80);

  jv::DefaultsStore& store = jv::DefaultsStore::standard();
  store.set("engineAppKey", "bWFjX2ppdnBsYXllcgACAAE=");
  store.set("statProductKey", "dmlfemFfdmF2X3V6dQABAAE=");
  store.set("statReportHost", "127.0.0.1");
  store.set("statReportPort", 4242);
  EXPECT_EQ(DownloadService::setupContext("/x").appContext.appKey, "bWFjX2ppdnBsYXllcgACAAE=");
  ContextProvider::StatReport set = ContextProvider::statReport();
  EXPECT_EQ(set.productKey, "dmlfemFfdmF2X3V6dQABAAE=");
  EXPECT_EQ(set.productName, "vi_za_vav_uzu");
  EXPECT_EQ(set.host, "127.0.0.1");
  EXPECT_EQ(set.port, 4242);

  store.set("engineAppKey", "");
  store.set("statReportPort", 70000);
  EXPECT_EQ(ContextProvider::appKey(), "cXVpbGxfbW9vcmxhbmQAxVc=");
  EXPECT_EQ(ContextProvider::statReport().port, 80);
  jv::DefaultsStore::setStandard(nullptr);
}

TEST(ContextProvider, EnsureDirectoryExistsStopsAtTheFirstFailure) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString file = dir.filePath("plain");
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  EXPECT_FALSE(
      Utility::ensureDirectoryExists({dir.filePath("a/b"), dir.filePath("a/b")}).has_value());
  EXPECT_TRUE(QDir(dir.filePath("a/b")).exists());
  EXPECT_TRUE(Utility::ensureDirectoryExists({file + "/sub", dir.filePath("c")}).has_value());
  EXPECT_FALSE(QDir(dir.filePath("c")).exists());
}

// A folder that cannot be made ends the set-up with the logged text, and a
// second set-up, with any path, does nothing.
TEST(DownloadServiceSetup, FailedFoldersEndItOnce) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString file = dir.filePath("plain");
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  auto systemLog = std::make_shared<jv::testing::FakeSystemLog>();
  jv::SystemLog::install(systemLog);
  DownloadService service;
  service.setup(file);
  EXPECT_TRUE(service.didSetup);
  service.setup(dir.filePath("good"));
  jv::SystemLog::install(nullptr);
  EXPECT_FALSE(QDir(dir.filePath("good")).exists());
  EXPECT_FALSE(service.downloadManager->setupCompleted());
  bool logged = false;
  for (const auto& e : systemLog->entries())
    logged |= e.message.contains("setup download manager failed: ");
  EXPECT_TRUE(logged);
}

TEST(VideoControlDelegate, HandsOutLiveControllers) {
  VideoControlDelegate delegate;
  delegate.videoCtrlDestroy(nullptr);  // nothing happens
  delegate.setOrbPlayerVersion("3.0.1");
  void* handle = delegate.videoCtrlCreate();
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(QJ_GetError(handle), 0);
  delegate.videoCtrlDestroy(handle);
  EXPECT_EQ(QJ_GetError(handle), -1);
  QJ_SetOrbPlayerVersion("");
}

}  // namespace
