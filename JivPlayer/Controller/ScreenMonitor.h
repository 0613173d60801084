// Pauses playback when the user can no longer watch: the machine is about to
// power off, another user takes over the seat, the screen saver starts or the
// session is locked. The matching return events never resume playback; they
// only note, while playback is paused, that the user came back, so that the
// user resumes by hand.
//
// The events come over D-Bus: the desktop's screen saver
// (org.freedesktop.ScreenSaver ActiveChanged on the session bus) and logind
// on the system bus (the manager's PrepareForShutdown and PrepareForSleep,
// the own session's Lock and Unlock signals and its Active and IdleHint
// properties). The displays' own sleep has no portable signal: the session's
// idle hint, which the desktop raises when it blanks the screen for want of
// input, stands for it.
//
// One monitor per process (`shard`), set up after each successful open with
// the window's play state; until then no pause is sent. Everything runs on
// the GUI thread, where the bus delivers the signals.
#pragma once

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QVariantMap>
#include <memory>

class PlaybackController;

class ScreenMonitor : public QObject {
  Q_OBJECT

 public:
  static inline const QString kScreenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
  static inline const QString kScreenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");
  static inline const QString kScreenSaverInterface = QStringLiteral("org.freedesktop.ScreenSaver");
  static inline const QString kLogindService = QStringLiteral("org.freedesktop.login1");
  static inline const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
  static inline const QString kLogindManager = QStringLiteral("org.freedesktop.login1.Manager");
  static inline const QString kLogindSession = QStringLiteral("org.freedesktop.login1.Session");

  // The process's monitor, over the session and system buses; made on first
  // use.
  static ScreenMonitor& shard();
  // Tests: replaces the shared monitor, or with nullptr drops it so that the
  // next shard() builds a fresh one.
  static void resetShard(std::unique_ptr<ScreenMonitor> replacement = nullptr);
  // A play state that goes away is forgotten by the shared monitor (when
  // there is one) so that no later event reaches it.
  static void forgetController(const PlaybackController* controller);

  ScreenMonitor(QDBusConnection sessionBus, QDBusConnection systemBus);
  ~ScreenMonitor() override;

  // The play state the pauses go to, replacing the previous one.
  void setMainController(PlaybackController* controller) { mainContorller = controller; }
  PlaybackController* mainController() const { return mainContorller; }
  // Starts watching; a later call while watching adds nothing. logind's
  // session is looked up without waiting for the answer.
  void initNotify();
  // The own logind session's signals are watched (after initNotify, once
  // logind has named the session).
  bool sessionWatched() const { return !sessionPath_.isEmpty(); }
  bool isLockScreen = false;

 public slots:
  // Pause handlers.
  void poweroffMothed();
  void tootherUserMothed();
  void screensaverStart();
  void screenIsLocked();
  // Return handlers: they only log.
  void tocurrentUserMothed();
  void screensaverStop();
  void screenIsUnLocked();
  // The displays sleep and wake (the session's idle hint): as the others.
  void screenSleepMethod();
  void screenWakeMethod();
  // The machine goes to sleep: the engine is paused at once, without the
  // window; back from sleep: logged only.
  void sleepMethod();
  void wakeMothed();

 private slots:
  void screenSaverActiveChanged(bool active);
  void prepareForShutdown(bool start);
  void prepareForSleep(bool start);
  void sessionPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                const QStringList&);

 private:
  qint64 engineState() const;
  void pauseIfPlaying(const char* name);
  void logIfPaused(const char* name);
  void watchSession(const QDBusObjectPath& path);

  QDBusConnection sessionBus_;
  QDBusConnection systemBus_;
  PlaybackController* mainContorller = nullptr;
  bool registered_ = false;
  QString sessionPath_;
};
