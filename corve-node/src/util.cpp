#include "util.h"

#include <fcntl.h>
#include <ifaddrs.h>
#include <sys/stat.h>
#include <net/if.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <regex>

namespace fs = std::filesystem;

namespace jv::util {

namespace {
constexpr std::string_view kProductFolder = "Zubrek";

std::string HexOf(const unsigned char* bytes, size_t count) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(count * 2);
  for (size_t i = 0; i < count; ++i) {
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 0xf]);
  }
  return out;
}

std::string RandomUUID() {
  std::random_device device;
  unsigned char bytes[16];
  for (auto& b : bytes) b = static_cast<unsigned char>(device());
  bytes[6] = (bytes[6] & 0x0f) | 0x40;  // version 4
  bytes[8] = (bytes[8] & 0x3f) | 0x80;  // RFC 4122 variant
  std::string hex = HexOf(bytes, sizeof bytes);
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
         hex.substr(16, 4) + "-" + hex.substr(20);
}
}  // namespace

// The add-on's folders hold the task store, identities and logs naming the
// user's files: the user's alone (0700), whatever the umask; one an older
// build made wider is closed again. Missing parents are made 0700 as well.
void MakePrivateFolder(const fs::path& folder) {
  std::vector<fs::path> missing;
  for (fs::path p = folder; !p.empty() && !fs::exists(p); p = p.parent_path()) {
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST)
      throw fs::filesystem_error("mkdir", *it, std::error_code(errno, std::generic_category()));
  }
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
}

void MakePrivateFile(const fs::path& file) {
  std::error_code ec;
  if (fs::exists(file, ec))
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace,
                    ec);
}

std::string PadWithBrackets(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 3);
  out.append("[").append(name).append("] ");
  return out;
}

std::optional<fs::path> GetPath(std::string_view relative) {
  const char* homeEnv = std::getenv("HOME");
  std::string home = homeEnv ? homeEnv : "";
  return TryCatchLogDefault<std::optional<fs::path>>(
      "GetPath", std::nullopt, [&]() -> std::optional<fs::path> {
        std::error_code ec;
        auto st = fs::status(home, ec).type();
        if (home.empty() || st == fs::file_type::not_found || st == fs::file_type::none) {
          SPDLOG_ERROR("home dir {} not exists", home);
          return std::nullopt;
        }
        fs::path joined = fs::path(home) / relative;
        MakePrivateFolder(joined);
        return joined;
      });
}

std::optional<fs::path> GetXdgPath(const char* xdgVariable, std::string_view homeRelative) {
  const char* base = std::getenv(xdgVariable);
  if (base && *base && fs::path(base).is_absolute()) {
    return TryCatchLogDefault<std::optional<fs::path>>(
        "GetPath", std::nullopt, [&]() -> std::optional<fs::path> {
          fs::path joined = fs::path(base) / kProductFolder;
          MakePrivateFolder(joined);
          return joined;
        });
  }
  return GetPath(std::string(homeRelative) + "/" + std::string(kProductFolder));
}

std::optional<fs::path> GetUserDataPath() { return GetXdgPath("XDG_DATA_HOME", ".local/share"); }
std::optional<fs::path> GetLogsPath() { return GetXdgPath("XDG_STATE_HOME", ".local/state"); }

std::string GetUUID(const fs::path& machineIdFile) {
  std::ifstream in(machineIdFile);
  std::string id;
  if (in && std::getline(in, id) && id.size() == 32 &&
      std::all_of(id.begin(), id.end(),
                  [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); })) {
    std::transform(id.begin(), id.end(), id.begin(),
                   [](char c) { return std::tolower(static_cast<unsigned char>(c)); });
    return id.substr(0, 8) + "-" + id.substr(8, 4) + "-" + id.substr(12, 4) + "-" +
           id.substr(16, 4) + "-" + id.substr(20);
  }
  std::string random = RandomUUID();
  SPDLOG_WARN("IOPlatformUUID unavailable, using random UUID: {}", random);
  return random;
}

std::string HashedSHA256(std::string_view data, uint64_t length) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestLength = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &digestLength, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 failed");
  }
  std::string hex = HexOf(digest, digestLength);
  return hex.substr(0, std::min<uint64_t>(hex.size(), length));
}

std::string GetUIDWithCache() {
  auto dataPath = GetUserDataPath();
  if (!dataPath) return GetUUID().substr(0, 32);
  fs::path file = *dataPath / ".uid";
  MakePrivateFile(file);
  if (fs::exists(file)) {
    auto stored = ReadStringFromFile(file);
    if (stored && stored->size() == 32) return *stored;
  }
  std::string uid = GetUUID().substr(0, 32);
  WriteStringToFile(file, uid);
  return uid;
}

std::optional<std::string> ReadStringFromFile(const fs::path& path) {
  std::ifstream in(path);
  if (!in) {
    SPDLOG_ERROR("failed to open {}", path.string());
    return std::nullopt;
  }
  std::string out, line;
  while (std::getline(in, line)) out += line;
  return out;
}

bool WriteStringToFile(const fs::path& path, std::string_view content) {
  fs::path tmp = path;
  tmp += ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    SPDLOG_ERROR("failed to open {}", tmp.string());
    return false;
  }
  ::fchmod(fd, 0600);  // the user's alone, whatever the umask or a leftover temporary
  size_t done = 0;
  bool ok = true;
  while (done < content.size()) {
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // The identity must be on disk before the name points at it.
  if (ok && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  std::error_code ec;
  if (!ok) {
    SPDLOG_ERROR("failed to write {}", tmp.string());
    fs::remove(tmp, ec);
    return false;
  }
  fs::rename(tmp, path, ec);
  if (ec) {
    SPDLOG_ERROR("failed to rename {} -> {}: {}", tmp.string(), path.string(), ec.message());
    std::error_code ignored;
    fs::remove(tmp, ignored);
    return false;
  }
  return true;
}

std::vector<std::string> GetActiveNetworkInterfaces() {
  std::vector<std::string> names;
  struct ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return names;
  for (auto* it = list; it; it = it->ifa_next) {
    if (!it->ifa_addr || !it->ifa_name) continue;
    if ((it->ifa_flags & (IFF_UP | IFF_RUNNING)) != (IFF_UP | IFF_RUNNING)) continue;
    int family = it->ifa_addr->sa_family;
    if (family == AF_INET || family == AF_INET6) names.emplace_back(it->ifa_name);
  }
  freeifaddrs(list);
  return names;
}

bool IsSemanticVersion(std::string_view text) {
  if (text.empty() || text.size() > 256) return false;
  try {
    static const char* kPattern =
        R"(^(0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*)(?:-((?:0|[1-9]\d*|\d*[a-zA-Z-][0-9a-zA-Z-]*)(?:\.(?:0|[1-9]\d*|\d*[a-zA-Z-][0-9a-zA-Z-]*))*))?(?:\+([0-9a-zA-Z-]+(?:\.[0-9a-zA-Z-]+)*))?$)";
    std::regex pattern(kPattern, std::regex::ECMAScript);
    return std::regex_match(text.begin(), text.end(), pattern);
  } catch (const std::regex_error& e) {
    SPDLOG_ERROR("Regex error in IsSemanticVersion: {}", e.what());
    return false;
  }
}

void InitLogConfig(std::string_view fileName) {
  constexpr size_t kMaxFileSize = 0xa00000;
  constexpr size_t kMaxFiles = 3;
  const char* kPattern = "[%Y-%m-%d %H:%M:%S.%e] [%^%l%$] [%!] %v";
  auto useConsole = [] {
    auto console = spdlog::get("console");
    if (!console) console = spdlog::stdout_color_mt("console", spdlog::color_mode::automatic);
    spdlog::set_default_logger(console);
  };
  auto logs = GetLogsPath();
  if (!logs) {
    useConsole();
    return;
  }
  try {
    auto consoleSink =
        std::make_shared<spdlog::sinks::stdout_color_sink_mt>(spdlog::color_mode::automatic);
    consoleSink->set_pattern(kPattern);
    // The log names the user's files: each file (the first and every one
    // made by rotation) is created 0600, an existing one is set to 0600.
    spdlog::file_event_handlers privateFiles;
    privateFiles.before_open = [](const spdlog::filename_t& name) {
      int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
      if (fd >= 0) ::close(fd);
    };
    privateFiles.after_open = [](const spdlog::filename_t&, std::FILE* file) {
      ::fchmod(::fileno(file), 0600);
    };
    auto fileSink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
        (*logs / fileName).string(), kMaxFileSize, kMaxFiles, false, privateFiles);
    fileSink->set_pattern(kPattern);
    std::string name(fileName);
    spdlog::drop(name);
    auto logger =
        std::make_shared<spdlog::logger>(name, spdlog::sinks_init_list{consoleSink, fileSink});
    logger->set_level(spdlog::level::info);
    spdlog::set_default_logger(logger);
    spdlog::flush_on(spdlog::level::info);
  } catch (const std::exception& e) {
    // An unwritable log file must not keep the host from loading the add-on.
    useConsole();
    SPDLOG_ERROR("{}{}", PadWithBrackets("InitLogConfig"), e.what());
  }
}

}  // namespace jv::util

namespace jv::corve_node {

std::optional<fs::path> GetDazConfigPath() {
  auto data = jv::util::GetUserDataPath();
  if (!data) return std::nullopt;
  fs::path daz = *data / "daz";
  jv::util::MakePrivateFolder(daz);
  return daz;
}

std::string GetPeerIdWithCache() {
  auto dataPath = jv::util::GetUserDataPath();
  if (!dataPath) return jv::util::GetUUID().substr(0, 32);
  fs::path file = *dataPath / ".peer_id";
  jv::util::MakePrivateFile(file);
  if (fs::exists(file)) {
    auto stored = jv::util::ReadStringFromFile(file);
    if (stored && stored->size() == 16) return *stored;
  }
  std::string peerId = jv::util::HashedSHA256(jv::util::GetUIDWithCache(), 12) + "015v";
  jv::util::WriteStringToFile(file, peerId);
  return peerId;
}

namespace {
std::string ReadFirstLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  if (in) std::getline(in, line);
  return line;
}
}  // namespace

uint32_t DetectNetworkType(const fs::path& netRoot, const std::vector<std::string>& activeNames) {
  std::error_code ec;
  fs::directory_iterator it(netRoot, ec);
  if (ec) {
    SPDLOG_ERROR("{}failed to get active network interfaces.",
                 jv::util::PadWithBrackets("DetectNetworkType"));
    return 0;
  }
  // The kernel's order of the interfaces is their index.
  std::vector<std::pair<long, fs::path>> interfaces;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& dir = it->path();
    long index = std::strtol(ReadFirstLine(dir / "ifindex").c_str(), nullptr, 10);
    interfaces.emplace_back(index, dir);
  }
  std::sort(interfaces.begin(), interfaces.end());
  bool wifi = false, ethernet = false;
  for (const auto& [index, dir] : interfaces) {
    std::string name = dir.filename().string();
    if (name.empty() || name.size() >= 256) continue;
    if (std::find(activeNames.begin(), activeNames.end(), name) == activeNames.end()) continue;
    // ARPHRD_ETHER is 1; a wireless device carries "wireless" or
    // "phy80211"; a physical one a "device" link (veth, bridges and
    // tunnels have none).
    bool isWireless = fs::exists(dir / "wireless", ec) || fs::exists(dir / "phy80211", ec);
    bool isEther = ReadFirstLine(dir / "type") == "1" && fs::exists(dir / "device", ec);
    wifi = isWireless;
    ethernet = !isWireless && isEther;
  }
  return wifi ? 5 : ethernet ? 6 : 7;
}

uint32_t DetectNetworkType() {
  return DetectNetworkType("/sys/class/net", jv::util::GetActiveNetworkInterfaces());
}

}  // namespace jv::corve_node
