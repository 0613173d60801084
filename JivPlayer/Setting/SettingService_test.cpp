#include "Setting/SettingService.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "JVPlayerCore/OrbPlayerManager.h"
#include "JVPublic/Common.h"
#include "JVPublic/PlistFile.h"
#include "platform/DefaultsStore.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/testing/PythonReaders.h"
#include "platform/testing/TestHome.h"

namespace {

using jv::testing::TestHome;

class SettingServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    jv::DefaultsStore::setStandard(nullptr);
    jv::MainQueue::install(queue_);
    SettingService::resetForTesting();
    token_ = jv::NotificationCenter::defaultCenter().addObserver(
        SettingNotification::aspectRatioChange,
        [this](const jv::Notification& n) { posted_.push_back(n.object.toDouble()); });
  }
  void TearDown() override {
    jv::NotificationCenter::defaultCenter().removeObserver(token_);
    jv::MainQueue::install(nullptr);
    PlistFile::beforeRename = nullptr;
    jv::DefaultsStore::setStandard(nullptr);
  }
  QString settingFile() const { return Common::shared().settingFilePath(); }
  void writeSettings(const QVariantMap& map) {
    QDir().mkpath(QFileInfo(settingFile()).path());
    ASSERT_TRUE(PlistFile::writeAtomically(map, settingFile()));
  }
  // python3's plistlib is the outside reader of what the player wrote.
  QString pythonRead(const QString& key) const {
    return jv::testing::plistValueByPython(settingFile(), key);
  }

  TestHome home_;
  std::shared_ptr<jv::DrainableQueue> queue_ = std::make_shared<jv::DrainableQueue>();
  jv::NotificationCenter::Token token_ = 0;
  std::vector<double> posted_;
};

TEST(SettingTypesTest, AudioChannelIdsAndTheUnfilteredLook) {
  const struct {
    long long id;
    std::optional<AudioChannel> channel;
  } cases[] = {{0, AudioChannel::stereo},
               {1, AudioChannel::left},
               {2, AudioChannel::right},
               {3, std::nullopt},
               {-1, std::nullopt}};
  for (const auto& c : cases) {
    EXPECT_EQ(audioChannelFromId(c.id), c.channel) << c.id;
    if (c.channel) {
      EXPECT_EQ(audioChannelId(*c.channel), c.id);
    }
  }
  EXPECT_EQ(FilterModel::original(), FilterModel(QStringLiteral("原画质"), 0, QString()));
}

TEST_F(SettingServiceTest, FreshHome) {
  EXPECT_EQ(SettingService::playLoopMode(), PlayLoopMode::list);
  EXPECT_EQ(SettingService::rendererConfig(), 0);
  for (VideoEqualizerType type :
       {VideoEqualizerTypeBrightness, VideoEqualizerTypeContrast, VideoEqualizerTypeSaturation,
        VideoEqualizerTypeGamma, VideoEqualizerTypeHue}) {
    EXPECT_EQ(SettingService::equalizerValue(type), 0.5) << type;
  }
  EXPECT_EQ(SettingService::filterPath(), "");
  EXPECT_FALSE(SettingService::md5());
  EXPECT_FALSE(SettingService::name());
  EXPECT_EQ(SettingService::currentFilter(), FilterModel::original());
  EXPECT_EQ(SettingService::audioChannel(), AudioChannel::stereo);
}

TEST_F(SettingServiceTest, RendererConfigOutOfRangeIsRepaired) {
  const struct {
    int stored;
    int read;
  } cases[] = {{7, 0}, {-1, 0}, {3, 0}, {2, 2}, {1, 1}};
  for (const auto& c : cases) {
    jv::DefaultsStore::standard().set("RendererConfig", c.stored);
    EXPECT_EQ(SettingService::rendererConfig(), c.read) << c.stored;
    EXPECT_EQ(jv::DefaultsStore::standard().integer("RendererConfig"), c.read) << c.stored;
  }
  // What was repaired reached the file, not only memory.
  jv::DefaultsStore::standard().set("RendererConfig", 9);
  (void)SettingService::rendererConfig();
  jv::DefaultsStore::setStandard(nullptr);
  EXPECT_EQ(jv::DefaultsStore::standard().integer("RendererConfig"), 0);
}

TEST_F(SettingServiceTest, LoopModeTexts) {
  const struct {
    QVariant stored;
    PlayLoopMode mode;
  } cases[] = {{"+2", PlayLoopMode::pause}, {"2", PlayLoopMode::pause}, {"1", PlayLoopMode::repeat},
               {"2x", PlayLoopMode::list},  {"-1", PlayLoopMode::list}, {"", PlayLoopMode::list},
               {"3", PlayLoopMode::list},   {" 1", PlayLoopMode::list}, {2, PlayLoopMode::list}};
  for (const auto& c : cases) {
    writeSettings({{"playLoopMode", c.stored}});
    EXPECT_EQ(SettingService::playLoopMode(), c.mode) << c.stored.toString().toStdString();
  }
}

TEST_F(SettingServiceTest, WritingTheLoopModeKeepsTheOtherKeys) {
  writeSettings({{"fontsize", "24"}, {"subtitlePositionKey", "0.1"}, {"lastVersion", "2.1.0"}});
  SettingService::setPlayLoopMode(2);
  EXPECT_EQ(pythonRead("playLoopMode"), "None");  // queued, not yet written
  SettingService::setPlayLoopMode(1);
  EXPECT_EQ(queue_->drain(), 2);
  EXPECT_EQ(pythonRead("playLoopMode"), "1");  // in the order they were made
  EXPECT_EQ(pythonRead("fontsize"), "24");
  EXPECT_EQ(pythonRead("subtitlePositionKey"), "0.1");
  EXPECT_EQ(pythonRead("lastVersion"), "2.1.0");
  EXPECT_EQ(SettingService::playLoopMode(), PlayLoopMode::repeat);
  EXPECT_EQ(QFile::permissions(settingFile()) & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
            0);
}

TEST_F(SettingServiceTest, UnreadableSettingsAreKeptAside) {
  QDir().mkpath(QFileInfo(settingFile()).path());
  TestHome::writeFile(settingFile(), "<plist><dict><key>fontsize</key><string>24");
  EXPECT_TRUE(SettingService::saveSettingInfo("playLoopMode", "1"));
  EXPECT_EQ(TestHome::readFile(settingFile() + ".corrupt"),
            "<plist><dict><key>fontsize</key><string>24");
  EXPECT_EQ(pythonRead("playLoopMode"), "1");
  // A missing or empty file is simply empty: nothing set aside.
  QFile::remove(settingFile() + ".corrupt");
  TestHome::writeFile(settingFile(), "");
  EXPECT_TRUE(SettingService::saveSettingInfo("fontsize", "20"));
  EXPECT_FALSE(QFile::exists(settingFile() + ".corrupt"));
  EXPECT_EQ(pythonRead("fontsize"), "20");
}

TEST_F(SettingServiceTest, KilledBeforeTheRenameLeavesTheOldSettings) {
  writeSettings({{"fontsize", "24"}, {"playLoopMode", "0"}});
  const QByteArray before = TestHome::readFile(settingFile());
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    PlistFile::beforeRename = [](const QString&) { ::kill(::getpid(), SIGKILL); };
    (void)SettingService::saveSettingInfo("playLoopMode", "2");
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(TestHome::readFile(settingFile()), before);
  EXPECT_EQ(pythonRead("fontsize"), "24");
}

TEST_F(SettingServiceTest, EqualizerValuesReachTheEngineScaled) {
  SettingService::setEqualizerValue(1.0, VideoEqualizerTypeBrightness);
  EXPECT_EQ(SettingService::equalizerValue(VideoEqualizerTypeBrightness), 1.0);
  auto filter = OrbPlayerManager::shard().filter();
  ASSERT_TRUE(filter);
  EXPECT_EQ(filter->equalizers().at(0), 100.0);
  SettingService::setEqualizerValue(0.0, VideoEqualizerTypeHue);
  EXPECT_EQ(SettingService::equalizerValue(VideoEqualizerTypeHue), 0.0);  // stored 0 is not "none"
  EXPECT_EQ(filter->equalizers().at(6), -100.0);
}

TEST_F(SettingServiceTest, RatioAndRotation) {
  SettingService::setAspectRatio(0);  // settle the first-use ratio
  posted_.clear();
  SettingService::setRotation(90);  // no ratio: nothing posted
  EXPECT_TRUE(posted_.empty());
  SettingService::setAspectRatio(2.0);
  EXPECT_EQ(posted_, std::vector<double>{0.5});
  EXPECT_EQ(SettingService::displayAspectRatio(), 0.5);
  SettingService::setRotation(180);
  EXPECT_EQ(SettingService::displayAspectRatio(), 2.0);
  SettingService::setAspectRatio(2.0);  // same ratio: nothing
  SettingService::setRotation(180);     // same rotation: posted again
  EXPECT_EQ(posted_, (std::vector<double>{0.5, 2.0, 2.0}));
  SettingService::setAspectRatio(0);
  EXPECT_EQ(SettingService::displayAspectRatio(), 0.0);
  EXPECT_EQ(posted_.back(), 0.0);
}

}  // namespace
