// Helpers of the engine's Node add-on that need no JavaScript runtime: the
// bracketed log prefix, the guarded runners, the user folders, the identity
// files (".uid", ".peer_id"), the network type and the logger.
//
// Folders: user data is $XDG_DATA_HOME/Zubrek (else ~/.local/share/Zubrek),
// logs $XDG_STATE_HOME/Zubrek (else ~/.local/state/Zubrek); without a home
// folder there is no path. Each is made, with its parents, on first use.
#pragma once

#include <spdlog/spdlog.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace jv::util {

// "[" + name + "] ": the prefix of every log line and error text that
// concerns one routine.
std::string PadWithBrackets(std::string_view name);

// Runs `action`; a failure is logged behind the name's prefix and not
// passed on.
template <typename Action>
void TryCatchLog(std::string_view name, Action&& action) {
  try {
    action();
  } catch (const std::exception& e) {
    SPDLOG_ERROR("{}{}", PadWithBrackets(name), e.what());
  } catch (...) {
    SPDLOG_ERROR("{}unknown error", PadWithBrackets(name));
  }
}

// Runs `action` and gives its value; a failure is logged behind the name's
// prefix and gives `fallback`.
template <typename T, typename Action>
T TryCatchLogDefault(std::string_view name, T fallback, Action&& action) {
  try {
    return action();
  } catch (const std::exception& e) {
    SPDLOG_ERROR("{}{}", PadWithBrackets(name), e.what());
  } catch (...) {
    SPDLOG_ERROR("{}unknown error", PadWithBrackets(name));
  }
  return fallback;
}

// Makes `folder` (and missing parents) with mode 0700 and sets `folder`
// itself to 0700 (throws std::filesystem::filesystem_error on failure).
void MakePrivateFolder(const std::filesystem::path& folder);
// Sets an existing file to 0600; nothing when it is missing.
void MakePrivateFile(const std::filesystem::path& file);

// The folder `relative` below the home folder, made (0700) when missing; none
// without a home folder or when it cannot be made.
std::optional<std::filesystem::path> GetPath(std::string_view relative);
// `base`/Zubrek when the XDG variable `xdgVariable` names an absolute
// folder, else `homeRelative`/Zubrek below the home folder.
std::optional<std::filesystem::path> GetXdgPath(const char* xdgVariable,
                                                std::string_view homeRelative);
std::optional<std::filesystem::path> GetUserDataPath();
std::optional<std::filesystem::path> GetLogsPath();

// The machine id of `machineIdFile` as 8-4-4-4-12; a random UUID (logged)
// when the file holds no 32 hex digits.
std::string GetUUID(const std::filesystem::path& machineIdFile = "/etc/machine-id");
// The first `length` characters of the lowercase hex SHA-256 of `data`.
std::string HashedSHA256(std::string_view data, uint64_t length);
// The installation id: ".uid" of the user data folder when it holds 32
// characters, else the first 32 characters of GetUUID(), stored there.
std::string GetUIDWithCache();

// The file's content with every newline removed; none when it cannot be
// opened.
std::optional<std::string> ReadStringFromFile(const std::filesystem::path& path);
// Writes `content` to path + ".tmp" (mode 0600), syncs it and renames it over `path`:
// the target is never left half written, and no ".tmp" stays on failure.
bool WriteStringToFile(const std::filesystem::path& path, std::string_view content);

// Names of the interfaces that are up and running with an IPv4 or IPv6
// address, once per such address.
std::vector<std::string> GetActiveNetworkInterfaces();

bool IsSemanticVersion(std::string_view text);

// Console and rotating-file logger named `fileName`, writing to the logs
// folder; a console logger "console" without one or when the file cannot
// be opened.
void InitLogConfig(std::string_view fileName);

}  // namespace jv::util

namespace jv::corve_node {

// User data folder + "daz", made when missing; none without a user data
// folder. A file-system error while making it is passed on.
std::optional<std::filesystem::path> GetDazConfigPath();
// ".peer_id" of the user data folder when it holds 16 characters, else the
// first 12 hex digits of the uid's SHA-256 + "015v", stored there.
std::string GetPeerIdWithCache();

// The engine's network type: 5 Wi-Fi, 6 Ethernet, 7 other or none active,
// 0 when the interface list `netRoot` (the kernel's /sys/class/net) cannot
// be read. Interfaces are taken in index order; the last active one
// decides.
uint32_t DetectNetworkType(const std::filesystem::path& netRoot,
                           const std::vector<std::string>& activeNames);
uint32_t DetectNetworkType();

}  // namespace jv::corve_node
