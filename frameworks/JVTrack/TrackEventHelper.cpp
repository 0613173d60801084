#include "JVTrack/TrackEventHelper.h"

#include "platform/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <memory>

#include "platform/SharedInstance.h"

namespace {
jv::SharedInstance<TrackEventHelper>& instance() {
  static jv::SharedInstance<TrackEventHelper> shared([] { return std::make_unique<TrackEventHelper>(); });
  return shared;
}
}  // namespace

TrackEventHelper& TrackEventHelper::shared() { return instance().get(); }
void TrackEventHelper::resetShared() { instance().reset(); }

void TrackEventHelper::prepare(const QVariantMap& settings) {
  std::lock_guard<std::mutex> guard(mutex_);
  settings_ = settings;
  reachable_ = settings.value(QStringLiteral("status")).toBool();
}

QVariantMap TrackEventHelper::preparedSettings() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return settings_;
}

void TrackEventHelper::setEventObserver(Observer observer) {
  std::lock_guard<std::mutex> guard(mutex_);
  observer_ = std::move(observer);
}

void TrackEventHelper::changeNetworkStatus(bool reachable) {
  std::lock_guard<std::mutex> guard(mutex_);
  reachable_ = reachable;
}

bool TrackEventHelper::networkReachable() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return reachable_;
}

QString TrackEventHelper::textOf(const QVariant& value) {
  if (value.typeId() == QMetaType::Bool) return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
  if (value.typeId() == QMetaType::Double) return QString::number(value.toDouble(), 'g', 17);
  if (value.isNull()) return QStringLiteral("<null>");
  return value.toString();
}

bool TrackEventHelper::track(TrackEvent::Name name, const QString& attribution,
                             const std::optional<QVariantMap>& extraData) {
  Observer observer;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    observer = observer_;
  }
  if (observer) {
    std::optional<TextMap> texts;
    if (extraData) {
      texts.emplace();
      for (auto it = extraData->begin(); it != extraData->end(); ++it) (*texts)[it.key()] = textOf(it.value());
    }
    observer(name, attribution, texts);
  }
  Record record{name, attribution, extraData.value_or(QVariantMap())};
  record.extraData.insert(QStringLiteral("is_embedded"), QStringLiteral("1"));
  keep(record);
  return true;
}

bool TrackEventHelper::trackEvent(const QVariantMap& record) {
  const QVariant nameValue = record.value(TrackEvent::kNameKey);
  if (nameValue.typeId() != QMetaType::QString) return false;
  const std::optional<TrackEvent::Name> name = TrackEvent::fromRawValue(nameValue.toString());
  if (!name) return false;
  const QVariant attribution = record.value(TrackEvent::kAttributionKey);
  if (attribution.typeId() != QMetaType::QString) return false;
  std::optional<QVariantMap> extra;
  const QVariant extraValue = record.value(TrackEvent::kExtraDataKey);
  if (extraValue.typeId() == QMetaType::QVariantMap) extra = extraValue.toMap();
  return track(*name, attribution.toString(), extra);
}

std::vector<TrackEventHelper::Record> TrackEventHelper::records() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return records_;
}

void TrackEventHelper::keep(const Record& record) {
  std::lock_guard<std::mutex> guard(mutex_);
  records_.push_back(record);
  const QString folder = settings_.value(QStringLiteral("path")).toString();
  if (folder.isEmpty()) return;
  // The events name what was watched: the user's alone (0600 in a 0700 folder).
  if (!jv::makePrivateFolder(folder)) return;  // statistics never report failure
  QJsonObject line{{TrackEvent::kNameKey, TrackEvent::rawValue(record.name)},
                   {TrackEvent::kAttributionKey, record.attribution},
                   {TrackEvent::kExtraDataKey, QJsonObject::fromVariantMap(record.extraData)}};
  jv::appendToPrivateFile(folder + QStringLiteral("/events.jsonl"),
                          QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
}
