#include "task_stat/task_crucial_info.h"

#include "utility/slog.h"

namespace {
SLogId s_logId("TaskCrucialInfo");
}  // namespace

TaskCrucialInfo::Table& TaskCrucialInfo::Get() {
  static Table table;
  return table;
}

TaskCrucialInfo::Facts* TaskCrucialInfo::Lookup(Table& t, uint64_t key) {
  if (t.lastKey == key && t.lastFacts != nullptr) return t.lastFacts;
  auto it = t.tasks.find(key);
  if (it == t.tasks.end()) return nullptr;
  t.lastKey = key;
  t.lastFacts = it->second.get();
  return t.lastFacts;
}

void TaskCrucialInfo::StartTask(uint64_t key) {
  if (key == 0) return;
  Table& t = Get();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto& slot = t.tasks[key];
  if (slot != nullptr) {
    SLOG_ERROR(s_logId, "start task with exist keyid:%llu?!", static_cast<unsigned long long>(key));
    return;
  }
  slot = std::make_unique<Facts>();
  t.lastKey = key;
  t.lastFacts = slot.get();
}

void TaskCrucialInfo::StopTask(uint64_t key) {
  if (key == 0) return;
  Table& t = Get();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.tasks.find(key);
  if (it == t.tasks.end()) {
    SLOG_ERROR(s_logId, "stop task with non-exist keyid:%llu?!",
               static_cast<unsigned long long>(key));
    return;
  }
  if (t.lastFacts == it->second.get()) {
    t.lastKey = 0;
    t.lastFacts = nullptr;
  }
  t.tasks.erase(it);
}

void TaskCrucialInfo::SetCrucialBoolInfo(uint64_t key, uint32_t item, bool value) {
  if (key == 0) return;
  Table& t = Get();
  std::lock_guard<std::mutex> lock(t.mutex);
  Facts* facts = Lookup(t, key);
  if (facts == nullptr) {
    SLOG_ERROR(s_logId, "set info with non-exist keyid:%llu?!",
               static_cast<unsigned long long>(key));
    return;
  }
  (*facts)[item] = value ? 1 : 0;
}

int32_t TaskCrucialInfo::GetCrucialBoolInfo(uint64_t key, uint32_t item) {
  if (key == 0) return -1;
  Table& t = Get();
  std::lock_guard<std::mutex> lock(t.mutex);
  Facts* facts = Lookup(t, key);
  if (facts == nullptr) {
    SLOG_ERROR(s_logId, "get info with non-exist keyid:%llu?!",
               static_cast<unsigned long long>(key));
    return -1;
  }
  auto it = facts->find(item);
  if (it == facts->end()) return -1;
  return it->second != 0 ? 1 : 0;
}

int32_t TaskCrucialInfo::GetReportResult(uint64_t key) {
  static const int32_t kBits[] = {8, 4, 16, 2, 1};
  int32_t result = 0;
  for (uint32_t item = CI_HAS_ORIGIN; item <= CI_HAS_OTHER_SOURCE_OPEN; ++item) {
    if (GetCrucialBoolInfo(key, item) == 1) result |= kBits[item];
  }
  return result;
}

std::string TaskCrucialInfo::CrucialItemDesc(uint32_t item) {
  switch (item) {
    case CI_HAS_ORIGIN:
      return "HasOrigin";
    case CI_HAS_ORIGIN_OPEN:
      return "HasOriginOpen";
    case CI_HAS_INDEX:
      return "HasIndex";
    case CI_HAS_OTHER_SOURCE:
      return "HasOtherSource";
    case CI_HAS_OTHER_SOURCE_OPEN:
      return "HasOtherSouceOpen";
    default:
      return "Unknown-Not-Set";
  }
}
