// dazRunningTasks: every task whose state is RUNNING, kept up to date by the
// tasks' states themselves (dazTaskState), so that counting what runs looks
// at the running tasks instead of passing over every task a manager holds
// (the automatic start after each create in a row of thousands counted them
// all each time). A task joins as its state becomes RUNNING and leaves as it
// becomes anything else or is destroyed; every write of a task's state goes
// through dazTaskState, so no place that sets a state can miss it.
//
// dazWaitingTasks: the same for every task whose state is WAITING, so that
// the automatic start finds what may start among the waiting tasks, not
// among every task ever made. A task is WAITING from its construction on.
#pragma once

#include <functional>

#include "task/daz.h"

class dazTask;

namespace dazRunningTasks {
// Calls `fn` for each task whose state is RUNNING now, in no set order.
// The set is locked meanwhile: `fn` may not change a task's state.
void forEach(const std::function<void(const dazTask*)>& fn);
// How many tasks are RUNNING now.
size_t size();
}  // namespace dazRunningTasks

namespace dazWaitingTasks {
// Calls `fn` for each task whose state is WAITING now, in no set order.
// The set is locked meanwhile: `fn` may not change a task's state.
void forEach(const std::function<void(const dazTask*)>& fn);
// How many tasks are WAITING now.
size_t size();
}  // namespace dazWaitingTasks

// A task's state: a daz_task_state that keeps dazRunningTasks and
// dazWaitingTasks up to date.
class dazTaskState {
 public:
  explicit dazTaskState(const dazTask* owner);
  ~dazTaskState();
  dazTaskState(const dazTaskState&) = delete;
  dazTaskState& operator=(const dazTaskState& other) { return *this = other.m_value; }
  dazTaskState& operator=(daz_task_state value);
  operator daz_task_state() const { return m_value; }

 private:
  const dazTask* const m_owner;
  daz_task_state m_value = DAZ_TASK_STATE_WAITING;
};
