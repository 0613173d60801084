// Cross-process notifications as the main window receives them: a name,
// the sender's object text and a user-info dictionary (absent when the
// sender gave none).
//
// On Linux they are the D-Bus signal Post(s name, s object, s userInfoJson)
// at /com/jivcloud/DistributedNotifications, interface
// com.jivcloud.DistributedNotifications, on the session bus; an empty or
// non-object userInfoJson means no user info. This is the receiving half
// only, until the shared distributed notification centre takes its place.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>
#include <vector>

struct DistributedNotification {
  QString name;
  QString object;
  std::optional<QVariantMap> userInfo;
};

class DistributedNotificationObserver : public QObject {
  Q_OBJECT

 public:
  using Handler = std::function<void(const DistributedNotification&)>;
  // Observes `name` from sender `object` on `bus`.
  DistributedNotificationObserver(QDBusConnection bus, QString name, QString object, Handler handler,
                                  QObject* parent = nullptr);
  bool isConnected() const { return connected_; }

  static constexpr const char* kPath = "/com/jivcloud/DistributedNotifications";
  static constexpr const char* kInterface = "com.jivcloud.DistributedNotifications";

 private slots:
  void onPost(const QString& name, const QString& object, const QString& userInfoJson);

 private:
  QString name_;
  QString object_;
  Handler handler_;
  bool connected_ = false;
};
