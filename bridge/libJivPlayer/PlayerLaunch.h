// Starting the player with a launch URL.
//
// "playCloudFile" and "playLocalFile" never travel over the channel: they
// become jivplayer://<service>?<query> and the player is started with that
// URL as its last argument (posix_spawn of a fixed path, no shell,
// detached, reaped by a thread). A player that already runs gets the URL
// from that second start, which hands it over and exits.
//
// The player executable lies below the host application's folder at
// resources/app.asar.unpacked/dist/player/JivPlayer; the variable
// JIVPLAYER_EXECUTABLE names another one (tests). An add-on loaded from the
// build tree, with no host application around it, starts the player of
// the same build.
#pragma once

#include <json/json.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace jv::bridge {

struct LocalPlayAction {
  std::string fileKind;
  std::vector<std::string> requiredKeys;
};

// "playCloudFile" → cloud, needs "fileId"; "playLocalFile" → local, needs "path".
const std::map<std::string, LocalPlayAction>& launchRegistry();

inline constexpr const char* kHostServiceName = "com.jivcloud.zubrek.mac.xpcservice";
inline constexpr const char* kPlayerServiceName = "com.jivcloud.jivplayer.mac";
inline constexpr const char* kExecutableVariable = "JIVPLAYER_EXECUTABLE";

// The text a query carries for one JSON value: none for null and empty text,
// "true"/"false", a number's decimal text, compact JSON for arrays and objects.
std::optional<std::string> queryStringValue(const Json::Value& value);
// Every entry with a value, percent-encoded (a space is %20, never "+");
// none when no item results.
std::optional<std::string> toQueryString(const Json::Value& params);
std::string percentEncodeQueryComponent(const std::string& text);

// The host application's folder: the outermost folder on the running
// executable's path that holds an Info.plist, else the executable's folder.
// Found once.
const std::string& hostAppPath();
std::string playerExecutablePath();
// The player holds its lock in the runtime folder.
bool isPlayerRunning();

enum class LaunchOutcome { ok, paramsInvalid, spawnFailed };
// Checks the required keys, builds the query with the action's file kind
// and starts the player with the URL. Does not wait for the player.
LaunchOutcome launchPlayer(const std::string& action, const Json::Value& params);

}  // namespace jv::bridge
