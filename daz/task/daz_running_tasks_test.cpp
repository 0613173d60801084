#include "task/daz_running_tasks.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "task/daz_task.h"
#include "task/daz_task_manager.h"
#include "task/daz_test_util.h"

namespace {

std::set<const dazTask*> Running() {
  std::set<const dazTask*> all;
  dazRunningTasks::forEach([&](const dazTask* t) { all.insert(t); });
  return all;
}

// The set follows every way a state is written: a state of its own, one
// copied from another task, a task destroyed while it runs.
TEST(DazRunningTasksTest, HoldsExactlyTheTasksWhoseStateIsRunning) {
  const std::set<const dazTask*> before = Running();
  dazTaskManager mgr;
  std::unique_ptr<dazTask> a(DazStoredTask(&mgr, 1, DAZ_TASK_TYPE_URL, "/d", "a", 0));
  std::unique_ptr<dazTask> b(DazStoredTask(&mgr, 2, DAZ_TASK_TYPE_URL, "/d", "b", 0));
  auto now = [&] {
    std::set<const dazTask*> mine;
    for (const dazTask* t : Running())
      if (!before.count(t)) mine.insert(t);
    return mine;
  };
  struct Step {
    dazTask* task;
    daz_task_state state;
    std::set<const dazTask*> want;
  } steps[] = {
      {a.get(), DAZ_TASK_STATE_RUNNING, {a.get()}},
      {a.get(), DAZ_TASK_STATE_RUNNING, {a.get()}},  // again: still once
      {b.get(), DAZ_TASK_STATE_STOPPED, {a.get()}},
      {b.get(), DAZ_TASK_STATE_RUNNING, {a.get(), b.get()}},
      {a.get(), DAZ_TASK_STATE_SUCCEEDED, {b.get()}},
      {a.get(), DAZ_TASK_STATE_WAITING, {b.get()}},
      {b.get(), DAZ_TASK_STATE_FAILED, {}},
  };
  for (const Step& s : steps) {
    s.task->m_state = s.state;
    EXPECT_EQ(s.want, now()) << "task " << s.task->m_taskid << " to " << s.state;
    EXPECT_EQ(s.state, s.task->m_state);
  }
  b->m_state = DAZ_TASK_STATE_RUNNING;
  a->m_state = b->m_state;
  EXPECT_EQ((std::set<const dazTask*>{a.get(), b.get()}), now());
  a.reset();
  EXPECT_EQ(std::set<const dazTask*>{b.get()}, now()) << "a destroyed task leaves the set";
}

// countRunning, which looks only at the running tasks, agrees with a pass
// over every task of the map (getCanRunningTaskCount's) whatever runs: tasks
// of each from-type, a group's running sub-task (not in the map), a running
// task of another manager, content checks with and without an engine task.
TEST(DazRunningTasksTest, CountRunningAgreesWithAPassOverEveryTask) {
  dazTaskManager mgr, other;
  for (int32_t type : {DAZ_FROM_TYPE_DOWNLOAD, DAZ_FROM_TYPE_PLAY, DAZ_FROM_TYPE_PLAY_2})
    mgr.setMaxRunningTaskCount((daz_task_from_type)type, 10);
  // In countRunning's order.
  const int32_t fromTypes[] = {DAZ_FROM_TYPE_DOWNLOAD, DAZ_FROM_TYPE_PLAY_2, DAZ_FROM_TYPE_PLAY};
  for (uint64_t id = 1; id <= 30; ++id) {
    dazTask* t = DazStoredTask(&mgr, id, DAZ_TASK_TYPE_URL, "/d", "t" + std::to_string(id),
                               id % 3 == 0 ? DAZ_TASK_STATE_RUNNING : DAZ_TASK_STATE_WAITING);
    t->m_create_param->from_type = (daz_task_from_type)fromTypes[id % 3 == 0 ? id / 3 % 3 : 0];
    if (id == 9) t->m_contentCheck = 1;  // hashing a finished file: no place
    if (id == 12) t->m_contentCheck = 1, t->m_subInfo->etid = 7;  // a check with a task
    mgr.m_taskMap[id] = t;
  }
  mgr.m_groupMap[100].push_back(
      DazStoredTask(&mgr, 101, DAZ_TASK_TYPE_URL, "/d", "sub", DAZ_TASK_STATE_RUNNING, 100));
  other.m_taskMap[3] = DazStoredTask(&other, 3, DAZ_TASK_TYPE_URL, "/d", "o", 1);
  auto agree = [&](const char* when) {
    int32_t running[3];
    mgr.countRunning(running);
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(mgr.getCanRunningTaskCount(fromTypes[i], -1), 10 - running[i])
          << when << ", from-type " << fromTypes[i];
  };
  agree("as made");
  mgr.m_taskMap[4]->m_state = DAZ_TASK_STATE_RUNNING;
  mgr.m_taskMap[6]->m_state = DAZ_TASK_STATE_STOPPED;
  agree("after a start and a stop");
  delete mgr.m_taskMap[15];
  mgr.m_taskMap.erase(15);
  agree("after a running task was deleted");
  for (auto& e : mgr.m_taskMap) e.second->m_state = DAZ_TASK_STATE_RUNNING;
  agree("all running");
  int32_t running[3];
  mgr.countRunning(running);
  EXPECT_EQ(29, running[0] + running[1] + running[2] + 1) << "every task but the plain check";
  DazClearManager(mgr);
  DazClearManager(other);
}

}  // namespace
