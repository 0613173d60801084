// The value types of the download facade: the records a caller fills to set
// the engine up, create a task or add a server resource, the enumerations
// with the numbers the engine uses for them, and the results and errors of
// the manager's completions. All are plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace corvekit {

enum class NetType : uint32_t {
  none = 0,
  phone = 1,
  mobile2G = 2,
  mobile3G = 3,
  mobile4G = 4,
  wifi = 5,
  wired = 6,
  unkown = 7
};
enum class SupportPlatform : uint32_t { unkown = 0, macOS = 1, iOS = 2 };
// Bit flags, as the engine's from-type mask reads them (3 is no kind).
enum class TaskType : uint32_t { http = 0, general = 1, vod = 2, cloud = 4 };
enum class TaskPlayMode : int64_t {
  noWriteFileToDisk = 0,
  partWriteFileToDisk = 1,
  writeFileToDisk = 2
};
enum class TaskState : uint32_t {
  waiting = 0,
  running = 1,
  stop = 2,
  success = 3,
  fail = 4,
  fileDelete = 5,
  deleted = 6
};
enum class VipTaskState : uint32_t { idle = 1, query = 2, using_ = 4, invalid = 8 };

// Conversions from the engine's numbers: no value for a number that names
// no case.
std::optional<NetType> netTypeFromRaw(uint32_t raw);
std::optional<SupportPlatform> supportPlatformFromRaw(uint32_t raw);
std::optional<TaskType> taskTypeFromRaw(uint32_t raw);
std::optional<TaskPlayMode> taskPlayModeFromRaw(int64_t raw);
std::optional<TaskState> taskStateFromRaw(uint32_t raw);
std::optional<VipTaskState> vipTaskStateFromRaw(uint32_t raw);

template <class E>
constexpr auto rawValue(E e) {
  return static_cast<std::underlying_type_t<E>>(e);
}

enum class DownloadEvent { state };

// An engine result code, or the engine's refusal of a task that exists.
class DownloadError {
 public:
  static DownloadError code(int32_t n) { return DownloadError(false, n); }
  static DownloadError taskExists() { return DownloadError(true, 0); }

  bool isTaskExists() const { return taskExists_; }
  // The engine code; 0 for taskExists.
  int32_t codeValue() const { return code_; }
  // The text shown for the error (UTF-8).
  std::string debugDescription() const;

  friend bool operator==(const DownloadError& a, const DownloadError& b) {
    return a.taskExists_ == b.taskExists_ && (a.taskExists_ || a.code_ == b.code_);
  }

 private:
  DownloadError(bool exists, int32_t n) : taskExists_(exists), code_(n) {}
  bool taskExists_;
  int32_t code_;
};

class DownloadResult {
 public:
  static DownloadResult success() { return DownloadResult(true, 0); }
  static DownloadResult internalFailure(int32_t n) { return DownloadResult(false, n); }
  // Engine result 0 is success, anything else a failure carrying it.
  static DownloadResult fromCode(int32_t n) { return n == 0 ? success() : internalFailure(n); }

  bool isSuccess() const { return success_; }
  int32_t failureCode() const { return code_; }

  friend bool operator==(const DownloadResult& a, const DownloadResult& b) {
    return a.success_ == b.success_ && (a.success_ || a.code_ == b.code_);
  }

 private:
  DownloadResult(bool ok, int32_t n) : success_(ok), code_(n) {}
  bool success_;
  int32_t code_;
};

// A value or a DownloadError.
template <class T>
class Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(DownloadError error) : v_(std::move(error)) {}
  bool ok() const { return v_.index() == 0; }
  const T& value() const { return std::get<0>(v_); }
  const DownloadError& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, DownloadError> v_;
};

struct CreateTaskContext {
  TaskType type = TaskType::general;
  std::string downloadPath;
  std::string link;
  std::optional<std::string> source;
  std::optional<std::string> fileName;
  std::optional<std::string> entryId;
  bool autoStart = true;

  CreateTaskContext() = default;
  CreateTaskContext(TaskType type, std::string downloadPath, std::string link,
                    std::optional<std::string> fileName = std::nullopt,
                    std::optional<std::string> entryId = std::nullopt,
                    std::optional<std::string> source = std::nullopt, bool autoStart = true)
      : type(type),
        downloadPath(std::move(downloadPath)),
        link(std::move(link)),
        source(std::move(source)),
        fileName(std::move(fileName)),
        entryId(std::move(entryId)),
        autoStart(autoStart) {}
};

struct ServerResource {
  enum class SourceType { mirror, offline };
  uint64_t taskId = 0;
  int32_t subId = 0;
  std::string url;
  std::string cookie;
  std::string refUrl;
  SourceType source = SourceType::mirror;
};

struct DLSetupContext {
  struct DownloadContext {
    int32_t maxRunningTaskNumber = 0;
    std::string downloadPath;
    std::string sysPath;
    std::string statSavePath;
    std::string configSavePath;
  };
  struct VipContext {
    std::string appId;
    std::string clientName;
    uint32_t clientVersion = 0;
  };
  struct AppContext {
    std::string appKey;
    std::string appName;
    std::string appVersion;
    std::string appTm;
    std::string reservedField;
    std::string peerId;
    std::string guid;
  };
  NetType netType = NetType::none;
  DownloadContext downloadContext;
  VipContext vipContext;
  AppContext appContext;
};

struct AccelerateToken {
  enum class AccelerateType : uint32_t { unknown = 0, vip = 1, try_ = 2, normal = 3 };
  AccelerateType type = AccelerateType::unknown;
  std::string product;
  std::string jwt;
};

struct DataUsage {
  uint64_t p2s = 0;
  uint64_t p2p = 0;
  uint64_t dcdn = 0;
  uint64_t origin = 0;
};

}  // namespace corvekit
