#include "Controller/ScreenMonitor.h"

#include <gtest/gtest.h>

#include <QDBusMessage>
#include <QTest>

#include "Controller/PlaybackController.h"
#include "Controller/PlaybackTestSupport.h"
#include "platform/testing/PrivateBus.h"
#include "platform/testing/TestHome.h"

namespace {

using jv::testing::PrivateBus;

const QString kOwnSession = QStringLiteral("/org/freedesktop/login1/session/_31");
const QString kOtherSession = QStringLiteral("/org/freedesktop/login1/session/_32");

// logind's manager as far as the monitor asks it: the session "auto" names.
class FakeLogindManager : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

 public slots:
  QDBusObjectPath GetSession(const QString& id) {
    asked << id;
    return QDBusObjectPath(kOwnSession);
  }

 public:
  QStringList asked;
};

// Counts the signals a connection has delivered. Qt gives no order between
// two receivers of one signal, so a marker signal is sent after each event
// from the same sender: the daemon and the connection's reader keep one
// sender's messages in order, and everything they deliver to this thread is
// handled in that order, so once the marker is counted the monitor has
// handled the event before it.
class Probe : public QObject {
  Q_OBJECT

 public:
  int markers = 0;
 public slots:
  void marker() { ++markers; }
};

const QString kMarkerPath = QStringLiteral("/test/marker");
const QString kMarkerInterface = QStringLiteral("org.jivtest.Marker");
const QString kMarker = QStringLiteral("Marker");

class ScreenMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    services = std::make_unique<jv::testing::PlaybackServices>(clock, records);
    ASSERT_TRUE(saver.registerService(ScreenMonitor::kScreenSaverService));
    ASSERT_TRUE(logind.registerObject(ScreenMonitor::kLogindPath, &manager,
                                      QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(logind.registerService(ScreenMonitor::kLogindService));
    auto made = std::make_unique<ScreenMonitor>(playerSession, playerSystem);
    monitor = made.get();
    ScreenMonitor::resetShard(std::move(made));
  }
  void TearDown() override {
    ScreenMonitor::resetShard();
    services.reset();
  }

  // Sets the monitor watching (as the first open does) and waits until every
  // source is watched.
  void watch() {
    monitor->initNotify();
    ASSERT_TRUE(QTest::qWaitFor([&] { return monitor->sessionWatched(); }, 10000));
    for (QDBusConnection* bus : {&playerSession, &playerSystem}) {
      ASSERT_TRUE(
          bus->connect(QString(), kMarkerPath, kMarkerInterface, kMarker, &probe, SLOT(marker())));
    }
    // A round trip on each of the player's connections: the daemons hold
    // their match rules before anything is sent.
    for (QDBusConnection* bus : {&playerSession, &playerSystem}) {
      PrivateBus::roundTrip(*bus);
    }
  }
  // Sends a signal and waits until the monitor has handled it.
  void send(QDBusConnection& bus, const QString& path, const QString& interface,
            const QString& name, const QVariantList& args = {}) {
    QDBusMessage m = QDBusMessage::createSignal(path, interface, name);
    m.setArguments(args);
    const int before = probe.markers;
    ASSERT_TRUE(bus.send(m));
    ASSERT_TRUE(bus.send(QDBusMessage::createSignal(kMarkerPath, kMarkerInterface, kMarker)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return probe.markers > before; }, 10000))
        << name.toStdString();
  }
  void saverActive(bool active) {
    send(saver, ScreenMonitor::kScreenSaverPath, ScreenMonitor::kScreenSaverInterface,
         "ActiveChanged", {active});
  }
  void shutdown(bool start) {
    send(logind, ScreenMonitor::kLogindPath, ScreenMonitor::kLogindManager, "PrepareForShutdown",
         {start});
  }
  void sleep(bool start) {
    send(logind, ScreenMonitor::kLogindPath, ScreenMonitor::kLogindManager, "PrepareForSleep",
         {start});
  }
  void sessionIdle(bool idle) {
    send(logind, kOwnSession, "org.freedesktop.DBus.Properties", "PropertiesChanged",
         {ScreenMonitor::kLogindSession, QVariantMap{{"IdleHint", idle}}, QStringList{}});
  }
  void lock(const QString& path = kOwnSession) {
    send(logind, path, ScreenMonitor::kLogindSession, "Lock");
  }
  void unlock(const QString& path = kOwnSession) {
    send(logind, path, ScreenMonitor::kLogindSession, "Unlock");
  }
  void sessionActive(bool active, const QString& path = kOwnSession) {
    send(logind, path, "org.freedesktop.DBus.Properties", "PropertiesChanged",
         {ScreenMonitor::kLogindSession, QVariantMap{{"Active", active}}, QStringList{}});
  }

  // Opens a file up to playing; the open hands the controller to the
  // monitor.
  void playing() {
    c.openNewVideoNotify(
        QVariantMap{{"videourlKey", "/m/a.mkv"}, {"playSourceKey", 1}, {"urlFromKey", 0}});
    clock.advanceBy(0);
    engine.openSucceeds();
    clock.advanceBy(0);
    ASSERT_EQ(engine.engineState, 4);
    ASSERT_EQ(monitor->mainController(), &c);
  }
  QStringList* linesPtr() const { return services->lines.get(); }
  int pauses() const { return engine.count("pause"); }
  int linesOf(const QString& text) const {
    return static_cast<int>(linesPtr()->count("log:" + text) + linesPtr()->count(text));
  }

  jv::testing::TestHome home;
  jv::rx::VirtualTimeScheduler clock;
  jv::testing::FakeEngine engine;
  jv::testing::RecordingView view;
  PlaybackController c{view, engine, clock};
  QList<QVariantMap> records;
  std::unique_ptr<jv::testing::PlaybackServices> services;

  PrivateBus sessionBus;
  PrivateBus systemBus;
  QDBusConnection playerSession = sessionBus.connect("player-session");
  QDBusConnection playerSystem = systemBus.connect("player-system");
  QDBusConnection saver = sessionBus.connect("screen-saver");
  QDBusConnection logind = systemBus.connect("logind");
  FakeLogindManager manager;
  Probe probe;
  ScreenMonitor* monitor = nullptr;
};

TEST_F(ScreenMonitorTest, LockWhilePlayingPausesOnceAndUnlockStaysPaused) {
  watch();
  playing();
  lock();
  EXPECT_EQ(pauses(), 1);
  EXPECT_EQ(engine.engineState, 3);
  EXPECT_EQ(linesOf("screenIsLocked"), 1);
  EXPECT_TRUE(monitor->isLockScreen);
  // While locked the return of the saver or of the session says nothing.
  saverActive(false);
  sessionActive(true);
  EXPECT_EQ(linesOf("screensaverStop"), 0);
  EXPECT_EQ(linesOf("tocurrentUserMothed"), 0);
  unlock();
  EXPECT_FALSE(monitor->isLockScreen);
  EXPECT_EQ(pauses(), 1);
  EXPECT_EQ(engine.count("play"), 1);
  EXPECT_EQ(engine.engineState, 3);
  EXPECT_EQ(linesOf("screenIsUnLocked"), 1);
  EXPECT_EQ(manager.asked, QStringList{"auto"});
}

TEST_F(ScreenMonitorTest, LockWhilePausedDoesNothingAndUnlockIsLogged) {
  watch();
  playing();
  engine.engineState = 3;
  lock();
  EXPECT_EQ(pauses(), 0);
  EXPECT_EQ(linesOf("screenIsLocked"), 0);
  unlock();
  EXPECT_EQ(linesOf("screenIsUnLocked"), 1);
  EXPECT_EQ(engine.engineState, 3);
}

// Each event from playing, paused and with nothing open: whether it pauses
// and which line it writes.
TEST_F(ScreenMonitorTest, EventsPauseOnlyWhilePlaying) {
  watch();
  playing();
  struct Row {
    const char* event;
    std::function<void()> send;
    qint64 state;
    int pauses;
    const char* line;  // written once, or never when empty
  };
  const Row table[] = {
      {"saver start, playing", [&] { saverActive(true); }, 4, 1, "screensaverStart"},
      {"saver start, paused", [&] { saverActive(true); }, 3, 0, ""},
      {"saver start, nothing open", [&] { saverActive(true); }, 0, 0, ""},
      {"saver stop, paused", [&] { saverActive(false); }, 3, 0, "screensaverStop"},
      {"saver stop, playing", [&] { saverActive(false); }, 4, 0, ""},
      {"power-off, playing", [&] { shutdown(true); }, 5, 1, "poweroffMothed"},
      {"power-off called off, playing", [&] { shutdown(false); }, 4, 0, ""},
      {"other user takes the seat, playing", [&] { sessionActive(false); }, 4, 1,
       "tootherUserMothed"},
      {"other user takes the seat, paused", [&] { sessionActive(false); }, 2, 0, ""},
      {"user is back, paused", [&] { sessionActive(true); }, 2, 0, "tocurrentUserMothed"},
      {"another session locks, playing", [&] { lock(kOtherSession); }, 4, 0, ""},
      {"machine sleeps, playing", [&] { sleep(true); }, 4, 1, "sleepMethod"},
      {"machine sleeps, paused", [&] { sleep(true); }, 3, 0, ""},
      {"machine wakes, paused", [&] { sleep(false); }, 3, 0, "wakeMothed"},
      {"machine wakes, playing", [&] { sleep(false); }, 4, 0, ""},
      {"displays sleep, playing", [&] { sessionIdle(true); }, 5, 1, "screenSleepMethod"},
      {"displays sleep, nothing open", [&] { sessionIdle(true); }, 0, 0, ""},
      {"displays wake, paused", [&] { sessionIdle(false); }, 2, 0, "screenWakeMethod"},
      {"another session goes inactive, playing", [&] { sessionActive(false, kOtherSession); }, 4, 0,
       ""},
  };
  for (const Row& row : table) {
    engine.calls.clear();
    linesPtr()->clear();
    engine.engineState = row.state;
    row.send();
    EXPECT_EQ(pauses(), row.pauses) << row.event;
    for (const char* name :
         {"screensaverStart", "screensaverStop", "poweroffMothed", "tootherUserMothed",
          "tocurrentUserMothed", "screenIsLocked", "sleepMethod", "wakeMothed", "screenSleepMethod",
          "screenWakeMethod"}) {
      EXPECT_EQ(linesOf(name), QLatin1String(name) == QLatin1String(row.line) ? 1 : 0)
          << row.event << " " << name;
    }
  }
}

// logind's PrepareForSleep pauses the engine itself: the window's play
// state is not asked (its play button is not pressed), and a display wake
// while the screen is locked says nothing.
TEST_F(ScreenMonitorTest, SleepPausesTheEngineAndAWakeWhileLockedSaysNothing) {
  watch();
  playing();
  const int viewCallsBefore = static_cast<int>(view.calls.size());
  sleep(true);
  EXPECT_EQ(pauses(), 1);
  EXPECT_EQ(engine.engineState, 3);
  EXPECT_EQ(linesOf("sleepMethod"), 1);
  EXPECT_EQ(static_cast<int>(view.calls.size()), viewCallsBefore);
  lock();
  sessionIdle(false);
  sleep(false);
  EXPECT_EQ(linesOf("screenWakeMethod"), 0);
  EXPECT_EQ(linesOf("wakeMothed"), 0);
  EXPECT_EQ(pauses(), 1);
}

TEST_F(ScreenMonitorTest, NothingPausesBeforeTheFirstOpen) {
  watch();
  engine.engineState = 4;  // playing, but no open has handed the controller over
  lock();
  saverActive(true);
  EXPECT_EQ(pauses(), 0);
  EXPECT_TRUE(linesPtr()->filter("screen").isEmpty());
}

TEST_F(ScreenMonitorTest, EveryOpenWatchesOnceAndAGoneControllerIsForgotten) {
  watch();
  playing();
  playing();  // a later open
  lock();
  // One handler per signal: a second would have toggled playback back on.
  EXPECT_EQ(pauses(), 1);
  EXPECT_EQ(manager.asked.size(), 1);
  {
    jv::testing::FakeEngine other;
    auto gone = std::make_unique<PlaybackController>(view, other, clock);
    monitor->setMainController(gone.get());
  }
  EXPECT_EQ(monitor->mainController(), nullptr);
}

}  // namespace

#include "ScreenMonitor_test.moc"
