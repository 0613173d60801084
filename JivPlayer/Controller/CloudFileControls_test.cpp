#include "Controller/CloudFileControls.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Controller/InputTestSupport.h"
#include "JVPlayInfo/PlayInfo.h"
#include "Main/VipPrivilegeManager.h"

namespace {

using Reaction = CloudFileControls::Reaction;
using HostEvent = CloudFileControls::HostEvent;

QString localized(const QString& key) { return "L:" + key; }

// The host as the player reaches it: the reports and requests it got.
class ReportingHost : public HostBridge {
 public:
  QStringList calls;
  QList<DrivePlayRecord> records;
  void resolveFile(const QString&) override {}
  void onPlayerEvent(PlayerEventType) override {}
  void playCloudFile(const QString& fileId, const QString& resId, PlayDone) override {
    calls << "playCloudFile " + fileId + " " + resId;
  }
  void reportPlayRecord(const DrivePlayRecord& record) override {
    records << record;
    calls << "reportPlayRecord";
  }
  void changeResolution(const QString& fileId, const QString& resId) override {
    calls << "changeResolution " + fileId + " " + resId;
  }
};

DriveFileMedia media(const char* id, const char* name, bool origin = false, bool visible = true,
                     bool isDefault = false) {
  DriveFileMedia m;
  m.media_id = QString::fromLatin1(id);
  m.media_name = QString::fromLatin1(name);
  m.is_origin = origin;
  m.is_visible = visible;
  m.is_default = isDefault;
  return m;
}

FileKind cloud(std::vector<DriveFileMedia> medias, std::optional<QString> resId,
               const char* name = "film.mkv") {
  DriveFileEntity entity;
  entity.id = QStringLiteral("f1");
  entity.name = QString::fromLatin1(name);
  entity.medias = std::move(medias);
  return CloudFile{entity, std::move(resId)};
}

class CloudFileControlsTest : public ::testing::Test {
 protected:
  CloudFileControlsTest() {
    VipPrivilegeManager::Services s = VipPrivilegeManager::defaultServices();
    s.closeEngine = [this] { hostCalls << "closeEngine"; };
    s.makeBridge = [this] { return host; };
    s.scheduler = &fx.clock;
    VipPrivilegeManager::resetShared(std::make_unique<VipPrivilegeManager>(std::move(s)));
  }
  ~CloudFileControlsTest() override { VipPrivilegeManager::resetShared(); }
  void setKind(std::optional<FileKind> kind) {
    VipPrivilegeManager::shared().setCurrentFileKind(std::move(kind));
  }

  jv::testing::InputFixture fx;
  QStringList hostCalls;
  std::shared_ptr<ReportingHost> host = std::make_shared<ReportingHost>();
};

TEST_F(CloudFileControlsTest, ClarityButton) {
  const struct {
    const char* name;
    std::optional<FileKind> kind;
    QString title;
    bool enabled;
  } rows[] = {
      {"one media: its title, disabled", cloud({media("m1", "720P")}, "m1"), "720P", false},
      {"two medias: enabled", cloud({media("m1", "720P"), media("m2", "1080P")}, "m2"), "1080P",
       true},
      {"the original shows the localised original",
       cloud({media("m1", "4K", true), media("m2", "720P")}, "m1"),
       "L:player_control_resolution_original", true},
      {"no current id: the default media",
       cloud({media("m1", "720P"), media("m2", "1080P", false, true, true)}, {}), "1080P", true},
      {"a local file", FileKind(LocalFile{"/a.mp4"}), "L:player_control_resolution_original",
       false},
      {"nothing", std::nullopt, "L:player_control_resolution_original", false},
  };
  for (const auto& row : rows) {
    const auto button = CloudFileControls::clarityButton(row.kind, localized);
    EXPECT_EQ(button.title, row.title) << row.name;
    EXPECT_EQ(button.enabled, row.enabled) << row.name;
  }
}

TEST_F(CloudFileControlsTest, ClarityRowsListVisibleMediasWithTheCurrentSelected) {
  const auto kind = cloud(
      {media("m1", "4K", true), media("m2", "hidden", false, false), media("m3", "720P")}, "m3");
  const auto rows = CloudFileControls::clarityRows(kind, localized);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].clarity, "L:player_control_resolution_original");
  EXPECT_FALSE(rows[0].isSelected);
  EXPECT_EQ(rows[1].clarity, "720P");
  EXPECT_TRUE(rows[1].isSelected);
  EXPECT_TRUE(CloudFileControls::clarityRows(FileKind(LocalFile{"/a"}), localized).empty());
}

TEST_F(CloudFileControlsTest, ChoosingTheCurrentMediaDoesNothingAnotherSwitchesAndRecasts) {
  const FileKind kind = cloud({media("m1", "720P"), media("m2", "1080P")}, "m1");
  setKind(kind);
  const DriveFileEntity entity = std::get<CloudFile>(kind).file;
  EXPECT_FALSE(CloudFileControls::chooseMedia(media("m1", "720P"), entity, nullptr));
  EXPECT_TRUE(host->calls.isEmpty());
  EXPECT_TRUE(hostCalls.isEmpty());

  jv::testing::RecordingCast cast;
  EXPECT_TRUE(CloudFileControls::chooseMedia(media("m2", "1080P"), entity, &cast));
  EXPECT_EQ(host->calls, (QStringList{"changeResolution f1 m2", "playCloudFile f1 m2"}));
  EXPECT_EQ(hostCalls, QStringList{"closeEngine"});
  EXPECT_EQ(cast.calls, QStringList{"recast 1"});
}

TEST_F(CloudFileControlsTest, SpeedButtonTexts) {
  const struct {
    const char* text;
    const char* shown;
  } rows[] = {{"125", "1.25x"}, {"50", "0.5x"}, {"100", "1.0x"}, {"300", "3.0x"}, {"150", "1.5x"},
              {"abc", "1.0x"},  {" 5", "1.0x"}, {"", "1.0x"},    {"175", "1.0x"}, {"125x", "1.0x"}};
  for (const auto& row : rows) {
    EXPECT_EQ(CloudFileControls::speedButtonText(QString::fromLatin1(row.text)), row.shown)
        << row.text;
  }
}

TEST_F(CloudFileControlsTest, WhatIsReported) {
  DriveFileEntity audio;
  audio.id = QStringLiteral("a");
  audio.name = QStringLiteral("song.mp3");
  DriveFileEntity video;
  video.id = QStringLiteral("v");
  video.name = QStringLiteral("clip.mp4");
  DriveFileEntity unnamed;
  unnamed.id = QStringLiteral("u");
  EXPECT_FALSE(CloudFileControls::progressRecord(audio, 100, 540));  // 9-minute audio
  const auto longAudio = CloudFileControls::progressRecord(audio, 100, 600);
  ASSERT_TRUE(longAudio);
  EXPECT_EQ(*longAudio->play_seconds, 100);
  const auto shortVideo = CloudFileControls::progressRecord(video, 30, 120);  // 2-minute video
  ASSERT_TRUE(shortVideo);
  EXPECT_EQ(*shortVideo, (DrivePlayRecord{"v", "clip.mp4", 30.0, 120.0}));
  EXPECT_EQ(*CloudFileControls::progressRecord(video, 114, 120)->play_seconds, 0);  // 95 %
  EXPECT_EQ(*CloudFileControls::progressRecord(video, 113, 120)->play_seconds, 113);
  EXPECT_TRUE(CloudFileControls::progressRecord(unnamed, 10, 20));  // read as mp4
}

TEST_F(CloudFileControlsTest, ReportsGoToTheHostOnlyForACloudFile) {
  fx.playing(61999, 120999);
  setKind(FileKind(LocalFile{"/a.mp4"}));
  CloudFileControls::reportCloudFileProgressEventWithFinish(fx.engine, false);
  EXPECT_TRUE(host->records.isEmpty());
  setKind(cloud({media("m1", "720P")}, "m1", "clip.mp4"));
  CloudFileControls::reportCloudFileProgressEventWithFinish(fx.engine, false);
  CloudFileControls::reportCloudFileProgressEventWithFinish(fx.engine, true);
  ASSERT_EQ(host->records.size(), 2);
  // Whole seconds of the engine's milliseconds.
  EXPECT_EQ(host->records[0], (DrivePlayRecord{"f1", "clip.mp4", 61.0, 120.0}));
  EXPECT_EQ(host->records[1], (DrivePlayRecord{"f1", "clip.mp4", 0.0, 0.0}));
}

TEST_F(CloudFileControlsTest, RememberedPositionSeeksOnceAndUnusableOnesAreDropped) {
  fx.playing();
  setKind(cloud({media("m1", "720P")}, "m1"));
  auto& positions = VipPrivilegeManager::shared().lastCloudFilePlayPositionDic;
  positions[QStringLiteral("f1")] = 42.5;
  EXPECT_EQ(CloudFileControls::seekToCloudFileLastPosition(fx.engine), 42500);
  EXPECT_EQ(PlayInfo::startPosition, 42500);
  EXPECT_EQ(CloudFileControls::seekToCloudFileLastPosition(fx.engine), std::nullopt);
  EXPECT_EQ(fx.engine.seeks(), QList<qint64>{42500});
  EXPECT_EQ(fx.engine.calls.filter("setPosition"), QStringList{"setPosition 42500 1"});
  for (const double bad : {std::nan(""), std::numeric_limits<double>::infinity(), 1e300, -1e300}) {
    positions[QStringLiteral("f1")] = bad;
    EXPECT_EQ(CloudFileControls::seekToCloudFileLastPosition(fx.engine), std::nullopt) << bad;
    EXPECT_EQ(positions.count(QStringLiteral("f1")), 0u) << bad;
  }
  EXPECT_EQ(fx.engine.seeks().size(), 1);
}

TEST_F(CloudFileControlsTest, HostEventsTable) {
  const std::optional<FileKind> local = FileKind(LocalFile{"/a.mp4"});
  const std::optional<FileKind> cloudFile = cloud({media("m1", "720P")}, "m1");
  const std::optional<FileKind> none;
  const struct {
    HostEvent event;
    const std::optional<FileKind>* kind;
    bool alive;
    Reaction reaction;
  } rows[] = {
      {HostEvent::disconnect, &local, true, Reaction::nothing},
      {HostEvent::disconnect, &cloudFile, true, Reaction::terminate},
      {HostEvent::disconnect, &none, true, Reaction::terminate},
      {HostEvent::disconnect, &local, false, Reaction::terminate},
      {HostEvent::logout, &local, true, Reaction::nothing},
      {HostEvent::logout, &cloudFile, true, Reaction::terminate},
      {HostEvent::logout, &none, true, Reaction::nothing},
      {HostEvent::logout, &cloudFile, false, Reaction::nothing},
      {HostEvent::login, &local, true, Reaction::nothing},
      {HostEvent::login, &cloudFile, true, Reaction::refresh},
      {HostEvent::login, &none, true, Reaction::refresh},
      {HostEvent::login, &cloudFile, false, Reaction::nothing},
  };
  int i = 0;
  for (const auto& row : rows) {
    EXPECT_EQ(CloudFileControls::hostReaction(row.event, *row.kind, row.alive), row.reaction)
        << "row " << i;
    ++i;
  }
}

TEST_F(CloudFileControlsTest, LocalOpenRecordsTheLocalFile) {
  PlayInfo::urlFrom = URLOpenFrom::local;
  PlayInfo::filePath = QStringLiteral("/m/a.mkv");
  CloudFileControls::updateLocalCurrentFileKind();
  const auto& kind = VipPrivilegeManager::shared().currentFileKind();
  ASSERT_TRUE(kind && std::holds_alternative<LocalFile>(*kind));
  EXPECT_EQ(std::get<LocalFile>(*kind).path, "/m/a.mkv");
  // A cloud open leaves the kind to the host.
  setKind(cloud({media("m1", "720P")}, "m1"));
  PlayInfo::urlFrom = URLOpenFrom::cloudFile;
  CloudFileControls::updateLocalCurrentFileKind();
  EXPECT_TRUE(std::holds_alternative<CloudFile>(*VipPrivilegeManager::shared().currentFileKind()));
}

}  // namespace
