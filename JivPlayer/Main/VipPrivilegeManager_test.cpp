/*
 * Runs the manager against recording services, a recording bridge and a virtual main thread.
 * Services write their calls as text into one list, so a test can compare effects and their order.
 * Queued and delayed steps run when the test advances the virtual clock, which makes the 100 ms
 * delay exact and free of real waiting.
 */
#include "Main/VipPrivilegeManager.h"

#include <gtest/gtest.h>

#include "Main/PlayRequest.h"
#include "Main/ShellNotifications.h"
#include "Main/ShellTestSupport.h"
#include "Thumbnail/ThumbnailManager.h"
#include "platform/testing/TestHome.h"

namespace {

// Without a url the link stays unset, which is how the tests reach the cloud-play fallback.
DriveFileMedia media(QString id, QString name, std::optional<QString> url, bool isDefault = false) {
  DriveFileMedia m;
  m.media_id = std::move(id);
  m.media_name = std::move(name);
  if (url) m.link = DriveFileLink{url};
  m.is_default = isDefault;
  return m;
}

// The members are built before the constructor body, so the lambdas may use them through this. The
// manager is declared after the clock, the call list and the bridge, and so is destroyed before
// them.
class VipPrivilegeManagerTest : public ::testing::Test {
 protected:
  VipPrivilegeManagerTest() {
    VipPrivilegeManager::Services s;
    s.activateApplication = [this] { calls << "activate"; };
    s.resolveResolutionPreference = [](const FileKind& k) { return k; };
    s.terminateApplication = [this] { calls << "terminate"; };
    s.setEngineLogLevel = [this](int level) { calls << QStringLiteral("logLevel %1").arg(level); };
    s.closeEngine = [this] { calls << "closeEngine"; };
    s.setLanguage = [this](const QString& code) { calls << "language " + code; };
    s.reloadPlaylist = [this](const FileKind&) { calls << "reloadPlaylist"; };
    s.saveLastPlayInfo = [this](const QString& path, double pos, double dur, const QImage&) {
      // Records the number of thumbnails at the moment of saving, which shows whether the save
      // came before they were emptied.
      calls << QStringLiteral("save %1 %2 %3 thumbs=%4")
                   .arg(path)
                   .arg(pos)
                   .arg(dur)
                   .arg(ThumbnailManager::shard().thumbnailArray().size());
    };
    s.localizedString = [](const QString& key) { return "L:" + key; };
    s.makeBridge = [this] { return bridge; };
    s.scheduler = &main.clock;
    manager = std::make_unique<VipPrivilegeManager>(std::move(s));
  }
  // Tests register controllers that live on their own stack; clearing the pointer keeps the next
  // test from reaching one that is gone.
  ~VipPrivilegeManagerTest() override { setMainController(nullptr); }

  jv::testing::TestHome home_;
  VirtualMainThread main;
  QStringList calls;
  std::shared_ptr<RecordingHostBridge> bridge = std::make_shared<RecordingHostBridge>();
  std::unique_ptr<VipPrivilegeManager> manager;
  NotificationRecorder posted{{ShellNotifications::setVideoNewUrl}};
};

TEST_F(VipPrivilegeManagerTest, LocalPlayAnswersAtOnceAndPostsFourKeysLater) {
  EXPECT_TRUE(manager->playFile(LocalFile{"/m/a.mkv"}, 3, false, std::nullopt));
  EXPECT_TRUE(calls.isEmpty());
  // One millisecond short of the delay: the first hop has activated the application, but nothing
  // is chosen or posted yet.
  main.advance(99);
  EXPECT_EQ(calls, QStringList{"activate"});
  EXPECT_TRUE(posted.seen.empty());
  // Completes the 100 ms; the last hop to the main queue runs within the same advance.
  main.advance(1);
  ASSERT_EQ(posted.seen.size(), 1u);
  const QVariantMap dict = posted.seen[0].object.value<PlayRequest>().toMap();
  // Compares the whole map, so a cloud key slipping into a local request would fail here. The
  // unknown play source appears as -1 and the local origin as 0.
  EXPECT_EQ(dict, (QVariantMap{{"videourlKey", "/m/a.mkv"},
                               {"addToPlaylist", "1"},
                               {"playSourceKey", -1},
                               {"urlFromKey", 0}}));
  EXPECT_TRUE(posted.seen[0].userInfo.isEmpty());
  EXPECT_EQ(calls, (QStringList{"activate", "reloadPlaylist"}));
}

TEST_F(VipPrivilegeManagerTest, CloudPlayDictionaries) {
  struct Case {
    const char* what;
    std::optional<std::vector<DriveFileMedia>> medias;
    std::optional<QString> resId;
    std::optional<DriveUserInfo> user;
    QVariantMap expectedPart;
    QStringList absent;
  };
  // The rows cover a file without media, a media picked by its id, and a default media that has no
  // link. The last keeps its id m1 but gets the cloud-play url, and its user without a VIP mark
  // comes out as "false".
  const Case cases[] = {
      {"no media",
       std::nullopt,
       std::nullopt,
       std::nullopt,
       {{"videourlKey", "cloud-play"}, {"ifvipvorlKey", "false"}, {"userIdvorlKey", ""}},
       {"mediaId", "mediaName"}},
      {"chosen by id",
       std::vector{media("m1", "720P", "http://a/1"), media("m2", "1080P", "http://a/2")},
       "m2",
       DriveUserInfo{"u1", true},
       {{"videourlKey", "http://a/2"},
        {"mediaId", "m2"},
        {"mediaName", "1080P"},
        {"ifvipvorlKey", "true"},
        {"userIdvorlKey", "u1"}},
       {}},
      {"default without link",
       std::vector{media("m1", "720P", std::nullopt, true)},
       std::nullopt,
       DriveUserInfo{"u1", std::nullopt},
       {{"videourlKey", "cloud-play"}, {"mediaId", "m1"}, {"ifvipvorlKey", "false"}},
       {}},
  };
  for (const Case& c : cases) {
    DriveFileEntity entity{"f1", "Film", "HASH", c.medias};
    // playRequest is called directly here, so the user must be stored by hand first. The position
    // of -1 keeps the call from recording anything.
    manager->setCurrentUserInfo(c.user);
    const QVariantMap dict =
        manager->playRequest(FileKind{CloudFile{entity, c.resId}}, -1, false).value().toMap();
    EXPECT_EQ(dict.value("urlFromKey"), 3) << c.what;
    EXPECT_EQ(dict.value("type"), "100") << c.what;
    EXPECT_EQ(dict.value("fileId"), "f1") << c.what;
    EXPECT_EQ(dict.value("nameKey"), "Film") << c.what;
    EXPECT_EQ(dict.value("hubgcidKey"), "HASH") << c.what;
    for (auto it = c.expectedPart.begin(); it != c.expectedPart.end(); ++it) {
      // Only the listed keys are compared, so a row names just what sets it apart; keys that must
      // be missing are checked separately.
      EXPECT_EQ(dict.value(it.key()), it.value()) << c.what << " " << it.key().toStdString();
    }
    for (const QString& key : c.absent)
      EXPECT_FALSE(dict.contains(key)) << c.what << " " << key.toStdString();
  }
}

// The three requests share one manager, so each builds on what the one before left: nothing, then
// 0, then still 0 because the flag is true.
TEST_F(VipPrivilegeManagerTest, PositionZeroIsStoredMinusOneIsNot) {
  DriveFileEntity entity{"f1", {}, {}, {}};
  manager->playFile(FileKind{CloudFile{entity, {}}}, -1, false, std::nullopt);
  main.advance(100);
  EXPECT_TRUE(manager->lastCloudFilePlayPositionDic.empty());
  manager->playFile(FileKind{CloudFile{entity, {}}}, 0, false, std::nullopt);
  main.advance(100);
  EXPECT_EQ(manager->lastCloudFilePlayPositionDic.at("f1"), 0);
  manager->playFile(FileKind{CloudFile{entity, {}}}, 40, true, std::nullopt);
  main.advance(100);
  EXPECT_EQ(manager->lastCloudFilePlayPositionDic.at("f1"), 0);
}

TEST_F(VipPrivilegeManagerTest, LocalToCloudSavesTheLocalPlayFirstAndEmptiesThumbnails) {
  FakeMainWindowController controller;
  setMainController(&controller);
  // Replaces no file at all, so this first request saves nothing.
  manager->playFile(LocalFile{"/m/a.mkv"}, 0, false, std::nullopt);
  main.advance(100);
  // Filled only now, because the first request emptied the thumbnails itself.
  ThumbnailManager::shard().setItems({ThumbnailItem{QImage(2, 2, QImage::Format_RGB32), 0, 0, {}}});
  manager->playFile(FileKind{CloudFile{DriveFileEntity{"f1", {}, {}, {}}, {}}}, 0, false,
                    std::nullopt);
  main.advance(100);
  EXPECT_TRUE(ThumbnailManager::shard().thumbnailArray().empty());
  // The count of 1 proves the save ran before the thumbnails were removed; 12.5 and 100 are the
  // fake controller's position and duration.
  EXPECT_TRUE(calls.contains("save /m/a.mkv 12.5 100 thumbs=1"));
  ASSERT_EQ(posted.seen.size(), 2u);
  EXPECT_EQ(posted.seen[1].object.value<PlayRequest>().toMap().value("urlFromKey"), 3);
  // No image: nothing is saved.
  controller.thumbnail.reset();
  // This call replaces the cloud file, which is never saved. The next one replaces the local file,
  // and there only the missing image prevents the save.
  manager->setCurrentFileKind(LocalFile{"/m/b.mkv"});
  manager->setCurrentFileKind(std::nullopt);
  EXPECT_FALSE(calls.join(",").contains("/m/b.mkv"));
}

// The requests start at 0 and 30 ms and fall due at 100 and 130. The clock ends at 230, past both,
// so the second must neither cancel nor overtake the first.
TEST_F(VipPrivilegeManagerTest, TwoQuickRequestsArePostedInOrder) {
  manager->playFile(LocalFile{"/m/1"}, 0, false, std::nullopt);
  main.advance(30);
  manager->playFile(LocalFile{"/m/2"}, 0, false, std::nullopt);
  main.advance(200);
  ASSERT_EQ(posted.seen.size(), 2u);
  EXPECT_EQ(posted.seen[0].object.value<PlayRequest>().toMap().value("videourlKey"), "/m/1");
  EXPECT_EQ(posted.seen[1].object.value<PlayRequest>().toMap().value("videourlKey"), "/m/2");
}

// Writes into the list it is given; the test passes the fixture's own, so listener calls and
// service calls appear together.
class Listener : public VipPrivilegeDelegate {
 public:
  QStringList* out;
  explicit Listener(QStringList* o) : out(o) {}
  void hostDidConnect() override { *out << "connect"; }
  void hostDidDisconnect() override { *out << "disconnect"; }
  void hostUserDidLogout() override { *out << "logout"; }
  void hostUserDidLogin() override { *out << "login"; }
};

TEST_F(VipPrivilegeManagerTest, HostEvents) {
  auto listener = std::make_shared<Listener>(&calls);
  // The manager holds the listener weakly, so the test's pointer is the only owner and resetting
  // it later ends the listener.
  manager->addDelegate(listener);
  struct Case {
    DriveEventType type;
    QVariantMap params;
    QStringList expected;
  };
  // The empty expectations matter as much as the others: a language change without a value, or
  // with a number, must have no effect, like the three event types that are ignored.
  const Case cases[] = {
      {DriveEventType::login, {}, {"login"}},
      {DriveEventType::logout, {}, {"logout"}},
      {DriveEventType::changeLanguage, {{"value", "ja"}}, {"language ja"}},
      {DriveEventType::changeLanguage, {}, {}},
      {DriveEventType::changeLanguage, {{"value", 3}}, {}},
      {DriveEventType::playerLogOpen, {}, {"logLevel 1"}},
      {DriveEventType::playerLogClose, {}, {"logLevel 0"}},
      {DriveEventType::unknown, {}, {}},
      {DriveEventType::close, {}, {}},
      {DriveEventType::changeTheme, {}, {}},
  };
  for (const Case& c : cases) {
    // Cleared for each row, so a row sees only its own effects.
    calls.clear();
    manager->onDriveEvent(c.type, c.params);
    EXPECT_EQ(calls, c.expected) << static_cast<int>(c.type);
  }
  calls.clear();
  manager->driveDidConnect();
  listener.reset();  // a listener that went away is skipped
  manager->driveDidDisconnect();
  EXPECT_EQ(calls, QStringList{"connect"});
}

TEST_F(VipPrivilegeManagerTest, ExitNoticeAndSwitchingFiles) {
  FakeMainWindowController controller;
  setMainController(&controller);
  // The clock is never advanced in this test: these operations act at once on the calling thread.
  manager->playFile(QString("f9"), QString("r1"));
  EXPECT_EQ(controller.calls, QStringList{"loadingShow L:player_loading_title"});
  EXPECT_EQ(calls, QStringList{"closeEngine"});
  manager->appWillTerminalNotify();
  EXPECT_FALSE(manager->currentFileKind());
  // Both calls reach the same bridge, in order; the close event is recorded as 0.
  EXPECT_EQ(bridge->calls(), (QStringList{"playCloudFile f9 r1", "onPlayerEvent 0"}));
  manager->playClose();
  EXPECT_EQ(calls.last(), "terminate");
}

}  // namespace
