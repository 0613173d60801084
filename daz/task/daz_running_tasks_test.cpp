#include "task/daz_running_tasks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "task/daz_task.h"
#include "task/daz_task_manager.h"
#include "task/daz_test_util.h"

namespace {

std::set<const dazTask*> Running() {
  std::set<const dazTask*> all;
  dazRunningTasks::forEach([&](const dazTask* t) { all.insert(t); });
  return all;
}

std::set<const dazTask*> Waiting() {
  std::set<const dazTask*> all;
  dazWaitingTasks::forEach([&](const dazTask* t) { all.insert(t); });
  return all;
}

// The tasks of `all` that were not in `before` (the sets are the
// process's: other tests' tasks may be in them).
std::set<const dazTask*> Added(const std::set<const dazTask*>& before,
                               const std::set<const dazTask*>& all) {
  std::set<const dazTask*> mine;
  for (const dazTask* t : all)
    if (!before.count(t)) mine.insert(t);
  return mine;
}

// A state written to a task, and the tasks of the set after it.
struct StateStep {
  dazTask* task;
  daz_task_state state;
  std::set<const dazTask*> want;
};

int32_t FromTypeOf(const dazTask* t) { return t->m_create_param->from_type; }

// The room of a from-type as a pass over every task of the map counts it.
int32_t RoomByAFullPass(dazTaskManager& mgr, int32_t fromType, int32_t selfGroupId) {
  int32_t running = 0;
  for (auto& e : mgr.m_taskMap) {
    const dazTask* t = e.second;
    const bool place = t->m_state == DAZ_TASK_STATE_RUNNING &&
                       (t->m_contentCheck == 0 || (t->m_subInfo && t->m_subInfo->etid != 0));
    if (place && (FromTypeOf(t) & fromType) != 0 && t->m_taskid != (uint64_t)(int64_t)selfGroupId)
      ++running;
  }
  return mgr.maxRunning(fromType) - running;
}

// The automatic start's order as a pass over every task of the map gives
// it: waiting tasks of the type whose create was answered, a stable sort by
// priority over the map's ascending ids.
std::vector<uint64_t> StartOrderByAFullPass(dazTaskManager& mgr, int32_t fromType) {
  std::vector<std::pair<int32_t, uint64_t>> waiting;
  for (auto& e : mgr.m_taskMap)
    if ((FromTypeOf(e.second) & fromType) != 0 && e.second->m_state == DAZ_TASK_STATE_WAITING &&
        !e.second->m_rowUnacknowledged)
      waiting.emplace_back(e.second->m_priority, e.first);
  std::stable_sort(waiting.begin(), waiting.end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });
  std::vector<uint64_t> ids;
  for (auto& w : waiting) ids.push_back(w.second);
  return ids;
}

// The same from the waiting tasks, as the automatic start takes them.
std::vector<uint64_t> StartOrder(dazTaskManager& mgr, int32_t fromType) {
  auto waiting = mgr.waitingToStart(fromType);
  std::sort(waiting.begin(), waiting.end());
  std::vector<uint64_t> ids;
  for (auto& w : waiting)
    if (mgr.getTaskFromId(w.id) == w.task) ids.push_back(w.id);
  return ids;
}

// The set follows every way a state is written: a state of its own, one
// copied from another task, a task destroyed while it runs.
TEST(DazRunningTasksTest, HoldsExactlyTheTasksWhoseStateIsRunning) {
  const std::set<const dazTask*> before = Running();
  dazTaskManager mgr;
  std::unique_ptr<dazTask> a(DazStoredTask(&mgr, 1, DAZ_TASK_TYPE_URL, "/d", "a", 0));
  std::unique_ptr<dazTask> b(DazStoredTask(&mgr, 2, DAZ_TASK_TYPE_URL, "/d", "b", 0));
  auto now = [&] { return Added(before, Running()); };
  const StateStep steps[] = {
      {a.get(), DAZ_TASK_STATE_RUNNING, {a.get()}},
      {a.get(), DAZ_TASK_STATE_RUNNING, {a.get()}},  // again: still once
      {b.get(), DAZ_TASK_STATE_STOPPED, {a.get()}},
      {b.get(), DAZ_TASK_STATE_RUNNING, {a.get(), b.get()}},
      {a.get(), DAZ_TASK_STATE_SUCCEEDED, {b.get()}},
      {a.get(), DAZ_TASK_STATE_WAITING, {b.get()}},
      {b.get(), DAZ_TASK_STATE_FAILED, {}},
  };
  for (const StateStep& s : steps) {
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

// The waiting set follows the same writes: a task waits from its
// construction on, leaves as it runs, stops, ends or is destroyed, and joins
// again as it goes back to waiting (a suspend).
TEST(DazRunningTasksTest, WaitingHoldsExactlyTheTasksWhoseStateIsWaiting) {
  const std::set<const dazTask*> before = Waiting();
  dazTaskManager mgr;
  std::unique_ptr<dazTask> a(DazStoredTask(&mgr, 1, DAZ_TASK_TYPE_URL, "/d", "a", 0));
  std::unique_ptr<dazTask> b(DazStoredTask(&mgr, 2, DAZ_TASK_TYPE_URL, "/d", "b", 0));
  auto now = [&] { return Added(before, Waiting()); };
  EXPECT_EQ((std::set<const dazTask*>{a.get(), b.get()}), now()) << "as made";
  const StateStep steps[] = {
      {a.get(), DAZ_TASK_STATE_RUNNING, {b.get()}},
      {a.get(), DAZ_TASK_STATE_WAITING, {a.get(), b.get()}},
      {a.get(), DAZ_TASK_STATE_WAITING, {a.get(), b.get()}},  // again: still once
      {b.get(), DAZ_TASK_STATE_STOPPED, {a.get()}},
      {b.get(), DAZ_TASK_STATE_SUCCEEDED, {a.get()}},
      {b.get(), DAZ_TASK_STATE_WAITING, {a.get(), b.get()}},
      {a.get(), DAZ_TASK_STATE_FAILED, {b.get()}},
  };
  for (const StateStep& s : steps) {
    s.task->m_state = s.state;
    EXPECT_EQ(s.want, now()) << "task " << s.task->m_taskid << " to " << s.state;
    EXPECT_EQ(s.state, s.task->m_state);
  }
  a->m_state = b->m_state;
  EXPECT_EQ((std::set<const dazTask*>{a.get(), b.get()}), now()) << "a state copied";
  b.reset();
  EXPECT_EQ(std::set<const dazTask*>{a.get()}, now()) << "a destroyed task leaves the set";
  a->m_state = DAZ_TASK_STATE_RUNNING;
  a.reset();
  EXPECT_EQ(std::set<const dazTask*>{}, now()) << "a destroyed running task";
  EXPECT_EQ(before, Waiting());
}

// The automatic start's candidates, taken from the waiting tasks, come in
// the order a pass over every task of the map gives, and the room counted
// from the running tasks is that pass's, through random runs of state,
// priority, type and acknowledgement changes, with waiting tasks the map
// does not hold (a group's sub-task, another manager's) beside them.
TEST(DazRunningTasksTest, StartOrderAndRoomAgreeWithAPassOverEveryTask) {
  dazTaskManager mgr, other;
  for (int32_t type : {DAZ_FROM_TYPE_DOWNLOAD, DAZ_FROM_TYPE_PLAY, DAZ_FROM_TYPE_PLAY_2})
    mgr.setMaxRunningTaskCount((daz_task_from_type)type, 12);
  const int32_t fromTypes[] = {DAZ_FROM_TYPE_DOWNLOAD, DAZ_FROM_TYPE_PLAY_2, DAZ_FROM_TYPE_PLAY};
  const daz_task_state states[] = {DAZ_TASK_STATE_WAITING, DAZ_TASK_STATE_RUNNING,
                                   DAZ_TASK_STATE_STOPPED, DAZ_TASK_STATE_SUCCEEDED,
                                   DAZ_TASK_STATE_FAILED};
  std::mt19937 rng(120);
  auto pick = [&](int n) { return (int)(rng() % (unsigned)n); };
  for (uint64_t id = 1; id <= 60; ++id) {
    dazTask* t = DazStoredTask(&mgr, id * 3, DAZ_TASK_TYPE_URL, "/d", "t" + std::to_string(id),
                               states[pick(5)]);
    t->m_create_param->from_type = (daz_task_from_type)fromTypes[pick(3)];
    t->m_priority = pick(4) - 1;
    mgr.m_taskMap[id * 3] = t;
  }
  mgr.m_groupMap[1000].push_back(
      DazStoredTask(&mgr, 1001, DAZ_TASK_TYPE_URL, "/d", "sub", DAZ_TASK_STATE_WAITING, 1000));
  other.m_taskMap[6] = DazStoredTask(&other, 6, DAZ_TASK_TYPE_URL, "/d", "o", 0);
  size_t longest = 0;
  auto agree = [&](int round) {
    for (int32_t type : fromTypes) {
      longest = std::max(longest, StartOrder(mgr, type).size());
      EXPECT_EQ(StartOrderByAFullPass(mgr, type), StartOrder(mgr, type))
          << "round " << round << ", from-type " << type;
      EXPECT_EQ(RoomByAFullPass(mgr, type, -1), mgr.getCanRunningTaskCount(type, -1))
          << "round " << round << ", from-type " << type;
      EXPECT_EQ(RoomByAFullPass(mgr, type, 9), mgr.getCanRunningTaskCount(type, 9))
          << "round " << round << ", from-type " << type << ", itself not counted";
    }
  };
  agree(0);
  for (int round = 1; round <= 200; ++round) {
    dazTask* t = mgr.m_taskMap[3 * (uint64_t)(1 + pick(60))];
    switch (pick(5)) {
      case 0:
      case 1:
        t->m_state = states[pick(5)];
        break;
      case 2:
        t->m_priority = pick(4) - 1;
        break;
      case 3:
        t->m_rowUnacknowledged = !t->m_rowUnacknowledged;
        break;
      default:
        t->m_contentCheck = t->m_contentCheck ? 0 : 1;
        break;
    }
    agree(round);
  }
  EXPECT_GE(longest, 5u) << "the orders compared were not all short";
  DazClearManager(mgr);
  DazClearManager(other);
}

// countRunning, which looks only at the running tasks, agrees with a pass
// over every task of the map whatever runs: tasks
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
      EXPECT_EQ(RoomByAFullPass(mgr, fromTypes[i], -1), 10 - running[i])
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
