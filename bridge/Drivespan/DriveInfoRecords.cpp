/*
 * Reads the records about the user, the host and the player from JSON, and writes the player's own
 * back. Each decode passes a fresh record through a FieldReader, which ends in the record, or in
 * none with the error text. Every field is optional, so {} decodes to an empty record, but a
 * present value of the wrong type refuses it.
 */
#include "bridge/Drivespan/DriveInfoRecords.h"

namespace jv::bridge {
// The keys are camelCase, and unlisted keys are ignored: a reply with "user_id" decodes, with
// userId left unset.
std::optional<DriveUserInfo> DriveUserInfo::decode(const Json::Value& object, std::string* error) {
  DriveUserInfo r;
  FieldReader in(object);
  in.text("userId", r.userId);
  in.text("userName", r.userName);
  in.text("pictureUrl", r.pictureUrl);
  in.text("email", r.email);
  in.text("phone", r.phone);
  // A missing or null flag stays unset, which keeps "not stated" apart from false; the number 1 is
  // refused, not read as true.
  in.flag("emailVerified", r.emailVerified);
  in.flag("isVip", r.isVip);
  return in.result(std::move(r), error);
}

std::optional<DriveAppInfo> DriveAppInfo::decode(const Json::Value& object, std::string* error) {
  DriveAppInfo r;
  FieldReader in(object);
  in.text("user_id", r.user_id);
  in.text("version", r.version);
  in.text("version_build", r.version_build);
  in.text("device_id", r.device_id);
  in.text("client_id", r.client_id);
  in.text("language_system", r.language_system);
  in.text("language_app", r.language_app);
  in.text("channel", r.channel);
  in.text("app_type", r.app_type);
  in.text("os", r.os);
  in.text("idfa", r.idfa);
  in.text("country", r.country);
  in.text("theme", r.theme);
  return in.result(std::move(r), error);
}

std::optional<DriveGlobalConfig> DriveGlobalConfig::decode(const Json::Value& object,
                                                           std::string* error) {
  DriveGlobalConfig r;
  FieldReader in(object);
  in.text("user_agreement", r.user_agreement);
  in.text("privacy_policy", r.privacy_policy);
  in.text("user_help", r.user_help);
  in.text("feedback_url", r.feedback_url);
  return in.result(std::move(r), error);
}

// In each initializer the outer name is the member and the inner one the parameter, taken by value
// and then moved. All six have the same type, so arguments in the wrong order still compile.
PlayerAppInfo::PlayerAppInfo(std::optional<std::string> version,
                             std::optional<std::string> versionBuild,
                             std::optional<std::string> clientId,
                             std::optional<std::string> languageSystem,
                             std::optional<std::string> languageApp,
                             std::optional<std::string> theme)
    : version(std::move(version)),
      version_build(std::move(versionBuild)),
      client_id(std::move(clientId)),
      language_system(std::move(languageSystem)),
      language_app(std::move(languageApp)),
      theme(std::move(theme)) {}

std::optional<PlayerAppInfo> PlayerAppInfo::decode(const Json::Value& object, std::string* error) {
  PlayerAppInfo r;
  FieldReader in(object);
  in.text("version", r.version);
  in.text("version_build", r.version_build);
  in.text("client_id", r.client_id);
  in.text("language_system", r.language_system);
  in.text("language_app", r.language_app);
  in.text("theme", r.theme);
  return in.result(std::move(r), error);
}

// An unset field leaves no key, so an empty record gives {}. The keys must stay those decode
// reads, or a written record no longer reads back equal.
Json::Value PlayerAppInfo::encode() const {
  FieldWriter out;
  out.text("version", version);
  out.text("version_build", version_build);
  out.text("client_id", client_id);
  out.text("language_system", language_system);
  out.text("language_app", language_app);
  out.text("theme", theme);
  return *out.finish();  // text only: always finite
}

}  // namespace jv::bridge
