// The one usage-event tracker of the player.
//
// prepare() tells it the peer id, the version, the statistics folder and
// whether the network is reachable. Every accepted event is handed to the
// event observer first (with its extra values in text form), then gets the
// extra entry "is_embedded" = "1" and is kept: in memory (records()) and,
// once a statistics folder is known, appended as one JSON line to
// "<path>/events.jsonl". Nothing is uploaded. A record is kept only when its
// name is one of the three accepted names and its attribution is text.
//
// Tracking never blocks on the network and never reports failure beyond the
// returned Boolean. All members may be called from any thread.
#pragma once

#include <QString>
#include <QVariantMap>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "JVTrack/TrackEvent.h"

class TrackEventHelper {
 public:
  using TextMap = std::map<QString, QString>;
  using Observer =
      std::function<void(TrackEvent::Name, const QString& attribution, const std::optional<TextMap>&)>;

  struct Record {
    TrackEvent::Name name;
    QString attribution;
    QVariantMap extraData;  // "is_embedded" included
  };

  static TrackEventHelper& shared();
  // Tests: drops the shared tracker so that the next shared() makes a new one.
  static void resetShared();

  void prepare(const QVariantMap& settings);
  QVariantMap preparedSettings() const;

  bool track(TrackEvent::Name name, const QString& attribution,
             const std::optional<QVariantMap>& extraData = std::nullopt);
  bool trackEvent(const QVariantMap& record);

  void setEventObserver(Observer observer);
  void changeNetworkStatus(bool reachable);
  bool networkReachable() const;

  std::vector<Record> records() const;

  // The text form of an extra value: texts as they are, Booleans "true" or
  // "false", numbers in their shortest decimal form.
  static QString textOf(const QVariant& value);

 private:
  void keep(const Record& record);

  mutable std::mutex mutex_;
  QVariantMap settings_;
  Observer observer_;
  bool reachable_ = false;
  std::vector<Record> records_;
};
