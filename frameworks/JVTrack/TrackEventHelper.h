// The one usage-event tracker of the player.
//
// prepare() tells it the peer id, the version, the statistics folder and
// whether the network is reachable; it then creates the statistics channel
// (TrackEventWrapper), which keeps events in "jivplayer_stat.xml" in that
// folder and sends them to the collection server. Every accepted event is
// handed to the event observer first (with its extra values in text form),
// then gets the extra entry "is_embed" = "1" and goes to the channel.
// Tracking before prepare() returns false.
//
// Calls come from the application's main thread; the observer and the
// settings are guarded so that a read from elsewhere is safe.
#pragma once

#include <QString>
#include <QVariantMap>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "JVTrack/TrackEvent.h"
#include "JVTrack/TrackEventWrapper.h"

class TrackEventHelper {
 public:
  using TextMap = std::map<QString, QString>;
  using Observer = std::function<void(TrackEvent::Name, const QString& attribution,
                                      const std::optional<TextMap>&)>;

  TrackEventHelper();
  static TrackEventHelper& shared();
  // Tests: drops the shared tracker (ending its channel) so that the next
  // shared() makes a new one.
  static void resetShared();

  // "pid", "version" and "path" (texts) and "status" (Boolean); without one
  // of the texts nothing is prepared.
  void prepare(const QVariantMap& settings);
  QVariantMap preparedSettings() const;

  bool track(TrackEvent::Name name, const QString& attribution,
             const std::optional<QVariantMap>& extraData = std::nullopt);
  bool trackEvent(const QVariantMap& record);

  void setEventObserver(Observer observer);
  void changeNetworkStatus(bool reachable);
  bool networkReachable() const;

  TrackEventWrapper& stateTracker() { return *stateTracker_; }

  // The text form of an extra value: texts as they are, Booleans "true" or
  // "false", numbers in their shortest decimal form.
  static QString textOf(const QVariant& value);

 private:
  mutable std::mutex mutex_;
  QVariantMap settings_;
  Observer observer_;
  bool reachable_ = false;
  std::unique_ptr<TrackEventWrapper> stateTracker_;
};
