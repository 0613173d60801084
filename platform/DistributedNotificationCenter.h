// Notifications between processes of the same user: the session bus signal
// Post(s name, s object, s userInfoJson) on the object path
// /com/jivcloud/DistributedNotifications, interface
// com.jivcloud.DistributedNotifications.
//
// post() sends one signal; every process observing the name (and, when the
// observer asked for one, the object) receives it. Observers are called on
// the thread that made the centre (the main thread for defaultCenter()), in
// the order they were added. A user info that is missing or not a JSON
// object arrives as an empty dictionary.
#pragma once

#include <QDBusConnection>
#include <QString>
#include <QVariantMap>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/NotificationCenter.h"

namespace jv {

class DistributedNotificationCenter {
 public:
  using Observer = std::function<void(const Notification&)>;
  using Token = std::uint64_t;  // 0 is never used

  static constexpr const char* kPath = "/com/jivcloud/DistributedNotifications";
  static constexpr const char* kInterface = "com.jivcloud.DistributedNotifications";

  // On the session bus; made on first use.
  static DistributedNotificationCenter& defaultCenter();

  explicit DistributedNotificationCenter(QDBusConnection bus);
  ~DistributedNotificationCenter();
  DistributedNotificationCenter(const DistributedNotificationCenter&) = delete;
  DistributedNotificationCenter& operator=(const DistributedNotificationCenter&) = delete;

  // `object` empty: any object.
  Token addObserver(const QString& name, std::optional<QString> object, Observer observer);
  void removeObserver(Token token);
  // False when the bus refused the signal.
  bool post(const QString& name, const QString& object, const QVariantMap& userInfo = {});

  // Called by the bus receiver; public for it only.
  void deliver(const QString& name, const QString& object, const QString& userInfoJson);

 private:
  struct Entry {
    Token token;
    QString name;
    std::optional<QString> object;
    std::shared_ptr<Observer> observer;
  };
  class Receiver;

  QDBusConnection bus_;
  std::unique_ptr<Receiver> receiver_;
  std::mutex mutex_;
  Token nextToken_ = 1;
  std::vector<Entry> entries_;
};

}  // namespace jv
