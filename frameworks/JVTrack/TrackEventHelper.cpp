/*
 * Passes usage events from the player to the observer and to a TrackEventWrapper, which owns the
 * statistics channel. A record enters through trackEvent(), is checked and unpacked there and goes
 * on to track(); callers with typed values use track() directly. The mutex covers the settings,
 * the observer and the reachable flag, and is released before the wrapper or the observer is
 * called.
 */
#include "JVTrack/TrackEventHelper.h"

#include <charconv>
#include <memory>

#include "TrackSettings.h"
#include "platform/SharedInstance.h"

namespace {
jv::SharedInstance<TrackEventHelper>& instance() {
  static jv::SharedInstance<TrackEventHelper> shared(
      [] { return std::make_unique<TrackEventHelper>(); });
  return shared;
}
}  // namespace

TrackEventHelper& TrackEventHelper::shared() { return instance().get(); }
void TrackEventHelper::resetShared() { instance().reset(); }

// The wrapper exists from here on, so stateTracker_ is not null even before prepare(); the channel
// itself is opened only by prepareState().
TrackEventHelper::TrackEventHelper()
    : stateTracker_(std::make_unique<TrackEventWrapper>(
          QStringLiteral(JV_STAT_APP_KEY), QStringLiteral("revari"),
          QStringLiteral(JV_STAT_APP_KEY), QStringLiteral("revari"))) {}

void TrackEventHelper::prepare(const QVariantMap& settings) {
  const QVariant pid = settings.value(QStringLiteral("pid"));
  const QVariant version = settings.value(QStringLiteral("version"));
  const QVariant path = settings.value(QStringLiteral("path"));
  const QVariant status = settings.value(QStringLiteral("status"));
  // A missing key gives an invalid QVariant, whose type is not QString either, so absent and
  // wrongly typed texts both end here and leave earlier settings and the channel as they were.
  for (const QVariant* text : {&pid, &version, &path}) {
    if (text->typeId() != QMetaType::QString) return;
  }
  const bool reachable = status.typeId() == QMetaType::Bool && status.toBool();
  {
    std::lock_guard<std::mutex> guard(mutex_);
    settings_ = settings;
    if (reachable) reachable_ = true;
  }
  stateTracker_->prepareState(pid.toString(), version.toString(), path.toString(), reachable);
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
  {
    std::lock_guard<std::mutex> guard(mutex_);
    reachable_ = reachable;
  }
  stateTracker_->changeNetworkStatus(reachable);
}

bool TrackEventHelper::networkReachable() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return reachable_;
}

QString TrackEventHelper::textOf(const QVariant& value) {
  if (value.typeId() == QMetaType::Bool)
    return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
  // The shortest text that reads back as the same number (0.1, not
  // 0.10000000000000001); a float by its own precision.
  if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
    // Room enough for the shortest form of a double, at most 24 characters such as
    // -1.7976931348623157e+308. to_chars writes no terminating zero, so the length is taken from
    // r.ptr below.
    char text[64];
    const std::to_chars_result r =
        value.typeId() == QMetaType::Float
            ? std::to_chars(text, text + sizeof text, value.value<float>())
            : std::to_chars(text, text + sizeof text, value.toDouble());
    return QString::fromLatin1(text, static_cast<int>(r.ptr - text));
  }
  if (value.isNull()) return QStringLiteral("<null>");
  return value.toString();
}

bool TrackEventHelper::track(TrackEvent::Name name, const QString& attribution,
                             const std::optional<QVariantMap>& extraData) {
  // Copied under the lock and called after it is released: the mutex is not recursive, so an
  // observer that calls setEventObserver() or networkReachable() would otherwise block itself.
  Observer observer;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    observer = observer_;
  }
  if (observer) {
    std::optional<TextMap> texts;
    if (extraData) {
      texts.emplace();
      for (auto it = extraData->begin(); it != extraData->end(); ++it)
        (*texts)[it.key()] = textOf(it.value());
    }
    observer(name, attribution, texts);
  }
  // Works on a copy made after the observer has run, so the observer is not given the added entry;
  // insert() replaces a value the caller gave under that key.
  QVariantMap extra = extraData.value_or(QVariantMap());
  extra.insert(QStringLiteral("is_embed"), QStringLiteral("1"));
  return stateTracker_->trackEvent(TrackEvent::rawValue(name), attribution, extra);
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
  // Extra data of another type is dropped and the event is still tracked; only a bad name or
  // attribution rejects the record here.
  if (extraValue.typeId() == QMetaType::QVariantMap) extra = extraValue.toMap();
  return track(*name, attribution.toString(), extra);
}
