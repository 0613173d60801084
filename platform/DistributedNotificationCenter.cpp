/*
 * Sends and receives notifications as one D-Bus signal with three text arguments. post() turns the
 * user info into JSON and hands the signal to the bus without calling the observers here. An
 * incoming signal reaches Receiver::onPost(), which passes it to deliver(), and that calls the
 * matching observers. mutex_ guards entries_ and nextToken_, but is not held while observers run.
 */
#include "platform/DistributedNotificationCenter.h"

#include <QDBusMessage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>

namespace jv {

// QtDBus delivers signals to the slots of a QObject, which the centre itself is not. center_ can
// be a plain pointer because the centre owns its receiver.
class DistributedNotificationCenter::Receiver : public QObject {
  Q_OBJECT
 public:
  explicit Receiver(DistributedNotificationCenter* center) : center_(center) {}
 public slots:
  void onPost(const QString& name, const QString& object, const QString& userInfoJson) {
    center_->deliver(name, object, userInfoJson);
  }

 private:
  DistributedNotificationCenter* center_;
};

DistributedNotificationCenter& DistributedNotificationCenter::defaultCenter() {
  // Lives for the whole process: observers held by other process-wide
  // objects are removed from it while static objects are destroyed.
  static auto* center = new DistributedNotificationCenter(QDBusConnection::sessionBus());
  return *center;
}

DistributedNotificationCenter::DistributedNotificationCenter(QDBusConnection bus)
    : bus_(std::move(bus)), receiver_(std::make_unique<Receiver>(this)) {
  // The empty service name accepts the signal from any sender. The slot's three QString parameters
  // have to match the signal's arguments.
  bus_.connect(QString(), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
               QStringLiteral("Post"), receiver_.get(), SLOT(onPost(QString, QString, QString)));
}

DistributedNotificationCenter::~DistributedNotificationCenter() {
  // Runs while receiver_ still exists, and repeats the arguments of connect() because they
  // identify the subscription to drop.
  bus_.disconnect(QString(), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                  QStringLiteral("Post"), receiver_.get(), SLOT(onPost(QString, QString, QString)));
}

DistributedNotificationCenter::Token DistributedNotificationCenter::addObserver(
    const QString& name, std::optional<QString> object, Observer observer) {
  std::lock_guard<std::mutex> guard(mutex_);
  const Token token = nextToken_++;
  entries_.push_back(
      {token, name, std::move(object), std::make_shared<Observer>(std::move(observer))});
  return token;
}

void DistributedNotificationCenter::removeObserver(Token token) {
  std::lock_guard<std::mutex> guard(mutex_);
  std::erase_if(entries_, [token](const Entry& e) { return e.token == token; });
}

bool DistributedNotificationCenter::post(const QString& name, const QString& object,
                                         const QVariantMap& userInfo) {
  QDBusMessage signal = QDBusMessage::createSignal(
      QString::fromLatin1(kPath), QString::fromLatin1(kInterface), QStringLiteral("Post"));
  const QByteArray json =
      QJsonDocument(QJsonObject::fromVariantMap(userInfo)).toJson(QJsonDocument::Compact);
  signal << name << object << QString::fromUtf8(json);
  return bus_.send(signal);
}

void DistributedNotificationCenter::deliver(const QString& name, const QString& object,
                                            const QString& userInfoJson) {
  std::vector<std::shared_ptr<Observer>> matching;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    for (const Entry& e : entries_) {
      // An entry without an object takes any. A post of "a.started" for "svc" matches entries of
      // that name with no object or with "svc", but not one with "other".
      if (e.name == name && (!e.object || *e.object == object)) matching.push_back(e.observer);
    }
  }
  if (matching.empty()) return;
  const QJsonDocument document = QJsonDocument::fromJson(userInfoJson.toUtf8());
  Notification notification{name, object,
                            document.isObject() ? document.object().toVariantMap() : QVariantMap()};
  // The lock is released by now, so an observer may add or remove observers without a deadlock.
  // The shared pointers keep each function alive if its entry is removed meanwhile; it is still
  // called in this round.
  for (const auto& observer : matching) (*observer)(notification);
}

}  // namespace jv

#include "DistributedNotificationCenter.moc"
