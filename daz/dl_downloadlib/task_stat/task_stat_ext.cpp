// The statistics-channel handle and the extension statistics of
// TaskStatModule.
#include "task_stat/task_stat_module.h"

namespace qjdownloadlib {

uint64_t TaskStatModule::GetStatKey() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_statKey;
}

void TaskStatModule::SetStatKey(uint64_t handle) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_statKey = handle;
}

void TaskStatModule::InitTaskStatExt(uint32_t id) {
  if (id == 0) return;
  std::lock_guard<std::mutex> lock(m_mutex);
  m_extIds.erase(id);
  m_extIds.insert(id);
}

void TaskStatModule::UninitTaskStatExt(uint32_t id) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_extIds.erase(id);
}

bool TaskStatModule::HasTaskStatExt(uint32_t id) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_extIds.count(id) != 0;
}

}  // namespace qjdownloadlib
