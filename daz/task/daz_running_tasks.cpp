/*
 * Keeps two process-wide sets of task pointers, one for RUNNING and one for WAITING, behind a
 * single mutex. Constructing, assigning or destroying a dazTaskState moves its owner between them,
 * and the namespace functions read them under the same lock.
 */
#include "task/daz_running_tasks.h"

#include <mutex>
#include <unordered_set>

namespace {
struct Registry {
  std::mutex mutex;
  std::unordered_set<const dazTask*> tasks;    // RUNNING
  std::unordered_set<const dazTask*> waiting;  // WAITING
};
// Never destroyed: tasks of a manager that lives to the process's end
// leave it during the static destructors.
Registry& registry() {
  static Registry* r = new Registry;
  return *r;
}
// Each task of one state's set, under the registry's lock.
using TaskSet = std::unordered_set<const dazTask*> Registry::*;
// The mutex is not recursive and stays held across the calls, so `fn` must not call size() or
// forEach, nor create or destroy a task.
void forEachIn(TaskSet set, const std::function<void(const dazTask*)>& fn) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  for (const dazTask* task : r.*set) fn(task);
}

size_t sizeOf(TaskSet set) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  return (r.*set).size();
}
}  // namespace

namespace dazRunningTasks {
void forEach(const std::function<void(const dazTask*)>& fn) { forEachIn(&Registry::tasks, fn); }

size_t size() { return sizeOf(&Registry::tasks); }
}  // namespace dazRunningTasks

namespace dazWaitingTasks {
void forEach(const std::function<void(const dazTask*)>& fn) { forEachIn(&Registry::waiting, fn); }

size_t size() { return sizeOf(&Registry::waiting); }
}  // namespace dazWaitingTasks

namespace {
// Null means that no set tracks the state, so callers check for it.
std::unordered_set<const dazTask*>* setOf(Registry& r, daz_task_state value) {
  if (value == DAZ_TASK_STATE_RUNNING) return &r.tasks;
  if (value == DAZ_TASK_STATE_WAITING) return &r.waiting;
  return nullptr;
}
}  // namespace

dazTaskState::dazTaskState(const dazTask* owner) : m_owner(owner) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  // No null check is needed while m_value starts as WAITING, which has a set.
  setOf(r, m_value)->insert(m_owner);
}

dazTaskState::~dazTaskState() {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  if (auto* set = setOf(r, m_value)) set->erase(m_owner);
}

dazTaskState& dazTaskState::operator=(daz_task_state value) {
  Registry& r = registry();
  auto *from = setOf(r, m_value), *to = setOf(r, value);
  // Equal sets need no move: RUNNING to RUNNING, or STOPPED to FAILED (both null). STOPPED to
  // RUNNING only inserts.
  if (from != to) {
    std::lock_guard<std::mutex> lock(r.mutex);
    if (from) from->erase(m_owner);
    if (to) to->insert(m_owner);
  }
  m_value = value;
  return *this;
}
