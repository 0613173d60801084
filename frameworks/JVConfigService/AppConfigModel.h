// The player's server-side configuration: the update feed, the casting tags
// and the playback engine's directory-cache settings.
//
// The document is a JSON object with the sections "update", "cast" and
// "user", keys named as the fields. Decoding is forgiving: each section and
// each field is read on its own, and one that is missing, null or of another
// type takes its default, so a bad value costs only itself. Only bytes that
// are not JSON, or a top level that is not an object, fail as a whole.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

struct UpdateConfig {
  // None means the built-in feed.
  std::optional<QString> appcastURL;
  // Carried in the document; nothing reads it.
  bool usingDefaultAppcastXML = true;

  static UpdateConfig fromJson(const QJsonObject& object);
  QJsonObject toJson() const;
  bool operator==(const UpdateConfig&) const = default;
};

struct CastConfig {
  // Tags the casting feature shows for its TV service. One element that is
  // not a text spoils the whole list (it decodes as empty).
  std::optional<QStringList> qjtv_tags = QStringList();

  static CastConfig fromJson(const QJsonObject& object);
  QJsonObject toJson() const;
  bool operator==(const CastConfig&) const = default;
};

struct UserConfig {
  bool playerDoubleIO = false;
  bool playerDirectoryCache = false;
  qint64 dirMaxCacheBytes = 10485760;         // 10 MiB
  qint64 dirCacheTotalSizeBytes = 314572800;  // 300 MiB
  bool dirRetainCacheAfter = true;

  static UserConfig fromJson(const QJsonObject& object);
  QJsonObject toJson() const;
  bool operator==(const UserConfig&) const = default;
};

struct AppConfigModel {
  UpdateConfig update;
  CastConfig cast;
  UserConfig user;

  // The model with every default.
  static const AppConfigModel& global();

  // None when the bytes are not JSON or the top level is not an object.
  static std::optional<AppConfigModel> decode(const QByteArray& json);
  static AppConfigModel fromJson(const QJsonObject& object);
  // Every field; appcastURL and qjtv_tags only when present.
  QJsonObject toJson() const;
  bool operator==(const AppConfigModel&) const = default;
};
