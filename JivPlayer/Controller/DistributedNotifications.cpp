/*
 * Subscribes to a D-Bus signal on construction, then passes matching posts, their JSON decoded,
 * straight to the handler within the slot call.
 */
#include "Controller/DistributedNotifications.h"

#include <QJsonDocument>
#include <QJsonObject>

DistributedNotificationObserver::DistributedNotificationObserver(QDBusConnection bus, QString name, QString object,
                                                                 Handler handler, QObject* parent)
    : QObject(parent), name_(std::move(name)), object_(std::move(object)), handler_(std::move(handler)) {
  // The empty service name accepts the signal from any sender on the bus; the slot's three strings
  // must match the signal's arguments.
  connected_ = bus.connect(QString(), QLatin1String(kPath), QLatin1String(kInterface), QStringLiteral("Post"), this,
                           SLOT(onPost(QString, QString, QString)));
}

void DistributedNotificationObserver::onPost(const QString& name, const QString& object, const QString& userInfoJson) {
  // The subscription does not select by name or object, so other observers' posts arrive here too.
  if (name != name_ || object != object_) return;
  DistributedNotification n{name, object, std::nullopt};
  const QJsonDocument doc = QJsonDocument::fromJson(userInfoJson.toUtf8());
  // Malformed text leaves userInfo absent, while "{}" yields a present but empty map.
  if (doc.isObject()) n.userInfo = doc.object().toVariantMap();
  handler_(n);
}
