// A thin layer over the statistics kit's qj_stat_ functions: it creates the
// player's one statistics channel, turns an event's extra values into the
// kit's "key=value,..." text and decides when to ask for an immediate
// upload: at preparation and on every change to reachable, and on the 1st,
// 6th, 11th ... event, each only while the network is reachable.
//
// No lock: calls come from one thread at a time (the application's main
// thread). The kit stores and sends on its own worker thread.
#pragma once

#include <QString>
#include <QVariantMap>
#include <cstdint>
#include <optional>

class TrackEventWrapper {
 public:
  // Seconds between the kit's periodic reports.
  static constexpr uint32_t kReportTimeInterval = 120;

  TrackEventWrapper(const QString& appKey, const QString& appName, const QString& productKey,
                    const QString& productName);
  // Ends the channel, saving its store and sequence id.
  ~TrackEventWrapper();
  TrackEventWrapper(const TrackEventWrapper&) = delete;
  TrackEventWrapper& operator=(const TrackEventWrapper&) = delete;

  // Creates the channel with its files in configPath (made when missing).
  bool prepareState(const QString& peerId, const QString& clientVersion, const QString& configPath,
                    bool reachable);
  // False before a channel exists (nothing counted) or when the kit refused
  // the event (counted).
  bool trackEvent(const QString& key, const QString& attribution,
                  const std::optional<QVariantMap>& extraData);
  void uploadImmediately();
  void changeNetworkStatus(bool reachable);

  // "2.1" for a four-part "2.1.0.15", "x.x.x" for any other version.
  static QString serviceVersion(const QString& clientVersion);
  // "k1=v1,k2=v2" in the dictionary's order; numbers in decimal.
  static QString extraText(const QVariantMap& extra);
  // The channel's configuration document.
  static QByteArray configDocument();

  const QString& appKey() const { return appKey_; }
  const QString& appName() const { return appName_; }
  const QString& productKey() const { return productKey_; }
  const QString& productName() const { return productName_; }
  uint64_t handle() const { return qjstatKey_; }
  uint64_t trackCount() const { return trackCount_; }

 private:
  uint64_t qjstatKey_ = 0;
  bool initialSucceed_ = false;
  uint32_t reportTimeInterval_ = kReportTimeInterval;
  bool isReachable_ = false;
  uint64_t trackCount_ = 0;
  QString appKey_, appName_, productKey_, productName_;
};
