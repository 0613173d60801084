/*
 * Reads the app configuration from JSON and writes it back under the same keys. decode() refuses
 * only bytes that do not parse or whose root is not an object; below the root, a missing or
 * wrongly typed value takes a default, so one bad key leaves the others intact. Each section
 * converts itself, and the model only hands out and collects the section objects.
 */
#include "JVConfigService/AppConfigModel.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// Only true and false count: 1 or "true" takes the fallback.
bool boolOr(const QJsonObject& object, const char* key, bool fallback) {
  QJsonValue value = object.value(key);
  return value.isBool() ? value.toBool() : fallback;
}

// Whole numbers only: 1.5 or a number beyond 64 bits takes the fallback.
qint64 integerOr(const QJsonObject& object, const char* key, qint64 fallback) {
  QJsonValue value = object.value(key);
  if (!value.isDouble()) return fallback;
  // toInteger returns its argument for anything that is not a whole qint64,
  // so two different arguments tell a real value from a refusal.
  qint64 first = value.toInteger(0);
  // 1.5 gives 0 and then 1, so the fallback is used; a real 0 gives 0 twice and is kept.
  return first == value.toInteger(1) ? first : fallback;
}

QJsonObject sectionOf(const QJsonObject& document, const char* key) {
  return document.value(key).toObject();  // not an object: empty, so all defaults
}

}  // namespace

UpdateConfig UpdateConfig::fromJson(const QJsonObject& object) {
  UpdateConfig config;
  // A missing or non-string URL leaves the field as constructed, and toJson() writes it only when
  // set.
  if (QJsonValue url = object.value("appcastURL"); url.isString())
    config.appcastURL = url.toString();
  // A missing key reads as true, whatever value the struct starts with.
  config.usingDefaultAppcastXML = boolOr(object, "usingDefaultAppcastXML", true);
  return config;
}

QJsonObject UpdateConfig::toJson() const {
  QJsonObject object{{"usingDefaultAppcastXML", usingDefaultAppcastXML}};
  if (appcastURL) object.insert("appcastURL", *appcastURL);
  return object;
}

CastConfig CastConfig::fromJson(const QJsonObject& object) {
  CastConfig config;
  const QJsonValue tags = object.value("qjtv_tags");
  if (!tags.isArray()) return config;
  QStringList list;
  for (const QJsonValue& tag : tags.toArray()) {
    // One tag that is not a string drops the whole list: ["a", 1] does not become just "a".
    if (!tag.isString()) return config;
    list << tag.toString();
  }
  // An empty array still counts as a list, so toJson() writes it back as [] instead of leaving the
  // key out.
  config.qjtv_tags = list;
  return config;
}

QJsonObject CastConfig::toJson() const {
  QJsonObject object;
  if (qjtv_tags) object.insert("qjtv_tags", QJsonArray::fromStringList(*qjtv_tags));
  return object;
}

UserConfig UserConfig::fromJson(const QJsonObject& object) {
  UserConfig config;
  // The fallbacks are read from the fresh config, so these defaults stay defined in one place, the
  // struct.
  config.playerDoubleIO = boolOr(object, "playerDoubleIO", config.playerDoubleIO);
  config.playerDirectoryCache = boolOr(object, "playerDirectoryCache", config.playerDirectoryCache);
  config.dirMaxCacheBytes = integerOr(object, "dirMaxCacheBytes", config.dirMaxCacheBytes);
  config.dirCacheTotalSizeBytes =
      integerOr(object, "dirCacheTotalSizeBytes", config.dirCacheTotalSizeBytes);
  config.dirRetainCacheAfter = boolOr(object, "dirRetainCacheAfter", config.dirRetainCacheAfter);
  return config;
}

QJsonObject UserConfig::toJson() const {
  return {{"playerDoubleIO", playerDoubleIO},
          {"playerDirectoryCache", playerDirectoryCache},
          {"dirMaxCacheBytes", dirMaxCacheBytes},
          {"dirCacheTotalSizeBytes", dirCacheTotalSizeBytes},
          {"dirRetainCacheAfter", dirRetainCacheAfter}};
}

const AppConfigModel& AppConfigModel::global() {
  // Built on the first call and shared from then on; C++ makes that initialisation thread-safe.
  static const AppConfigModel defaults;
  return defaults;
}

std::optional<AppConfigModel> AppConfigModel::decode(const QByteArray& json) {
  QJsonParseError error{};
  QJsonDocument document = QJsonDocument::fromJson(json, &error);
  // An array at the root parses without error but is refused too.
  if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
  return fromJson(document.object());
}

AppConfigModel AppConfigModel::fromJson(const QJsonObject& object) {
  // Initialises the members by position, so the order here must follow their declaration.
  return {UpdateConfig::fromJson(sectionOf(object, "update")),
          CastConfig::fromJson(sectionOf(object, "cast")),
          UserConfig::fromJson(sectionOf(object, "user"))};
}

QJsonObject AppConfigModel::toJson() const {
  return {{"update", update.toJson()}, {"cast", cast.toJson()}, {"user", user.toJson()}};
}
