// Typed access to the user defaults under the player's named keys, and the
// registration of their built-in defaults (Pref::shared().registerDefaults(),
// once at each launch).
//
// Registered defaults live in memory only: they apply where the user's own
// domain holds nothing and are never written to the defaults file. Values
// set here persist in the user's domain; setting none removes the key, after
// which the registered default shows through again. The credentials among
// the defaults ("appKey", "clientId", "secretKey") come from build settings
// and are never logged.
#pragma once

#include <QJsonArray>
#include <QJsonValue>
#include <QHashFunctions>
#include <QString>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "platform/DefaultsStore.h"

class Preference {
 public:
  struct Key {
    QString rawValue;

    explicit Key(QString rawValue) : rawValue(std::move(rawValue)) {}
    bool operator==(const Key& other) const { return rawValue == other.rawValue; }
    QString debugDescription() const { return rawValue; }

    static const Key appSecretKey;  // "appKey"
    static const Key appcastURL;    // "appcastURL"
    static const Key clientId;      // "clientId"
    static const Key secretKey;     // "secretKey"
  };

  // The standard user-defaults store.
  static jv::DefaultsStore& ud();

  // None when absent (numbers and booleans read as their text).
  static std::optional<QString> string(const Key& key);
  // 0 when absent.
  static qint64 integer(const Key& key);
  // False when absent. (`bool` is a reserved word, hence the name.)
  static bool boolean(const Key& key);
  // None when absent or not an array.
  static std::optional<QJsonArray> array(const Key& key);

  static void set(const QString& value, const Key& key);
  static void set(const char* value, const Key& key) { set(QString::fromUtf8(value), key); }
  static void set(qint64 value, const Key& key);
  static void set(int value, const Key& key) { set(qint64{value}, key); }
  static void set(bool value, const Key& key);
  // None (or a null value) removes the key from the user's domain.
  static void set(const std::optional<QJsonValue>& value, const Key& key);

 private:
  friend class Pref;
  // The built-in defaults, in order: appcastURL, appKey, clientId, secretKey.
  static const std::vector<std::pair<Key, QJsonValue>>& defaults();
};

inline size_t qHash(const Preference::Key& key, size_t seed = 0) noexcept {
  return qHash(key.rawValue, seed);
}

template <>
struct std::hash<Preference::Key> {
  size_t operator()(const Preference::Key& key) const noexcept {
    return std::hash<QString>()(key.rawValue);
  }
};

// The same lookups keyed by plain text, and the registration of defaults.
class Pref {
 public:
  static Pref& shared();

  virtual ~Pref() = default;
  virtual std::optional<QString> string(const QString& key);
  virtual bool boolean(const QString& key);
  virtual qint64 integer(const QString& key);
  // Registers the built-in defaults, with "appcastURL" taken from the
  // configuration service at this moment, and removes any stored
  // "NSConstraintBasedLayoutVisualizeMutuallyExclusiveConstraints".
  virtual void registerDefaults();
};
