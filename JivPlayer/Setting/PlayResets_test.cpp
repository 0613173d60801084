#include "Setting/PlayResets.h"

#include <gtest/gtest.h>

#include <QFile>

#include "Setting/PlayConfig.h"
#include "Setting/SettingService.h"
#include "platform/DefaultsStore.h"
#include "platform/testing/TestHome.h"

namespace {

using jv::testing::TestHome;

// Records what the resets ask of the window, interleaved with the
// settings' own notices, in order.
struct FakeWindow : PlayResetWindow {
  explicit FakeWindow(std::vector<QString>& calls) : calls(calls) {}
  void selectPanorama(VRMode mode) override {
    calls.push_back(QStringLiteral("selectPanorama %1 stored %2")
                        .arg(mode)
                        .arg(SettingService::panoramaMode()));
  }
  void updataPanoramaData() override { calls.push_back(QStringLiteral("updataPanoramaData")); }
  std::vector<QString>& calls;
};

class PlayResetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    jv::DefaultsStore::setStandard(nullptr);
    SettingService::resetForTesting();
    auto& center = jv::NotificationCenter::defaultCenter();
    for (const char* name :
         {SettingNotification::panoramaModeChange, SettingNotification::aspectRatioChange}) {
      watch_.push_back(center.addObserver(name, [this, name](const jv::Notification& n) {
        calls_.push_back(QString::fromLatin1(name) +
                         (n.object.isValid() ? " " + n.object.toString() : QString()));
      }));
    }
  }
  void TearDown() override {
    for (auto t : watch_) jv::NotificationCenter::defaultCenter().removeObserver(t);
    for (auto t : tokens_) jv::NotificationCenter::defaultCenter().removeObserver(t);
    SettingService::resetForTesting();
  }
  void install(PlayResetWindow* window) {
    tokens_ = PlayResets::initSetting([this, window] { return alive_ ? window : nullptr; });
  }
  void post(const char* name) {
    jv::NotificationCenter::defaultCenter().post(QString::fromLatin1(name));
  }
  // A file with every per-file value changed.
  void playWithAdjustments() {
    SettingService::setAudioOffset(1.25);
    SettingService::setSubtitleOffset(-2);
    SettingService::setFilterPath("/looks/cold.png");
    SettingService::setCurrentFilter(FilterModel("Cold", 4, "/looks/cold.png"));
    SettingService::setPanoramaMode(3);
    SettingService::setAspectRatio(2.0);
    SettingService::setRotation(90);
    SettingService::setMd5("/m/a.mkv");
    SettingService::setName("a.mkv");
    SettingService::setRenderer(1);
    SettingService::setAudioChannel(AudioChannel::left);
  }

  TestHome home_;
  bool alive_ = true;
  std::vector<QString> calls_;
  std::vector<jv::NotificationCenter::Token> watch_, tokens_;
};

TEST_F(PlayResetsTest, CompletionPutsThePerFileValuesBack) {
  FakeWindow window(calls_);
  install(&window);
  playWithAdjustments();
  calls_.clear();
  post("JIVPLAYER_PLAY_COMPLETE");
  EXPECT_EQ(calls_, (std::vector<QString>{"PanoramaModeChange", "selectPanorama 0 stored 0",
                                          "WINDOW_ASPECTRATIO_CHANGE_NOTIFICATION 0"}));
  EXPECT_EQ(SettingService::audioOffset(), 0);
  EXPECT_EQ(SettingService::subtitleOffset(), 0);
  EXPECT_EQ(SettingService::filterPath(), "");
  EXPECT_EQ(SettingService::panoramaMode(), 0u);
  EXPECT_EQ(SettingService::aspectRatio(), 0);
  EXPECT_EQ(SettingService::currentFilter(), FilterModel::original());
  EXPECT_FALSE(SettingService::md5());
  EXPECT_EQ(SettingService::audioChannel(), AudioChannel::stereo);
  // Kept from the file before.
  EXPECT_EQ(SettingService::rotation(), 90);
  EXPECT_EQ(SettingService::name(), "a.mkv");
  EXPECT_EQ(SettingService::renderer(), 1);
}

TEST_F(PlayResetsTest, StartTakesTheMediaRatioAndFlatPicture) {
  FakeWindow window(calls_);
  install(&window);
  playWithAdjustments();
  calls_.clear();
  // No media is open: the engine's own ratio is 0.
  post("JIVPLAYER_PLAY_START");
  EXPECT_EQ(calls_, (std::vector<QString>{"PanoramaModeChange", "selectPanorama 0 stored 0",
                                          "WINDOW_ASPECTRATIO_CHANGE_NOTIFICATION 0",
                                          "updataPanoramaData"}));
  EXPECT_EQ(SettingService::aspectRatio(), 0);
  // A start leaves the offsets and the key to the file's own opening.
  EXPECT_EQ(SettingService::audioOffset(), 1.25);
  EXPECT_EQ(SettingService::md5(), "/m/a.mkv");
}

TEST_F(PlayResetsTest, GoneWindowIsNotCalled) {
  FakeWindow window(calls_);
  install(&window);
  alive_ = false;
  playWithAdjustments();
  calls_.clear();
  post("JIVPLAYER_PLAY_START");
  post("JIVPLAYER_PLAY_COMPLETE");
  for (const QString& call : calls_)
    EXPECT_FALSE(call.startsWith("selectPanorama") || call == "updataPanoramaData");
  EXPECT_EQ(SettingService::panoramaMode(), 0u);
}

TEST_F(PlayResetsTest, StartUpPrunesOldRecords) {
  const QDateTime now = QDateTime::currentDateTimeUtc();
  PlayConfigModel old, fresh;
  old.gcid = "/m/old.mkv";
  old.date = now.addDays(-16);
  old.audioChannel = AudioChannel::left;
  fresh.gcid = "/m/fresh.mkv";
  fresh.date = now.addDays(-1);
  ASSERT_TRUE(PlayConfigArchive::save({old, fresh}));
  FakeWindow window(calls_);
  install(&window);
  const auto records = PlayConfigArchive::load();
  ASSERT_TRUE(records);
  ASSERT_EQ(records->size(), 1);
  EXPECT_EQ(records->front().gcid, "/m/fresh.mkv");
}

}  // namespace
