// Who is signed in to the host, what the host is, the host's global links,
// and what the player is. The first three only come from the host (decode);
// PlayerAppInfo goes to the host (encode) and decodes with the same keys.
#pragma once

#include <optional>
#include <string>

#include "bridge/Drivespan/RecordCoding.h"

namespace jv::bridge {

struct DriveUserInfo {
  std::optional<std::string> userId, userName, pictureUrl, email, phone;
  std::optional<bool> emailVerified, isVip;

  static std::optional<DriveUserInfo> decode(const Json::Value& object, std::string* error);
  bool operator==(const DriveUserInfo&) const = default;
};

struct DriveAppInfo {
  std::optional<std::string> user_id, version, version_build, device_id, client_id, language_system,
      language_app, channel, app_type, os, idfa, country, theme;

  static std::optional<DriveAppInfo> decode(const Json::Value& object, std::string* error);
  bool operator==(const DriveAppInfo&) const = default;
};

struct DriveGlobalConfig {
  std::optional<std::string> user_agreement, privacy_policy, user_help, feedback_url;

  static std::optional<DriveGlobalConfig> decode(const Json::Value& object, std::string* error);
  bool operator==(const DriveGlobalConfig&) const = default;
};

struct PlayerAppInfo {
  std::optional<std::string> version, version_build, client_id, language_system, language_app,
      theme;

  PlayerAppInfo() = default;
  PlayerAppInfo(std::optional<std::string> version, std::optional<std::string> versionBuild,
                std::optional<std::string> clientId, std::optional<std::string> languageSystem,
                std::optional<std::string> languageApp, std::optional<std::string> theme);

  static std::optional<PlayerAppInfo> decode(const Json::Value& object, std::string* error);
  Json::Value encode() const;
  bool operator==(const PlayerAppInfo&) const = default;
};

}  // namespace jv::bridge
