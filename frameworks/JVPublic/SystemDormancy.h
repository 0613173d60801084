// Keeps the display awake while the player plays.
//
// The player asks with enablePowerSave(false) when playback starts or resumes
// and gives the display back with enablePowerSave(true) when it pauses or
// ends. At most one request is held however often it is asked for, so one
// enablePowerSave(true) always lets the display sleep again.
//
// The request is an inhibit of the desktop's screen saver
// (org.freedesktop.ScreenSaver on the session bus): it stops the display from
// blanking or sleeping for idleness, and the desktop drops it by itself when
// the player's bus connection closes, so it never outlives the process. The
// bus call sits behind DisplaySleepInhibitor; SystemDormancy holds only the
// decision of when to ask and what to give back.
//
// Nothing here locks: callers keep to one thread (the player's main thread).
#pragma once

#include <QDBusConnection>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

// The desktop service that can keep the display from sleeping.
class DisplaySleepInhibitor {
 public:
  virtual ~DisplaySleepInhibitor() = default;
  // Asks that the display not sleep while the user is idle. The cookie that
  // names the request; none when no service took it.
  virtual std::optional<uint32_t> inhibit(const QString& applicationName,
                                          const QString& reason) = 0;
  // Ends the request `cookie` names. A failure is not reported: the service
  // ends the request anyway when the connection closes.
  virtual void uninhibit(uint32_t cookie) = 0;
};

// DisplaySleepInhibitor over org.freedesktop.ScreenSaver. Each call blocks the
// calling thread for at most `timeoutMs`, so a hung service cannot freeze the
// player for long.
class ScreenSaverInhibitor : public DisplaySleepInhibitor {
 public:
  static inline const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
  static inline const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");
  static inline const QString kInterface = QStringLiteral("org.freedesktop.ScreenSaver");

  explicit ScreenSaverInhibitor(QDBusConnection bus = QDBusConnection::sessionBus(),
                                int timeoutMs = 3000);

  std::optional<uint32_t> inhibit(const QString& applicationName, const QString& reason) override;
  void uninhibit(uint32_t cookie) override;

 private:
  QDBusConnection bus_;
  int timeoutMs_;
};

class SystemDormancy {
 public:
  // The name the request carries, shown by the desktop as its reason.
  static inline const QString kAssertionName = QStringLiteral("DOVevudiVurarOzavIdavevova");

  // The shared instance, on the session bus; created on first use.
  static SystemDormancy& shard();
  // Tests: replaces the shared instance (releasing what the old one held),
  // or with nullptr drops it so that the next shard() builds a fresh one.
  static void resetShard(std::unique_ptr<SystemDormancy> replacement = nullptr);

  explicit SystemDormancy(std::unique_ptr<DisplaySleepInhibitor> inhibitor);
  // Releases a request still held.
  ~SystemDormancy();
  SystemDormancy(const SystemDormancy&) = delete;
  SystemDormancy& operator=(const SystemDormancy&) = delete;

  // false: keep the display awake; asks only when nothing is held yet, and
  // logs "enablePowerSave error" (general logger, error level) when the
  // request is not taken, leaving nothing held so that the next call asks
  // again. true: release what is held; nothing happens when nothing is.
  void enablePowerSave(bool flag);

  // True while a request is held.
  bool keepsDisplayAwake() const { return sleepHander_.has_value(); }
  // The cookie of the held request, 0 when none.
  uint32_t sleepHander() const { return sleepHander_.value_or(0); }

 private:
  std::unique_ptr<DisplaySleepInhibitor> inhibitor_;
  // Held apart from its value: a screen saver may hand out 0 as a cookie.
  std::optional<uint32_t> sleepHander_;
};
