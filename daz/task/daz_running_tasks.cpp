#include "task/daz_running_tasks.h"

#include <mutex>
#include <unordered_set>

namespace {
struct Registry {
  std::mutex mutex;
  std::unordered_set<const dazTask*> tasks;
};
// Never destroyed: tasks of a manager that lives to the process's end
// leave it during the static destructors.
Registry& registry() {
  static Registry* r = new Registry;
  return *r;
}
}  // namespace

namespace dazRunningTasks {
void forEach(const std::function<void(const dazTask*)>& fn) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  for (const dazTask* task : r.tasks) fn(task);
}

size_t size() {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  return r.tasks.size();
}
}  // namespace dazRunningTasks

dazTaskState::~dazTaskState() { *this = DAZ_TASK_STATE_WAITING; }

dazTaskState& dazTaskState::operator=(daz_task_state value) {
  const bool was = m_value == DAZ_TASK_STATE_RUNNING, is = value == DAZ_TASK_STATE_RUNNING;
  if (was != is) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (is)
      r.tasks.insert(m_owner);
    else
      r.tasks.erase(m_owner);
  }
  m_value = value;
  return *this;
}
