/*
 * Drives AppDelegate through its public methods against an environment that writes each action
 * into one list of strings, so a single comparison checks order and values together. Time is a
 * virtual clock that the tests move by hand, which makes the gathering of opened files exact to
 * the millisecond. Posted notifications are caught by recorders that live as long as their scope.
 * The event tracker, the main controller and the video-control flag belong to the process, so the
 * fixture resets them around each test. The last test forks a child that really crashes, then
 * processes its report in the parent.
 */
#include "Main/AppDelegate.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QJsonDocument>

#include "Main/PlayRequest.h"
#include "JVTrack/TrackEventHelper.h"
#include "Main/CrashReporter.h"
#include "Main/ShellNotifications.h"
#include "Main/ShellTestSupport.h"
#include "platform/testing/TestHome.h"

namespace {

// Actions append to `calls`, while plain queries such as peerId() or reachable() answer silently,
// so the expected lists hold nothing but effects. The public fields are the answers a test can
// change before calling the delegate.
class RecordingEnvironment : public ShellEnvironment {
 public:
  QStringList calls;
  // None by default, so the reachability monitor is not started unless a test sets a value.
  std::optional<bool> reachability;
  std::optional<QString> secret = QStringLiteral("S");
  QString build = "120";
  QJsonObject defaults;
  std::optional<QByteArray> events;
  std::function<void(bool)> reachabilityListener;
  // Has to be set before the delegate opens anything, since scheduler() dereferences it; SetUp()
  // does so.
  jv::rx::VirtualTimeScheduler* clock = nullptr;

  void ignoreSigpipe() override { calls << "ignoreSigpipe"; }
  void registerDefaults() override { calls << "registerDefaults"; }
  bool isApplicationHidden() override { return false; }
  void transformProcessType(bool background) override {
    // arg() prints the bool as a number, hence "transformProcessType 0" in the expected list.
    calls << QStringLiteral("transformProcessType %1").arg(background);
  }
  void installUrlEventHandler() override { calls << "installUrlEventHandler"; }
  QString peerId() override { return "PEER"; }
  QString appVersion() override { return "1.3.0.120"; }
  // Inside the test's private home: the real tracker makes its statistics
  // folder there.
  QString appStorePath() override { return qEnvironmentVariable("HOME") + "/support/JivPlayer"; }
  std::optional<bool> reachable() override { return reachability; }
  void startReachability(std::function<void(bool)> onChange) override {
    calls << "startReachability";
    // Kept so that a test can play the monitor and report a change itself.
    reachabilityListener = std::move(onChange);
  }
  void turnCrashGuardOn() override { calls << "turnCrashGuardOn"; }
  std::optional<QString> appSecret() override { return secret; }
  void startReporter(const QString& s) override { calls << "startReporter " + s; }
  void sendAnalyticsEvent(const QString& name, const std::optional<TextMap>& props) override {
    QStringList p;
    if (props) {
      for (const auto& [k, v] : *props) p << k + "=" + v;
    }
    // Missing properties show as " none" and empty ones as " {}", so the two cases can be told
    // apart.
    calls << "analytics " + name + (props ? " {" + p.join(",") + "}" : " none");
  }
  QString osVersion() override { return "12.5.0"; }
  bool isAppleSilicon() override { return false; }
  void trace(const QString& message, const QString& function) override {
    // The function name is not recorded; the expected lines hold the message alone.
    calls << "trace " + message;
  }
  void setupAppConfigService(std::shared_ptr<AppConfigProvider>, const QString& uuid,
                             const QString& environment,
                             std::function<void(bool)> completion) override {
    calls << "setupAppConfigService " + uuid + " " + environment;
    // Completes at once, inside the call. That is why "registerDefaults" directly follows
    // "setupAppConfigService" in the expected start-up order.
    completion(true);
  }
  void appStartupFrom(int s) override { calls << QStringLiteral("appStartupFrom %1").arg(s); }
  void statStartupDuration(int s) override {
    calls << QStringLiteral("statStartupDuration %1").arg(s);
  }
  void clientEffectiveShow() override { calls << "clientEffectiveShow"; }
  void windowShowEndTime() override { calls << "windowShowEndTime"; }
  void updateOldPlayHistoryDatas() override { calls << "updateOldPlayHistoryDatas"; }
  void downloadServiceSetup(const QString& path) override {
    calls << "downloadServiceSetup " + path;
  }
  void setVideoControl() override { calls << "setVideoControl"; }
  void subscribeVodObservers() override { calls << "subscribeVodObservers"; }
  void requestUserAttention() override { calls << "requestUserAttention"; }
  void activateIgnoringOtherApps() override { calls << "activateIgnoringOtherApps"; }
  void setAccessoryActivationPolicy() override { calls << "setAccessoryActivationPolicy"; }
  void resolveFile(const QString& url) override { calls << "resolveFile " + url; }
  QString buildVersion() override { return build; }
  std::optional<QString> currentUserId() override { return std::nullopt; }
  QJsonObject allDefaults() override { return defaults; }
  std::optional<QByteArray> eventsLogData() override { return events; }
  jv::rx::Scheduler& scheduler() override { return *clock; }
};

class AppDelegateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An earlier test in the same process may already have used up the one hand-over, and the
    // start-up test expects to see it.
    AppDelegate::resetVideoControlOnceForTesting();
    env->clock = &main.clock;
    delegate = std::make_shared<AppDelegate>(env);
  }
  void TearDown() override {
    // Both are shared by the process. The observer installed by one test holds that test's
    // environment, and the fake controller lives on the test's stack, so neither may reach the
    // next test.
    TrackEventHelper::resetShared();
    setMainController(nullptr);
  }

  // Declared first, so the private home exists before the other members are built and is removed
  // after them.
  jv::testing::TestHome home_;
  VirtualMainThread main;
  std::shared_ptr<RecordingEnvironment> env = std::make_shared<RecordingEnvironment>();
  std::shared_ptr<AppDelegate> delegate;
};

// Compares the complete call lists of both launch steps, so an added, missing or moved call fails
// the test. A deliberate change of order has to be made here too.
TEST_F(AppDelegateTest, StartUpOrderAndValues) {
  FakeMainWindowController controller;
  setMainController(&controller);
  delegate->applicationWillFinishLaunching();
  EXPECT_EQ(env->calls, (QStringList{"ignoreSigpipe", "registerDefaults", "transformProcessType 0",
                                     "installUrlEventHandler"}));
  const QVariantMap prepared = TrackEventHelper::shared().preparedSettings();
  // The status is false because the environment has no reachability value, which the delegate
  // turns into false.
  EXPECT_EQ(prepared, (QVariantMap{{"pid", "PEER"},
                                   {"version", "1.3.0.120"},
                                   {"path", env->appStorePath() + "/qjstat"},
                                   {"status", false}}));
  env->calls.clear();
  delegate->applicationDidFinishLaunching({"/usr/bin/JivPlayer"});
  // The properties appear as isAppleSilicon, os_version, peerId because the map sorts its keys,
  // not because of the order in which the delegate lists them. The sole argument, the program
  // path, is also the last one and is therefore traced twice.
  const QStringList expected{
      "turnCrashGuardOn", "startReporter S",
      // The observer is in place before the first event.
      "trace [Report]: name:revari_startup_exit attribute: systemInfo, data: [\"isAppleSilicon\": "
      "\"false\", "
      "\"os_version\": \"12.5.0\", \"peerId\": \"PEER\"]",
      "analytics revari_startup_exit/systemInfo "
      "{isAppleSilicon=false,os_version=12.5.0,peerId=PEER}",
      "trace applicationDidFinishLaunching argument = /usr/bin/JivPlayer",
      "trace applicationDidFinishLaunching strVideoFilePath = /usr/bin/JivPlayer",
      "setupAppConfigService c92a7d0b-3e58-4f1a-b6d4-0e7c52a9f831 external", "registerDefaults",
      "appStartupFrom 2", "statStartupDuration 2", "clientEffectiveShow",
      "updateOldPlayHistoryDatas", "downloadServiceSetup " + env->appStorePath(), "setVideoControl",
      "subscribeVodObservers", "requestUserAttention", "activateIgnoringOtherApps"};
  EXPECT_EQ(env->calls, expected);
  EXPECT_EQ(controller.calls.size(), 3);
  EXPECT_EQ(controller.calls.value(0), "registerDistributedNotificationCenter");
  EXPECT_EQ(controller.calls.value(1), "setPlayerDirectoryCacheConfig");
  EXPECT_TRUE(controller.calls.value(2).endsWith("/JivPlayer/OrbPlayerLog"));
  // A second run hands the video control over no second time.
  env->calls.clear();
  delegate->applicationDidFinishLaunching({});
  EXPECT_FALSE(env->calls.contains("setVideoControl"));
  EXPECT_FALSE(env->calls.contains("subscribeVodObservers"));
}

TEST_F(AppDelegateTest, ReachabilityMonitorFeedsTheTracker) {
  env->reachability = true;
  delegate->applicationWillFinishLaunching();
  EXPECT_TRUE(env->calls.contains("startReachability"));
  EXPECT_TRUE(TrackEventHelper::shared().networkReachable());
  // Calls the listener the delegate handed over, as a monitor would on losing the network.
  env->reachabilityListener(false);
  EXPECT_FALSE(TrackEventHelper::shared().networkReachable());
}

// Each argument gives one trace line and the last gives one more, so two arguments make three
// lines and an empty list makes none. Whether the notification is posted depends only on a
// lower-case "http" at the start of the last argument.
TEST_F(AppDelegateTest, LaunchArgumentsAsATable) {
  struct Case {
    const char* what;
    QStringList arguments;
    int traceLines;
    bool posted;
  };
  const Case cases[] = {
      {"web address last", {"/bin/JivPlayer", "http://a"}, 3, true},
      {"capitals", {"/bin/JivPlayer", "HTTP://a"}, 3, false},
      {"local file named http", {"/bin/JivPlayer", "httpfile.mkv"}, 3, true},
      {"a path", {"/bin/JivPlayer", "/m/a.mkv"}, 3, false},
      {"a file URL", {"/bin/JivPlayer", "file:///m/a.mkv"}, 3, false},
      {"a jivplayer URL", {"/bin/JivPlayer", "jivplayer://x?fileKind=1"}, 3, false},
      {"no arguments", {}, 0, false},
  };
  for (const Case& c : cases) {
    env->calls.clear();
    AppDelegate::resetVideoControlOnceForTesting();
    // A new recorder for each case, so its count starts from zero.
    NotificationRecorder posted({ShellNotifications::initVideoFile});
    delegate->applicationDidFinishLaunching(c.arguments);
    // filter() matches substrings. The tracker's "[Report]" lines do not contain this text and
    // stay out of the count.
    QStringList lines = env->calls.filter("trace applicationDidFinishLaunching");
    EXPECT_EQ(lines.size(), c.traceLines) << c.what;
    if (c.traceLines) {
      EXPECT_EQ(lines.last(),
                "trace applicationDidFinishLaunching strVideoFilePath = " + c.arguments.last());
    }
    ASSERT_EQ(posted.seen.size(), c.posted ? 1u : 0u) << c.what;
    if (c.posted) {
      EXPECT_FALSE(posted.seen[0].object.isValid()) << c.what;
    }
  }
}

// The first call is due at 100 ms and the second at 150 ms. At 100 ms the first post takes both
// files; at 150 ms the second still runs and posts an empty list, so receivers must accept one.
TEST_F(AppDelegateTest, OpenFilesFiftyMillisecondsApart) {
  NotificationRecorder posted({ShellNotifications::doubleClickLocalFile});
  delegate->openFiles({"/m/1.mkv"});
  main.clock.advanceBy(50);
  delegate->openFiles({"/m/2.mkv"});
  EXPECT_EQ(delegate->launchSource(), 1);
  main.clock.advanceBy(50);
  ASSERT_EQ(posted.seen.size(), 1u);
  EXPECT_EQ(posted.seen[0].object.toStringList(), (QStringList{"/m/1.mkv", "/m/2.mkv"}));
  main.clock.advanceBy(50);
  ASSERT_EQ(posted.seen.size(), 2u);
  EXPECT_TRUE(posted.seen[1].object.toStringList().isEmpty());
  env->calls.clear();
  // Opening files changed the launch source from 2 to 1, and the did-finish step reports the
  // changed value.
  delegate->applicationDidFinishLaunching({});
  EXPECT_TRUE(env->calls.contains("appStartupFrom 1"));
}

// Files that arrived before the call (at launch, while the interface was
// built) wait only what is left of the 0.1 s, and later files within it
// still join them.
TEST_F(AppDelegateTest, OpenFilesGatherFromWhenTheyArrived) {
  struct Case {
    const char* what;
    qint64 arrivedMsAgo;
    qint64 postedAfterMs;
  };
  // The expected wait is 100 ms less the time already passed, but never below zero: 60 ms ago
  // leaves 40, and 250 ms ago leaves 0.
  const Case cases[] = {
      {"just arrived", 0, 100},
      {"arrived 60 ms ago", 60, 40},
      {"arrived 100 ms ago", 100, 0},
      {"arrived 250 ms ago", 250, 0},
  };
  for (const Case& c : cases) {
    NotificationRecorder posted({ShellNotifications::doubleClickLocalFile});
    // Keeps the arrival time positive in every case, as the oldest one lies 250 ms back.
    main.clock.advanceBy(1000);  // a clock well past its start
    delegate->openFiles({"/m/1.mkv"}, main.clock.nowMs() - c.arrivedMsAgo);
    if (c.postedAfterMs > 0) {
      // Stops one millisecond short to show that nothing is posted early, then adds a file that
      // must still join the list in the last millisecond.
      main.clock.advanceBy(c.postedAfterMs - 1);
      EXPECT_TRUE(posted.seen.empty()) << c.what;
      delegate->openFiles({"/m/2.mkv"});
      main.clock.advanceBy(1);
      ASSERT_EQ(posted.seen.size(), 1u) << c.what;
      EXPECT_EQ(posted.seen[0].object.toStringList(), (QStringList{"/m/1.mkv", "/m/2.mkv"}))
          << c.what;
    } else {
      // Moves no time but runs what is already due; even a zero wait goes through the scheduler.
      main.clock.advanceBy(0);
      ASSERT_EQ(posted.seen.size(), 1u) << c.what;
      EXPECT_EQ(posted.seen[0].object.toStringList(), (QStringList{"/m/1.mkv"})) << c.what;
    }
    // That file's own post comes 100 ms after its call and carries an empty list. Left pending, it
    // would land in the next case's recorder and break its count.
    main.clock.advanceBy(200);  // the later file's own turn passes
  }
}

// Checks the request in its map form, as the numbers and strings its receivers can read. The
// delegate does not set "addToPlaylist", so the "0" is the request's own default.
TEST_F(AppDelegateTest, AMediaUrlBecomesAPlayRequestForAnAddressGivenForOpening) {
  NotificationRecorder posted({ShellNotifications::setVideoNewUrl});
  delegate->openMediaUrl(QStringLiteral("http://127.0.0.1:8080/clip.mp4"));
  EXPECT_TRUE(posted.seen.empty());  // on the next turn of the main loop
  main.clock.advanceBy(0);
  ASSERT_EQ(posted.seen.size(), 1u);
  const QVariantMap request = posted.seen[0].object.value<PlayRequest>().toMap();
  EXPECT_EQ(request.value("videourlKey").toString(), "http://127.0.0.1:8080/clip.mp4");
  EXPECT_EQ(request.value("urlFromKey").toInt(), 2);
  EXPECT_EQ(request.value("playSourceKey").toInt(), 7);
  EXPECT_EQ(request.value("addToPlaylist").toString(), "0");
}

TEST_F(AppDelegateTest, UrlEventsReopenUnhideLastWindowAndTermination) {
  delegate->handleEvent(QStringLiteral("jivplayer://s?fileKind=1&path=/a"));
  // An event without a URL leaves neither a trace nor a resolve call, so the list below holds only
  // the first event's two entries.
  delegate->handleEvent(std::nullopt);
  EXPECT_EQ(env->calls, (QStringList{"trace handleEvent = jivplayer://s?fileKind=1&path=/a",
                                     "resolveFile jivplayer://s?fileKind=1&path=/a"}));
  env->calls.clear();
  NotificationRecorder posted(
      {ShellNotifications::showWindow, ShellNotifications::applicationExit});
  EXPECT_TRUE(delegate->applicationShouldHandleReopen());
  delegate->applicationDidUnhide();
  EXPECT_FALSE(delegate->applicationShouldTerminateAfterLastWindowClosed());
  delegate->applicationWillTerminate();
  EXPECT_EQ(env->calls, (QStringList{"clientEffectiveShow", "windowShowEndTime",
                                     "setAccessoryActivationPolicy"}));
  // Reopen and unhide each post showWindow, and termination posts the exit last. Closing the last
  // window posts nothing; it only records the end time and answers false.
  ASSERT_EQ(posted.seen.size(), 3u);
  EXPECT_EQ(posted.seen[0].name, ShellNotifications::showWindow);
  EXPECT_EQ(posted.seen[1].name, ShellNotifications::showWindow);
  EXPECT_EQ(posted.seen[2].name, ShellNotifications::applicationExit);
}

TEST_F(AppDelegateTest, CrashAttachmentsLeaveSecretsOut) {
  // One ordinary setting stands beside the secrets, to show that the rest of the defaults is still
  // attached.
  env->defaults = {{"appKey", "A"}, {"clientId", "C"}, {"secretKey", "K"}, {"volume", 40}};
  auto attachments = delegate->attachmentsForCrashReport();
  ASSERT_EQ(attachments.size(), 1u);
  EXPECT_EQ(attachments[0].name, "defaults.txt");
  // The values are searched for with their JSON quotes, since a bare A or K could turn up in other
  // text.
  for (const char* secret : {"appKey", "clientId", "secretKey", "\"A\"", "\"K\""}) {
    EXPECT_FALSE(attachments[0].data.contains(secret)) << secret;
  }
  EXPECT_TRUE(attachments[0].data.contains("volume"));
  env->events = QByteArray("event line\n");
  // The events file is attached only when there is data for it, and it comes after the defaults.
  attachments = delegate->attachmentsForCrashReport();
  ASSERT_EQ(attachments.size(), 2u);
  EXPECT_EQ(attachments[1].name, "events.txt");
  EXPECT_EQ(attachments[1].contentType, "text/plain");
}

TEST_F(AppDelegateTest, ProviderValues) {
  EXPECT_EQ(delegate->reservedText(), "");
  EXPECT_FALSE(delegate->userId());
  // MD5 of "PEER", as python3's hashlib gives it.
  EXPECT_EQ(delegate->deviceId(), "cfe6b911426e76cdf684782b85320c5e");
  EXPECT_EQ(delegate->deviceId().size(), 32);
  EXPECT_EQ(delegate->buildVersion(), "120");
  // An empty build number is the environment's way of saying there is none, and the provider turns
  // it into a word.
  env->build.clear();
  EXPECT_EQ(delegate->buildVersion(), "unknown");
  // The trailing slash matters: engineLogFolder() appends its folder name directly to this path.
  EXPECT_EQ(delegate->configDirectory(), home_.dataHome() + "/JivPlayer/");
  EXPECT_EQ(AppDelegate::clientUUID(), "c92a7d0b-3e58-4f1a-b6d4-0e7c52a9f831");
}

// The crash handler is installed in the child alone, so the test process keeps its own signal
// handling. The parent then acts as the next start: it finds the report the child left in the
// folder and processes it.
TEST_F(AppDelegateTest, CrashLogGetsTheAttachmentsAtTheNextStart) {
  const QString folder = home_.root() + "/crash";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    CrashReporter::install(folder);
    ::raise(SIGSEGV);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // The child must die from the signal itself. If the handler returned and let it run on, it would
  // reach _exit(0) and fail here.
  ASSERT_TRUE(WIFSIGNALED(status));
  const QStringList pending = CrashReporter::pendingReports(folder);
  ASSERT_EQ(pending.size(), 1);
  EXPECT_TRUE(jv::testing::TestHome::readFile(pending[0]).startsWith("signal 11\n"));
  env->defaults = {{"appKey", "A"}};
  // The reporter gets two callables, one deciding whether reports are processed and one building
  // the attachments, so it needs to know nothing of AppDelegate.
  const int processed =
      CrashReporter::processPending([&] { return delegate->shouldProcessCrashReport(); },
                                    [&] {
                                      // The two Attachment types are separate, so name and data
                                      // are copied across and the content type is dropped.
                                      std::vector<CrashReporter::Attachment> out;
                                      for (const auto& a : delegate->attachmentsForCrashReport())
                                        out.push_back({a.name, a.data});
                                      return out;
                                    },
                                    folder);
  EXPECT_EQ(processed, 1);
  // An attachment is stored beside its report, under the report's path followed by a dot and the
  // attachment's name.
  EXPECT_TRUE(QFile::exists(pending[0] + ".defaults.txt"));
  // The report, its attachments and their folder are the user's alone.
  EXPECT_EQ(QFile::permissions(folder) & 0x0077,
            QFileDevice::Permissions());  // no group or other bits
  // In Qt's permission flags 0x0070 are the group bits and 0x0007 those of others; the owner's
  // bits lie above the mask and are not checked.
  for (const QString& file : {pending[0], pending[0] + ".defaults.txt"})
    EXPECT_EQ(QFile::permissions(file) & 0x0077, QFileDevice::Permissions()) << file.toStdString();
  // No event data was set in this test, so no second attachment may appear.
  EXPECT_FALSE(QFile::exists(pending[0] + ".events.txt"));
  // A processed report is no longer pending, so a later start would not handle it a second time.
  EXPECT_TRUE(CrashReporter::pendingReports(folder).isEmpty());
}

}  // namespace
