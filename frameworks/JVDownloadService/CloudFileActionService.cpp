#include "JVDownloadService/CloudFileActionService.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "JVLogger/GlobalLoggers.h"
#include "platform/SharedInstance.h"

namespace {

jv::SharedInstance<CloudFileActionService>& instance() {
  static jv::SharedInstance<CloudFileActionService> shared([] {
    return std::make_unique<CloudFileActionService>(
        jv::DistributedNotificationCenter::defaultCenter());
  });
  return shared;
}

void logTrace(const QString& message) {
  if (logger().logLevel() > Logger::Level::trace) return;
  logger().handler().log(Logger::Level::trace, message, nullptr,
                         QStringLiteral("JVDownloadService"), QStringLiteral(__FILE__),
                         QStringLiteral("responseGetFileInfo(_:)"), __LINE__);
}

// An optional text: absent or null gives none; any other kind fails.
bool optionalText(const QJsonObject& o, const char* key, std::optional<QString>& out) {
  const QJsonValue v = o.value(QLatin1String(key));
  if (v.isUndefined() || v.isNull()) return true;
  if (!v.isString()) return false;
  out = v.toString();
  return true;
}

bool requiredText(const QJsonObject& o, const char* key, QString& out) {
  const QJsonValue v = o.value(QLatin1String(key));
  if (!v.isString()) return false;
  out = v.toString();
  return true;
}

}  // namespace

CloudFileActionService& CloudFileActionService::shared() { return instance().get(); }

void CloudFileActionService::setShared(std::unique_ptr<CloudFileActionService> service) {
  instance().reset(std::move(service));
}

CloudFileActionService::CloudFileActionService(jv::DistributedNotificationCenter& center)
    : center_(&center) {
  token_ = center.addObserver(kResponseName, QString(kObserverObject),
                              [this](const jv::Notification& n) { responseGetFileInfo(n); });
}

CloudFileActionService::~CloudFileActionService() {
  if (center_ && token_) center_->removeObserver(token_);
}

void CloudFileActionService::getFileInfo(const QString& fileId, Completion completion) {
  if (!center_) {
    if (completion) completion(GetFileError{QString(kFailed)});
    return;
  }
  responseHandlers_.insert(fileId, std::move(completion));
  center_->post(kRequestName, kObserverObject, {{QStringLiteral("fileId"), fileId}});
}

void CloudFileActionService::responseGetFileInfo(const jv::Notification& notification) {
  const QVariantMap& info = notification.userInfo;
  if (info.isEmpty()) return;
  const QVariant id = info.value(QStringLiteral("fileId"));
  if (id.typeId() != QMetaType::QString) return;
  const QString fileId = id.toString();
  // The answer's links carry tokens: only the file id is written.
  logTrace(QStringLiteral("responseGetFileInfo: ") + fileId);
  const Completion completion = responseHandlers_.take(fileId);
  if (!completion) return;
  const QVariant text = info.value(QStringLiteral("info"));
  std::optional<FileEntity> entity;
  if (text.typeId() == QMetaType::QString) entity = decodeFileEntity(text.toString().toUtf8());
  if (entity)
    completion(*entity);
  else
    completion(GetFileError{QString(kFailed)});
}

std::optional<CloudFileActionService::FileEntity> CloudFileActionService::decodeFileEntity(
    const QByteArray& utf8) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(utf8, &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  const QJsonValue medias = doc.object().value(QLatin1String("medias"));
  FileEntity entity;
  if (medias.isUndefined() || medias.isNull()) return entity;
  if (!medias.isArray()) return std::nullopt;
  QList<Medias> list;
  for (const QJsonValue& m : medias.toArray()) {
    if (!m.isObject()) return std::nullopt;
    const QJsonObject o = m.toObject();
    Medias media;
    if (!optionalText(o, "media_id", media.media_id) ||
        !optionalText(o, "media_name", media.media_name))
      return std::nullopt;
    const QJsonValue link = o.value(QLatin1String("link"));
    if (!link.isUndefined() && !link.isNull()) {
      if (!link.isObject()) return std::nullopt;
      FileLink l;
      if (!requiredText(link.toObject(), "url", l.url) ||
          !requiredText(link.toObject(), "token", l.token))
        return std::nullopt;
      media.link = std::move(l);
    }
    list.push_back(std::move(media));
  }
  entity.medias = std::move(list);
  return entity;
}
