#include "Corvekit/DownloadTypes.h"

namespace corvekit {

std::optional<NetType> netTypeFromRaw(uint32_t raw) {
  if (raw <= 7) return static_cast<NetType>(raw);
  return std::nullopt;
}

std::optional<SupportPlatform> supportPlatformFromRaw(uint32_t raw) {
  if (raw <= 2) return static_cast<SupportPlatform>(raw);
  return std::nullopt;
}

std::optional<TaskType> taskTypeFromRaw(uint32_t raw) {
  switch (raw) {
    case 0:
    case 1:
    case 2:
    case 4:
      return static_cast<TaskType>(raw);
    default:
      return std::nullopt;
  }
}

std::optional<TaskPlayMode> taskPlayModeFromRaw(int64_t raw) {
  if (raw >= 0 && raw <= 2) return static_cast<TaskPlayMode>(raw);
  return std::nullopt;
}

std::optional<TaskState> taskStateFromRaw(uint32_t raw) {
  if (raw <= 6) return static_cast<TaskState>(raw);
  return std::nullopt;
}

std::optional<VipTaskState> vipTaskStateFromRaw(uint32_t raw) {
  switch (raw) {
    case 1:
    case 2:
    case 4:
    case 8:
      return static_cast<VipTaskState>(raw);
    default:
      return std::nullopt;
  }
}

std::string DownloadError::debugDescription() const {
  if (taskExists_) return "下载任务已经存在";
  return "任务下载失败！[" + std::to_string(code_) + "]";
}

}  // namespace corvekit
