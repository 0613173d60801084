// The in-process notification centre: named notifications with an optional
// object and a user-info dictionary, delivered to every observer of the name.
//
// post() calls the observers synchronously on the posting thread, in the
// order in which they were added; an observer that needs another thread hops
// there itself (see MainQueue). Observers added while a notification is being
// delivered do not receive it; an observer removed during delivery is not
// called after removeObserver() has returned, except by a delivery already
// running on another thread at that moment.
#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace jv {

struct Notification {
  QString name;
  QVariant object;
  QVariantMap userInfo;
};

class NotificationCenter {
 public:
  using Observer = std::function<void(const Notification&)>;
  // Identifies one observer for removeObserver(); 0 is never used.
  using Token = std::uint64_t;

  // The process's default centre.
  static NotificationCenter& defaultCenter();

  NotificationCenter() = default;
  NotificationCenter(const NotificationCenter&) = delete;
  NotificationCenter& operator=(const NotificationCenter&) = delete;

  Token addObserver(const QString& name, Observer observer);
  void removeObserver(Token token);

  void post(const QString& name, const QVariant& object = {}, const QVariantMap& userInfo = {});

 private:
  struct Entry {
    Token token;
    QString name;
    std::shared_ptr<Observer> observer;
  };

  std::mutex mutex_;
  Token nextToken_ = 1;
  std::vector<Entry> entries_;
};

}  // namespace jv
