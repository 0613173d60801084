/*
 * Turns D-Bus signals into pauses or log lines for one playback controller. initNotify connects
 * the screen saver and the logind manager, then asks for the session path, and watchSession
 * connects the session's own signals when the reply arrives. The private slots sort each signal by
 * its argument into a pause handler or a return handler. Both kinds read the engine state first,
 * and isLockScreen silences the other return handlers until the unlock.
 */
#include "Controller/ScreenMonitor.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include "Controller/PlaybackController.h"
#include "JVPublic/Common.h"
#include "JVPlayerCore/PlayerContext.h"

namespace {

// Gives access to the holder without filling it, so forgetController can look for a monitor
// without creating one.
std::unique_ptr<ScreenMonitor>& sharedMonitor() {
  static std::unique_ptr<ScreenMonitor> monitor;
  return monitor;
}

}  // namespace

ScreenMonitor& ScreenMonitor::shard() {
  auto& monitor = sharedMonitor();
  if (!monitor)
    monitor = std::make_unique<ScreenMonitor>(QDBusConnection::sessionBus(),
                                              QDBusConnection::systemBus());
  return *monitor;
}

void ScreenMonitor::resetShard(std::unique_ptr<ScreenMonitor> replacement) {
  // Destroys the previous monitor, so references obtained from shard() earlier are no longer
  // valid.
  sharedMonitor() = std::move(replacement);
}

void ScreenMonitor::forgetController(const PlaybackController* controller) {
  auto& monitor = sharedMonitor();
  // The comparison matters when a newer controller has taken over: the end of an older one must
  // not clear it.
  if (monitor && monitor->mainContorller == controller) monitor->mainContorller = nullptr;
}

ScreenMonitor::ScreenMonitor(QDBusConnection sessionBus, QDBusConnection systemBus)
    : sessionBus_(std::move(sessionBus)), systemBus_(std::move(systemBus)) {}

ScreenMonitor::~ScreenMonitor() = default;

void ScreenMonitor::initNotify() {
  // A repeated connect would deliver each signal twice, so later calls stop here.
  if (registered_) return;
  registered_ = true;
  // SLOT names are matched as text at run time, so renaming a slot or changing its parameters must
  // be repeated here; the compiler does not notice a mismatch.
  sessionBus_.connect(kScreenSaverService, kScreenSaverPath, kScreenSaverInterface,
                      QStringLiteral("ActiveChanged"), this, SLOT(screenSaverActiveChanged(bool)));
  systemBus_.connect(kLogindService, kLogindPath, kLogindManager,
                     QStringLiteral("PrepareForShutdown"), this, SLOT(prepareForShutdown(bool)));
  systemBus_.connect(kLogindService, kLogindPath, kLogindManager, QStringLiteral("PrepareForSleep"),
                     this, SLOT(prepareForSleep(bool)));
  // Lock, Unlock and Active belong to one session object, which logind names
  // on request: "auto" is the session this process runs in (or the user's
  // graphical one).
  QDBusMessage call = QDBusMessage::createMethodCall(kLogindService, kLogindPath, kLogindManager,
                                                     QStringLiteral("GetSession"));
  call << QStringLiteral("auto");
  // As a child of the monitor, the watcher goes away with it if no answer has come by then. An
  // error reply leaves sessionPath_ empty and the session signals unconnected.
  auto* watcher = new QDBusPendingCallWatcher(systemBus_.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    QDBusPendingReply<QDBusObjectPath> reply = *w;
    if (reply.isValid()) watchSession(reply.value());
    w->deleteLater();
  });
}

void ScreenMonitor::watchSession(const QDBusObjectPath& path) {
  const QString p = path.path();
  // The first session path wins; a second would add another set of handlers.
  if (p.isEmpty() || !sessionPath_.isEmpty()) return;
  systemBus_.connect(kLogindService, p, kLogindSession, QStringLiteral("Lock"), this,
                     SLOT(screenIsLocked()));
  systemBus_.connect(kLogindService, p, kLogindSession, QStringLiteral("Unlock"), this,
                     SLOT(screenIsUnLocked()));
  systemBus_.connect(kLogindService, p, QStringLiteral("org.freedesktop.DBus.Properties"),
                     QStringLiteral("PropertiesChanged"), this,
                     SLOT(sessionPropertiesChanged(QString, QVariantMap, QStringList)));
  // Set last, so sessionWatched() turns true only after the three connect calls have been made.
  sessionPath_ = p;
}

qint64 ScreenMonitor::engineState() const {
  // Without a controller the result is 0, which counts as neither playing nor paused, so the
  // handlers do nothing.
  return mainContorller ? mainContorller->engineState() : 0;
}

void ScreenMonitor::pauseIfPlaying(const char* name) {
  // Once an event has paused playback, the next one finds a paused state and returns, so lock
  // followed by screen saver gives one pause and one log line.
  if (!mainContorller || !PlaybackController::isPlayingState(engineState())) return;
  mainContorller->clickPlay(false);
  Common::log(QString::fromLatin1(name));
}

void ScreenMonitor::logIfPaused(const char* name) {
  const qint64 state = engineState();
  if (state == PlayerContext::State::pausing || state == PlayerContext::State::paused)
    Common::log(QString::fromLatin1(name));
}

// __func__ puts the handler's own name in the log, so renaming a handler changes the logged text.
void ScreenMonitor::poweroffMothed() { pauseIfPlaying(__func__); }
void ScreenMonitor::tootherUserMothed() { pauseIfPlaying(__func__); }
void ScreenMonitor::screensaverStart() { pauseIfPlaying(__func__); }

void ScreenMonitor::screenIsLocked() {
  // Set even when nothing is playing, because the return handlers depend on the lock itself and
  // not on whether it caused a pause.
  isLockScreen = true;
  pauseIfPlaying(__func__);
}

void ScreenMonitor::tocurrentUserMothed() {
  if (!isLockScreen) logIfPaused(__func__);
}

void ScreenMonitor::screensaverStop() {
  if (!isLockScreen) logIfPaused(__func__);
}

void ScreenMonitor::screenIsUnLocked() {
  // Cleared before logging; unlike the other return handlers, this one logs without checking the
  // flag.
  isLockScreen = false;
  logIfPaused(__func__);
}

void ScreenMonitor::screenSleepMethod() { pauseIfPlaying(__func__); }

void ScreenMonitor::screenWakeMethod() {
  if (!isLockScreen) logIfPaused(__func__);
}

void ScreenMonitor::sleepMethod() {
  // Before the first open there is no play state to read the engine through.
  if (!mainContorller || !PlaybackController::isPlayingState(engineState())) return;
  mainContorller->pauseEngineOnly();
  Common::log(QStringLiteral("sleepMethod"));
}

void ScreenMonitor::wakeMothed() {
  if (!isLockScreen) logIfPaused(__func__);
}

void ScreenMonitor::prepareForSleep(bool start) {
  // logind sends true before the machine sleeps and false once it is back.
  if (start) {
    sleepMethod();
  } else {
    wakeMothed();
  }
}

void ScreenMonitor::screenSaverActiveChanged(bool active) {
  if (active) {
    screensaverStart();
  } else {
    screensaverStop();
  }
}

void ScreenMonitor::prepareForShutdown(bool start) {
  // The same signal with false says a shutdown was called off.
  if (start) poweroffMothed();
}

void ScreenMonitor::sessionPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                             const QStringList&) {
  // PropertiesChanged is shared by all interfaces of the object, so the first argument tells whose
  // properties these are.
  if (interface != kLogindSession) return;
  const auto active = changed.constFind(QStringLiteral("Active"));
  // The map holds only what changed. Reading a missing Active as false would pause playback on a
  // mere IdleHint change.
  if (active != changed.constEnd()) {
    if (active->toBool()) {
      tocurrentUserMothed();
    } else {
      tootherUserMothed();
    }
  }
  // Checked independently of Active, since one signal can carry both. The sense is reversed: a
  // true IdleHint pauses, a true Active is a return.
  const auto idle = changed.constFind(QStringLiteral("IdleHint"));
  if (idle != changed.constEnd()) {
    if (idle->toBool()) {
      screenSleepMethod();
    } else {
      screenWakeMethod();
    }
  }
}
