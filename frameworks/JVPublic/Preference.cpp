#include "JVPublic/Preference.h"

#include "JVConfigService/AppConfigService.h"
#include "PreferenceSettings.h"

const Preference::Key Preference::Key::appSecretKey{QStringLiteral("appKey")};
const Preference::Key Preference::Key::appcastURL{QStringLiteral("appcastURL")};
const Preference::Key Preference::Key::clientId{QStringLiteral("clientId")};
const Preference::Key Preference::Key::secretKey{QStringLiteral("secretKey")};

jv::DefaultsStore& Preference::ud() { return jv::DefaultsStore::standard(); }

std::optional<QString> Preference::string(const Key& key) { return ud().string(key.rawValue); }

qint64 Preference::integer(const Key& key) { return ud().integer(key.rawValue); }

bool Preference::boolean(const Key& key) { return ud().boolean(key.rawValue); }

std::optional<QJsonArray> Preference::array(const Key& key) { return ud().array(key.rawValue); }

void Preference::set(const QString& value, const Key& key) { ud().set(key.rawValue, value); }

void Preference::set(qint64 value, const Key& key) { ud().set(key.rawValue, value); }

void Preference::set(bool value, const Key& key) { ud().set(key.rawValue, value); }

void Preference::set(const std::optional<QJsonValue>& value, const Key& key) {
  if (value) {
    ud().set(key.rawValue, *value);
  } else {
    ud().remove(key.rawValue);
  }
}

const std::vector<std::pair<Preference::Key, QJsonValue>>& Preference::defaults() {
  static const std::vector<std::pair<Key, QJsonValue>> table{
      {Key::appcastURL, AppConfigService::builtInAppcastURL()},
      {Key::appSecretKey, QStringLiteral(JV_PREF_APP_KEY)},
      {Key::clientId, QStringLiteral(JV_PREF_CLIENT_ID)},
      {Key::secretKey, QStringLiteral(JV_PREF_SECRET_KEY)},
  };
  return table;
}

Pref& Pref::shared() {
  static Pref instance;
  return instance;
}

std::optional<QString> Pref::string(const QString& key) { return Preference::ud().string(key); }

bool Pref::boolean(const QString& key) { return Preference::ud().boolean(key); }

qint64 Pref::integer(const QString& key) { return Preference::ud().integer(key); }

void Pref::registerDefaults() {
  QJsonObject registration;
  for (const auto& [key, value] : Preference::defaults()) registration.insert(key.rawValue, value);
  registration.insert(Preference::Key::appcastURL.rawValue, AppConfigService::appcastURL());
  Preference::ud().registerDefaults(registration);
  Preference::ud().remove(
      QStringLiteral("NSConstraintBasedLayoutVisualizeMutuallyExclusiveConstraints"));
}
