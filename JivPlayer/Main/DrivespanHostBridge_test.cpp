/*
 * Checks the record translations on their own, then runs the bridge over the real facade against a
 * fake host. A request goes from the test through the bridge to the host; what the host sends back
 * passes a gated delegate to a real manager, whose services only record or do nothing. The outcome
 * is read from the recorded calls, the host's log of requests and the posted play notifications.
 * The manager's clock is virtual, so a play shows up only while a test advances it, and the gate
 * has to close before the fixture's members are destroyed.
 */
#include "Main/DrivespanHostBridge.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QUrl>
#include <condition_variable>
#include <future>
#include <mutex>

#include "Main/PlayRequest.h"
#include "Main/ShellNotifications.h"
#include "Main/ShellTestSupport.h"
#include "Main/VipPrivilegeManager.h"
#include "bridge/Drivespan/FakeHost_test_util.h"
#include "bridge/transport/json_text.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/testing/TestHome.h"

namespace {

namespace bridge = jv::bridge;
using bridge::testing::eventually;
using bridge::testing::FakeHost;

// Pairs a media with nearly everything set with one that has a single flag, so that both copied
// values and values that must stay absent are checked.
TEST(DrivespanRecords, BecomeTheShellsRecords) {
  bridge::DriveFileMedia hd;
  hd.media_id = "hd";
  hd.media_name = "1080P";
  hd.link = bridge::DriveFileLink{std::string("https://v/hd"), std::string("t"), std::nullopt};
  hd.is_default = true;
  hd.is_visible = true;
  bridge::DriveFileMedia bare;
  bare.is_origin = true;
  bridge::DriveFileEntity entity;
  entity.id = "f1";
  entity.name = "movie";
  entity.hash = "h";
  entity.medias = std::vector<bridge::DriveFileMedia>{hd, bare};

  const FileKind cloud = shellFileKind(bridge::FileKind::cloud(entity, std::string("hd")));
  ASSERT_TRUE(std::holds_alternative<CloudFile>(cloud));
  const CloudFile& c = std::get<CloudFile>(cloud);
  EXPECT_EQ(c.file.id, QString("f1"));
  EXPECT_EQ(c.file.name, QString("movie"));
  EXPECT_EQ(c.file.hash, QString("h"));
  EXPECT_EQ(c.resId, QString("hd"));
  ASSERT_EQ(c.file.medias->size(), 2u);
  const DriveFileMedia& m0 = (*c.file.medias)[0];
  EXPECT_EQ(m0.media_id, QString("hd"));
  EXPECT_EQ(m0.media_name, QString("1080P"));
  EXPECT_EQ(m0.link->url, QString("https://v/hd"));
  EXPECT_TRUE(m0.is_default && m0.is_visible && !m0.is_origin);
  const DriveFileMedia& m1 = (*c.file.medias)[1];
  // Absent optionals must not turn into present, empty ones on the way; the unset flags stay
  // false.
  EXPECT_FALSE(m1.media_id || m1.link || m1.is_visible || m1.is_default);
  EXPECT_TRUE(m1.is_origin);

  const FileKind noMedias =
      shellFileKind(bridge::FileKind::cloud(bridge::DriveFileEntity{}, std::nullopt));
  // An entity without a media list must give no list, which is different from an empty one.
  EXPECT_FALSE(std::get<CloudFile>(noMedias).file.medias);
  EXPECT_FALSE(std::get<CloudFile>(noMedias).resId);
  EXPECT_EQ(std::get<LocalFile>(shellFileKind(bridge::FileKind::local("/m/a b.mkv"))).path,
            "/m/a b.mkv");

  bridge::DriveUserInfo user;
  user.userId = "u";
  const DriveUserInfo shellUser = shellUserInfo(user);
  EXPECT_EQ(shellUser.userId, QString("u"));
  EXPECT_FALSE(shellUser.isVip);

  // The params pass through JSON text, so this checks that a string, a number and an array come
  // out as the matching Qt types.
  const QVariantMap params = shellParams(*bridge::parseJson(R"({"type":4,"value":"en","n":[1]})"));
  EXPECT_EQ(params.value("value").typeId(), QMetaType::QString);
  EXPECT_EQ(params.value("value").toString(), "en");
  EXPECT_EQ(params.value("type").toInt(), 4);
  EXPECT_EQ(params.value("n").toList().size(), 1);

  // This error has no message, so the quoted part is left out entirely; the next case has one and
  // shows it.
  EXPECT_EQ(bridgeErrorText(bridge::toBridgeError(bridge::XPCError::driveNotRunning)),
            "Error Domain=Drivespan.XPCError Code=4002");
  EXPECT_EQ(bridgeErrorText({"d", 7, "why"}), "Error Domain=d Code=7 \"why\"");
}

// The host-command delegate behind a gate that the fixture closes before
// its manager goes. The bridge's threads call the delegate until they end,
// later than the test: the host's connection ending as the fixture takes
// the host down reports the host lost, on the connection's own thread. A
// call under way when the gate closes is waited for; a later one does
// nothing.
class GatedDelegate : public bridge::DrivespanDelegate {
 public:
  explicit GatedDelegate(std::shared_ptr<HostCommandDelegate> inner) : inner_(std::move(inner)) {}
  // Marks the gate closed first, so no new call gets in, then waits for those already inside. The
  // wait releases the mutex, which lets their Pass destructors count down. It must not be called
  // from within a delegate call, as it would then wait for itself.
  void close() {
    std::unique_lock<std::mutex> lock(mutex_);
    closed_ = true;
    idle_.wait(lock, [this] { return calls_ == 0; });
  }

  // Takes no Pass: the info function the fixture supplies captures nothing, so it can still answer
  // once the manager is gone.
  bridge::PlayerAppInfo getPlayerAppInfo() override { return inner_->getPlayerAppInfo(); }
  bool playFile(const bridge::FileKind& kind, double position, bool flag,
                const bridge::DriveUserInfo& userInfo) override {
    Pass pass(*this);
    // With the gate closed the manager is not reached and the host is told false.
    return pass.open && inner_->playFile(kind, position, flag, userInfo);
  }
  void playClose() override {
    Pass pass(*this);
    if (pass.open) inner_->playClose();
  }
  void onDriveEvent(bridge::DriveEventType type, const Json::Value& params) override {
    Pass pass(*this);
    if (pass.open) inner_->onDriveEvent(type, params);
  }
  void driveDidConnect() override {
    Pass pass(*this);
    if (pass.open) inner_->driveDidConnect();
  }
  void driveDidDisconnect() override {
    Pass pass(*this);
    if (pass.open) inner_->driveDidDisconnect();
  }

 private:
  // Counts one call for as long as it is in scope. The check of closed_ and the increment happen
  // under one lock, so either close sees the call and waits for it, or the call sees the closed
  // gate; there is no gap between the two.
  struct Pass {
    explicit Pass(GatedDelegate& gate) : gate(gate) {
      std::lock_guard<std::mutex> lock(gate.mutex_);
      open = !gate.closed_;
      if (open) ++gate.calls_;
    }
    ~Pass() {
      // A call that was turned away was never counted, so it must not count down either.
      if (!open) return;
      std::lock_guard<std::mutex> lock(gate.mutex_);
      // Only the last call to leave wakes close: with two inside, the first takes the count from 2
      // to 1 and stays quiet, and the second takes it to 0.
      if (--gate.calls_ == 0) gate.idle_.notify_all();
    }
    GatedDelegate& gate;
    bool open = false;
  };

  std::shared_ptr<HostCommandDelegate> inner_;
  std::mutex mutex_;
  std::condition_variable idle_;
  int calls_ = 0;
  bool closed_ = false;
};

// The shell's bridge over the real facade, a host on the real transport and
// a host-command delegate with recording services.
class DrivespanHostBridgeTest : public ::testing::Test {
 protected:
  // Builds the manager first and the bridge last. The functions stored along the way capture the
  // fixture and read its members when called, so manager and hostBridge need to be set only by the
  // time a call arrives.
  DrivespanHostBridgeTest() {
    VipPrivilegeManager::Services s;
    s.activateApplication = [] {};
    s.resolveResolutionPreference = [](const FileKind& k) { return k; };
    s.terminateApplication = [this] { record("terminate"); };
    s.setEngineLogLevel = [this](int level) { record(QStringLiteral("logLevel %1").arg(level)); };
    s.closeEngine = [] {};
    s.setLanguage = [this](const QString& code) { record("language " + code); };
    s.reloadPlaylist = [](const FileKind&) {};
    s.saveLastPlayInfo = [](const QString&, double, double, const QImage&) {};
    s.localizedString = [](const QString& key) { return key; };
    // Returns whatever hostBridge holds at that moment, which is null until the end of this
    // constructor; the manager must not need its bridge before then.
    s.makeBridge = [this] { return hostBridge; };
    // Puts the manager's timers on the virtual clock, so they fire only when a test advances it.
    s.scheduler = &main.clock;
    manager = std::make_unique<VipPrivilegeManager>(std::move(s));

    bridge::DrivespanEnvironment env;
    env.channel.isHostRunning = [this] { return hostRunning.load(); };
    // Runs the job at once on the calling thread, so no event loop is needed. Delegate calls may
    // therefore arrive on the bridge's own threads.
    env.channel.postToMain = [](bridge::Job job) { job(); };
    env.notifications = &quietCenter();
    gate = std::make_shared<GatedDelegate>(std::make_shared<HostCommandDelegate>(
        [this]() -> VipPrivilegeManager& { return *manager; },
        [] { return bridge::PlayerAppInfo("3.1", "31", "mjalrp_225", "zh", "en", "dark"); }));
    hostBridge = std::make_shared<DrivespanHostBridge>(gate, env);
  }
  // A destructor's body runs before any member is destroyed, so calls still under way find the
  // manager alive.
  ~DrivespanHostBridgeTest() override { gate->close(); }
  static jv::DistributedNotificationCenter& quietCenter() {
    // Built on a D-Bus connection name that was never connected, which keeps the tests off the
    // session bus. Being static, it also outlives every fixture whose environment points to it.
    static jv::DistributedNotificationCenter center{QDBusConnection(QStringLiteral("none"))};
    return center;
  }
  void record(const QString& call) {
    // Records can come from the bridge's threads while the test reads the list, hence the lock
    // here and in callsSoFar.
    std::lock_guard<std::mutex> g(mutex);
    calls << call;
  }
  QStringList callsSoFar() {
    std::lock_guard<std::mutex> g(mutex);
    return calls;
  }
  // Runs the main thread's tasks and timers until a play dictionary is posted.
  bool played() {
    // The host's answers arrive in real time on other threads, while the manager's tasks need the
    // virtual clock to move. Each attempt therefore advances the clock and then looks.
    return eventually([this] {
      main.advance(100);
      return !posted.seen.empty();
    });
  }

  jv::testing::TestHome home_;
  VirtualMainThread main;
  // Atomic because the bridge asks for it from its own threads while a test may switch it off.
  std::atomic<bool> hostRunning{true};
  FakeHost host;
  std::mutex mutex;
  QStringList calls;
  // Declared before the gate and the bridge, and so destroyed after them.
  std::unique_ptr<VipPrivilegeManager> manager;
  std::shared_ptr<GatedDelegate> gate;
  std::shared_ptr<DrivespanHostBridge> hostBridge;
  NotificationRecorder posted{{ShellNotifications::setVideoNewUrl}};
};

TEST_F(DrivespanHostBridgeTest, ACloudLaunchUrlIsPlayedWithWhatTheHostSays) {
  host.answerText("getFileEntity", R"({"id":"abc","name":"movie","hash":"h1"})");
  host.answerText("getPlayRecord", R"({"play_seconds":0})");
  host.answerText("getUserInfo", R"({"userId":"u7","isVip":true})");
  // fileId appears twice on purpose: the first value, abc, is the one expected to be played, not
  // xyz.
  hostBridge->resolveFile("jivplayer://any.host?fileKind=cloud&fileId=abc&fileId=xyz&resId=hd");
  ASSERT_TRUE(played());
  const QVariantMap dict = posted.seen[0].object.value<PlayRequest>().toMap();
  EXPECT_EQ(dict.value("fileId").toString(), "abc");
  EXPECT_EQ(dict.value("nameKey").toString(), "movie");
  EXPECT_EQ(dict.value("videourlKey").toString(), "cloud-play");
  EXPECT_EQ(dict.value("ifvipvorlKey").toString(), "true");
  EXPECT_EQ(dict.value("userIdvorlKey").toString(), "u7");
  EXPECT_EQ(manager->lastCloudFilePlayPositionDic.at("abc"), 0);
  EXPECT_EQ(manager->currentUserId(), QString("u7"));
  // The host is asked with the file id alone; resId from the URL is not part of this request.
  EXPECT_EQ(host.callsOf("getFileEntity")[0].params, *bridge::parseJson(R"({"fileId":"abc"})"));
}

TEST_F(DrivespanHostBridgeTest, ALocalLaunchUrlPlaysAnExistingFileAndIgnoresTheRest) {
  const QString path = home_.root() + "/a b.mkv";
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  // Each of these lacks something: the scheme is in capitals, the path is missing, fileId has no
  // value, or there is no fileKind.
  for (const char* ignored :
       {"JIVPLAYER://x?fileKind=local&path=/a", "jivplayer://x?fileKind=local",
        "jivplayer://x?fileKind=cloud&fileId", "jivplayer://x"}) {
    hostBridge->resolveFile(ignored);
  }
  // Encodes the whole path, so slashes become %2F and the space %20. The file plays only if the
  // path is decoded again before it is looked up.
  hostBridge->resolveFile("jivplayer://x?fileKind=local&path=" +
                          QString(QUrl::toPercentEncoding(path)));
  ASSERT_TRUE(played());
  EXPECT_EQ(posted.seen[0].object.value<PlayRequest>().toMap().value("videourlKey").toString(),
            path);
  // Gives an ignored URL further time to play after all. The count staying at one, and a single
  // getUserInfo request, show that none of them got that far.
  main.advance(200);
  EXPECT_EQ(posted.seen.size(), 1u);
  EXPECT_EQ(host.callsOf("getUserInfo").size(), 1u);
}

TEST_F(DrivespanHostBridgeTest, HostActionsReachTheHostCommandDelegate) {
  hostBridge->onPlayerEvent(PlayerEventType::open);
  // Serves as the barrier: the event is sent without waiting, so the host's log may be checked
  // only once the hand-over is done.
  hostBridge->finishPendingEvents(std::chrono::seconds(20));
  ASSERT_EQ(host.callsOf("onPlayerEvent").size(), 1u);
  EXPECT_EQ(host.callsOf("onPlayerEvent")[0].params, *bridge::parseJson(R"({"type":1})"));
  EXPECT_EQ(host.callsOf("onPlayerEvent")[0].target, "drive");

  auto reply =
      host.callPlayer("player", "onDriveEvent", *bridge::parseJson(R"({"type":4,"value":"en"})"));
  EXPECT_EQ(reply.status, bridge::Reply::Status::ok);
  host.callPlayer("player", "onDriveEvent", *bridge::parseJson(R"({"type":6})"));
  reply = host.callPlayer("player", "getPlayerAppInfo");
  EXPECT_EQ(*bridge::parseJson(reply.result),
            *bridge::parseJson(R"({"version":"3.1","version_build":"31","client_id":"mjalrp_225",
                                   "language_system":"zh","language_app":"en","theme":"dark"})"));
  host.callPlayer("player", "playClose");
  // Read without advancing the clock, so the effects must be recorded by the time callPlayer
  // returns, and in the order the host sent its commands.
  EXPECT_EQ(callsSoFar(), (QStringList{"language en", "logLevel 1", "terminate"}));
}

TEST_F(DrivespanHostBridgeTest, SwitchingFilesReportsTheHostsAnswerOrItsError) {
  host.answerText("getFileEntity", R"({"id":"f9"})");
  std::promise<std::pair<std::optional<bool>, QString>> answered;
  hostBridge->playCloudFile("f9", "r1", [&](std::optional<bool> r, const QString& e) {
    answered.set_value({r, e});
  });
  // Blocks until the callback has run. The promise is captured by reference, so the test must not
  // leave this scope before the answer comes.
  auto result = answered.get_future().get();
  EXPECT_EQ(result.first, true);
  ASSERT_TRUE(played());
  EXPECT_EQ(posted.seen[0].object.value<PlayRequest>().toMap().value("fileId").toString(), "f9");

  // From here on the bridge finds no running host, so the next request has to fail with an error
  // instead of an answer.
  hostRunning = false;
  std::promise<std::pair<std::optional<bool>, QString>> failed;
  hostBridge->playCloudFile("f9", QString(), [&](std::optional<bool> r, const QString& e) {
    failed.set_value({r, e});
  });
  result = failed.get_future().get();
  // Tests that there is no value at all; an answer of false from the host would be present and
  // fail this check.
  EXPECT_FALSE(result.first);
  EXPECT_EQ(result.second, "Error Domain=Drivespan.XPCError Code=4002");
}

TEST_F(DrivespanHostBridgeTest, PlayRecordsAndResolutionChoicesReachTheHost) {
  DrivePlayRecord record;
  record.fileId = QStringLiteral("f1");
  record.file_name = QStringLiteral("clip.mp4");
  record.play_seconds = 61;
  record.play_duration = 120;
  hostBridge->reportPlayRecord(record);
  hostBridge->changeResolution(QStringLiteral("f1"), QStringLiteral("m2"));
  // Neither call takes a callback, so the only way to know they arrived is to poll the host's log.
  ASSERT_TRUE(eventually([this] {
    return host.callsOf("reportPlayRecord").size() == 1 &&
           host.callsOf("changeResolution").size() == 1;
  }));
  EXPECT_EQ(
      host.callsOf("reportPlayRecord")[0].params,
      *bridge::parseJson(
          R"({"fileId":"f1","file_name":"clip.mp4","play_seconds":61.0,"play_duration":120.0})"));
  EXPECT_EQ(host.callsOf("changeResolution")[0].params,
            *bridge::parseJson(R"({"fileId":"f1","resId":"m2"})"));
}

// Uses the real info function rather than the fixture's fixed one. Versions, languages and theme
// depend on the build and the system, so only client_id is compared exactly; for the rest it is
// enough that they are present or one of the two themes.
TEST(HostCommandDelegateInfo, DescribesThePlayer) {
  jv::testing::TestHome home;
  const bridge::PlayerAppInfo info = HostCommandDelegate::playerAppInfo();
  EXPECT_EQ(info.client_id, "mjalrp_225");
  EXPECT_TRUE(info.theme == "dark" || info.theme == "light");
  EXPECT_TRUE(info.version && info.version_build && info.language_system && info.language_app);
}

}  // namespace
