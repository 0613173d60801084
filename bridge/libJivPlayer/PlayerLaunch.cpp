/*
 * Turns a launch action and its JSON parameters into a jivplayer URL and spawns the player with
 * it. launchPlayer() looks the action up in the registry, checks the required keys, builds the
 * query and passes the URL to spawnDetached(). The executable comes from the environment, the
 * host's folder or the build tree, in that order of preference. Success means that the process was
 * started, not that the file was opened.
 */
#include "bridge/libJivPlayer/PlayerLaunch.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cctype>
#include <thread>

#include "bridge/libJivPlayer/NodeLog.h"
#include "bridge/transport/endpoint.h"
#include "bridge/transport/json_text.h"

// Handed to posix_spawn, so the player inherits the host's environment.
extern char** environ;

namespace jv::bridge {

// The player this build makes ("" for none); in a file the build writes.
extern const char* const kBuiltPlayer;

const std::map<std::string, LocalPlayAction>& launchRegistry() {
  static const std::map<std::string, LocalPlayAction> registry = {
      {"playCloudFile", {"cloud", {"fileId"}}},
      {"playLocalFile", {"local", {"path"}}},
  };
  return registry;
}

std::optional<std::string> queryStringValue(const Json::Value& value) {
  switch (value.type()) {
    case Json::nullValue:
      return std::nullopt;
    case Json::stringValue:
      if (value.asString().empty()) return std::nullopt;
      return value.asString();
    case Json::booleanValue:
      return value.asBool() ? "true" : "false";
    case Json::intValue:
      return std::to_string(value.asInt64());
    case Json::uintValue:
      return std::to_string(value.asUInt64());
    // For 1.5, one digit gives "2", which reads back differently; two digits give "1.5" and the
    // loop ends. A value that never compares equal, such as NaN, falls through to the 17-digit
    // text.
    case Json::realValue: {
      char text[64];
      std::snprintf(text, sizeof text, "%.17g", value.asDouble());
      // The shortest text that reads back the same number.
      for (int precision = 1; precision <= 17; ++precision) {
        char shorter[64];
        std::snprintf(shorter, sizeof shorter, "%.*g", precision, value.asDouble());
        if (std::strtod(shorter, nullptr) == value.asDouble()) return std::string(shorter);
      }
      return std::string(text);
    }
    case Json::arrayValue:
    case Json::objectValue:
      return writeJson(value);
  }
  return std::nullopt;
}

std::string percentEncodeQueryComponent(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // Works on bytes, not characters: "é" is C3 A9 in UTF-8 and becomes %C3%A9. The unsigned type
  // matters, since a negative char would be invalid for isalnum and would index hex out of range.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

std::optional<std::string> toQueryString(const Json::Value& params) {
  std::string query;
  // jsoncpp walks an object's members in key order, so the query's order does not depend on how
  // the caller wrote them.
  for (auto it = params.begin(); it != params.end(); ++it) {
    auto text = queryStringValue(*it);
    if (!text) continue;
    // The separator depends on what was written so far, so skipped entries leave no stray '&'.
    if (!query.empty()) query += '&';
    query += percentEncodeQueryComponent(it.name()) + '=' + percentEncodeQueryComponent(*text);
  }
  if (query.empty()) return std::nullopt;
  return query;
}

namespace {

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

std::string executablePath() {
  char buffer[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  // readlink adds no terminator; the length comes from its return value.
  return std::string(buffer, static_cast<std::size_t>(n));
}

}  // namespace

const std::string& hostAppPath() {
  static const std::string path = [] {
    // For /opt/app/bin/node the loop tests /opt, /opt/app and /opt/app/bin. The last round has at
    // == npos, where substr gives the whole folder. The search starts at 1 to step over the
    // leading slash.
    const std::string exe = executablePath();
    const std::string folder = exe.substr(0, exe.rfind('/'));
    // Outermost first: an auxiliary program nested in the host's folder
    // still finds the host.
    for (std::size_t at = folder.find('/', 1);; at = folder.find('/', at + 1)) {
      const std::string prefix = folder.substr(0, at);
      if (exists(prefix + "/Info.plist")) {
        NodeLog::shared().log("⚪️[callNode] get app path = " + prefix + " from = [Info.plist]");
        return prefix;
      }
      if (at == std::string::npos) break;
    }
    NodeLog::shared().log("⚪️[callNode] get app path = " + folder + " from = [executable folder]");
    return folder;
  }();
  return path;
}

std::string playerExecutablePath() {
  // Only an absolute path counts, and it is used without checking that it exists; a wrong one
  // shows up as a failed spawn.
  if (const char* other = std::getenv(kExecutableVariable); other && other[0] == '/') return other;
  const std::string shipped = hostAppPath() + "/resources/app.asar.unpacked/dist/player/JivPlayer";
  // Loaded from the build tree by a node of its own (no host application
  // around it): the player this build made.
  if (!exists(shipped) && kBuiltPlayer[0] == '/' && exists(kBuiltPlayer)) return kBuiltPlayer;
  // Returned even when nothing is there, so the log and the spawn error name the expected place.
  return shipped;
}

bool isPlayerRunning() { return isNameHeld(kPlayerServiceName); }

namespace {

bool spawnDetached(const std::string& program, const std::string& lastArgument) {
  std::vector<std::string> storage = {program, lastArgument};
  // The pointers lead into storage, which must stay unchanged until posix_spawn has returned.
  std::vector<char*> argv = {storage[0].data(), storage[1].data(), nullptr};
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Its own session: the player outlives the host's terminal.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  // The host's own standard streams are closed on exec (node marks them
  // so): the player gets /dev/null for all three instead of closed numbers
  // that its first files and sockets would take over.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t child = -1;
  const int started = ::posix_spawn(&child, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // posix_spawn returns the error number itself, not -1.
  if (started != 0) return false;
  // Someone must wait for the child or it stays a zombie after it exits. The thread takes the pid
  // by value because this function returns at once, and a wait cut short by a signal is repeated.
  std::thread([child] {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

}  // namespace

LaunchOutcome launchPlayer(const std::string& action, const Json::Value& params) {
  const auto found = launchRegistry().find(action);
  // The object check comes before the key lookups, because jsoncpp does not allow looking up a
  // member by name in an array or a scalar.
  if (found == launchRegistry().end() || !params.isObject()) return LaunchOutcome::paramsInvalid;
  const LocalPlayAction& entry = found->second;
  for (const std::string& key : entry.requiredKeys) {
    // On a const value a missing key reads as null, so it fails the text test like a wrong type.
    const Json::Value& v = params[key];
    if (!v.isString() || v.asString().empty()) return LaunchOutcome::paramsInvalid;
  }
  // Works on a copy, and the registry's file kind replaces one sent by the caller. {"path":"/m/a
  // b.mkv"} for playLocalFile gives "fileKind=local&path=/m/a%20b.mkv".
  Json::Value query = params;
  query.removeMember("fileKind");
  query["fileKind"] = entry.fileKind;
  const auto text = toQueryString(query);
  if (!text) return LaunchOutcome::paramsInvalid;
  const std::string url = std::string("jivplayer://") + kHostServiceName + "?" + *text;
  const std::string player = playerExecutablePath();
  // A running player only drops this log line; the spawn happens either way, because the second
  // start is what delivers the URL.
  if (!isPlayerRunning()) NodeLog::shared().log("⚪️[callNode] open app path = [" + player + "]");
  const bool opened = spawnDetached(player, url);
  NodeLog::shared().log("⚪️[callNode] open file url = [" + url + "] success = [" +
                        (opened ? "true" : "false") + "]");
  return opened ? LaunchOutcome::ok : LaunchOutcome::spawnFailed;
}

}  // namespace jv::bridge
