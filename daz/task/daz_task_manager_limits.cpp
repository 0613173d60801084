// dazTaskManager: running limits per from-type and per group, the automatic
// start and stop, and the dispatch of a group's sub-tasks.
#include <algorithm>
#include <map>
#include <vector>

#include "task/daz_task.h"
#include "task/daz_task_manager.h"
#include "utility/slog.h"

namespace {
SLogId g_log("DAZ");
unsigned long long ull(uint64_t v) { return (unsigned long long)v; }
int32_t fromTypeOf(const dazTask* task) {
  return task->m_create_param ? task->m_create_param->from_type : 0;
}
// A running task takes a place among the running downloads unless all it
// does is hash a file it finished before: that check has no engine task,
// fetches nothing and ends on its own. Counted, a batch of such checks
// started at once pushes the count over the limit and the next automatic
// stop suspends them to waiting, the lowest ids first, which drops their
// result: a finished task stays waiting for good.
bool takesRunningPlace(const dazTask* task) {
  if (task->m_state != DAZ_TASK_STATE_RUNNING) return false;
  return task->m_contentCheck == 0 || (task->m_subInfo && task->m_subInfo->etid != 0);
}
// The from-types with a running limit, in the order of the automatic starts.
constexpr int32_t kLimitedTypes[3] = {DAZ_FROM_TYPE_DOWNLOAD, DAZ_FROM_TYPE_PLAY_2,
                                      DAZ_FROM_TYPE_PLAY};
int32_t limitedTypeIndex(int32_t fromType) {
  for (int i = 0; i < 3; ++i)
    if (kLimitedTypes[i] == fromType) return i;
  return -1;
}
}  // namespace

int32_t dazTaskManager::maxRunning(int32_t fromType) {
  auto it = m_maxRunning.find(fromType);
  return it == m_maxRunning.end() ? 0 : it->second;
}

void dazTaskManager::setMaxRunningTaskCount(daz_task_from_type fromType, int32_t count) {
  m_maxRunning[fromType] = count;
}

int32_t dazTaskManager::getCanRunningTaskCount(int32_t fromType, int32_t selfGroupId) {
  SLOG_DEBUG(g_log, "selfGroupTaskId=%d", selfGroupId);
  const uint64_t self = (uint64_t)(int64_t)selfGroupId;
  int32_t running = 0;
  dazRunningTasks::forEach([&](const dazTask* task) {
    if (holds(task) && takesRunningPlace(task) && (fromTypeOf(task) & fromType) != 0 &&
        task->m_taskid != self)
      ++running;
  });
  int32_t room = 0;
  if (fromType == DAZ_FROM_TYPE_DOWNLOAD || fromType == DAZ_FROM_TYPE_PLAY ||
      fromType == DAZ_FROM_TYPE_PLAY_2)
    room = maxRunning(fromType) - running;
  else
    SLOG_ERROR(g_log, "invalid from_type=%d", fromType);
  SLOG_DEBUG(g_log, "canRunningCount=%u, from_type=%d", (uint32_t)room, fromType);
  return room;
}

int32_t dazTaskManager::getCanRunningGroupSubTaskCount(uint64_t taskId) {
  std::list<dazTask*>* list = nullptr;
  if (getTaskFromId(taskId)) {
    list = getGroupSubTasks(taskId);
    if (!list) {
      SLOG_WARN(g_log, "taskId:%llu not grouptask", (unsigned long long)taskId);
      return -1;
    }
  } else {
    uint64_t groupId = getGroupTaskIdBySubTaskId(taskId);
    list = groupId ? getGroupSubTasks(groupId) : nullptr;
    if (!list) {
      SLOG_WARN(g_log, "taskId:%llu not groupsubtask", (unsigned long long)taskId);
      return -1;
    }
  }
  int32_t running = 0;
  for (dazTask* sub : *list)
    if (sub->m_state == DAZ_TASK_STATE_RUNNING) ++running;
  const int32_t room = m_groupSubMaxRunning - running;
  SLOG_DEBUG(g_log, "canRunningCount=%u, runningCount=%u, taskid=%llu", (uint32_t)room,
             (uint32_t)running, (unsigned long long)taskId);
  return room;
}

bool dazTaskManager::holds(const dazTask* task) const {
  auto it = m_taskMap.find(task->m_taskid);
  return it != m_taskMap.end() && it->second == task;
}

std::vector<dazTaskManager::Candidate> dazTaskManager::waitingToStart(int32_t fromType) const {
  // Only waiting tasks of the type can start; a new task runs once its
  // create is answered (its row committed). Whether the map holds a task is
  // asked only of those that come up for a start.
  std::vector<Candidate> waiting;
  dazWaitingTasks::forEach([&](const dazTask* task) {
    if ((fromTypeOf(task) & fromType) != 0 && !task->m_rowUnacknowledged)
      waiting.push_back({task->m_priority, task->m_taskid, task});
  });
  return waiting;
}

void dazTaskManager::countRunning(int32_t running[3]) {
  running[0] = running[1] = running[2] = 0;
  // Only running tasks can take a place: the set of them instead of every
  // task. Those of this manager's task map count (a group's sub-tasks and
  // other managers' tasks are in the set too); the map holds each task
  // under its id.
  dazRunningTasks::forEach([&](const dazTask* task) {
    if (!holds(task) || !takesRunningPlace(task)) return;
    for (int i = 0; i < 3; ++i) running[i] += (fromTypeOf(task) & kLimitedTypes[i]) != 0;
  });
}

// Each task's end runs this: the three types share one count, counted anew
// only after a start or a stop, instead of a pass over every task the
// manager holds for each type and after each start (and a finished task
// stays in the map, so the passes grew with every task ever made).
void dazTaskManager::autoStartOrStop() {
  ++m_autoStartOrStopCalls;
  int32_t running[3];
  countRunning(running);
  for (int i = 0; i < 3; ++i)
    startOrStopWithin(kLimitedTypes[i], maxRunning(kLimitedTypes[i]) - running[i], running);
}

void dazTaskManager::autoStartNewTasks(int32_t fromTypes) {
  // The running tasks of the three types counted in one pass; a type whose
  // limit was reached then needs nothing more.
  if ((fromTypes & (kLimitedTypes[0] | kLimitedTypes[1] | kLimitedTypes[2])) == 0) return;
  int32_t before[3];
  countRunning(before);
  int32_t running[3] = {before[0], before[1], before[2]};
  // In the order of three automatic starts, each seeing what the one
  // before it started.
  for (int i = 0; i < 3; ++i) {
    const int32_t limit = maxRunning(kLimitedTypes[i]);
    if ((fromTypes & kLimitedTypes[i]) == 0 || limit - before[i] == 0) continue;
    startOrStopWithin(kLimitedTypes[i], limit - running[i], running);
  }
}

void dazTaskManager::autoStartOrStop(int32_t fromType) {
  autoStartOrStop(fromType, getCanRunningTaskCount(fromType, -1));
}

void dazTaskManager::autoStartOrStop(int32_t fromType, int32_t room) {
  int32_t running[3];
  if (room != 0) countRunning(running);
  startOrStopWithin(fromType, room, running);
}

void dazTaskManager::startThenPublish(dazTask* task) {
  // The refresh right after the start takes what the start read in its
  // own pass; nothing of it is left for a later refresh.
  const uint64_t id = task->m_taskid;
  task->m_readAtStart = true;
  task->startTask(false);
  task->m_readAtStart = false;
  UpdateSaveThenCallback(task);
  if (getTaskFromId(id) == task) task->m_startReading.reset();
}

void dazTaskManager::startOrStopWithin(int32_t fromType, int32_t room, int32_t running[3]) {
  // Full: nothing starts and nothing stops, whatever waits.
  if (room == 0) return;
  const int32_t index = limitedTypeIndex(fromType);
  // The room left once a start or a stop changed what runs.
  auto roomNow = [&] {
    countRunning(running);
    return index >= 0 ? maxRunning(fromType) - running[index]
                      : getCanRunningTaskCount(fromType, -1);
  };
  if (room > 0) {
    // The lowest priority first, equal priorities by ascending id. Usually
    // one or two start: a heap hands them out without sorting every waiting
    // task.
    std::vector<Candidate> waiting = waitingToStart(fromType);
    const auto later = [](const Candidate& x, const Candidate& y) { return y < x; };
    std::make_heap(waiting.begin(), waiting.end(), later);
    while (room > 0 && !waiting.empty()) {
      std::pop_heap(waiting.begin(), waiting.end(), later);
      const Candidate next = waiting.back();
      waiting.pop_back();
      // Tasks of other managers or groups wait beside this map's.
      dazTask* task = getTaskFromId(next.id);
      if (!task || task != next.task || (fromTypeOf(task) & fromType) == 0 ||
          task->m_state != DAZ_TASK_STATE_WAITING)
        continue;
      if (task->m_awaitsHostStart) task->m_startedUnasked = true;
      startThenPublish(task);
      room = roomNow();
    }
    return;
  }
  // Ids ascend in the task map, so a stable order by priority keeps equal
  // priorities in id order.
  std::multimap<int32_t, uint64_t, std::greater<int32_t>> descending;
  for (auto& entry : m_taskMap) descending.emplace(entry.second->m_priority, entry.first);
  for (auto& [priority, id] : descending) {
    dazTask* task = getTaskFromId(id);
    if (!task || (fromTypeOf(task) & fromType) == 0 || !takesRunningPlace(task)) continue;
    task->suspendTask(1001);
    UpdateSaveThenCallback(task);
    room = roomNow();
    if (room >= 0) break;
  }
}

void dazTaskManager::dispatchGroupSubTask(uint64_t groupId) {
  SLOG_DEBUG(g_log, "dispatchGroupSubTask group taskid=%llu", ull(groupId));
  dazTask* group = getTaskFromId(groupId);
  if (!group) {
    SLOG_WARN(g_log, "dispatchGroupSubTask err, not found task %llu", ull(groupId));
    return;
  }
  auto* list = getGroupSubTasks(groupId);
  if (!list) {
    SLOG_WARN(g_log, "dispatchGroupSubTask err, not found group task %llu", ull(groupId));
    return;
  }
  if (group->m_dplayerSubTask != -1) {
    dazTask* player = findGroupSubTask(*list, (uint64_t)(int64_t)group->m_dplayerSubTask);
    if (player && player->m_state == DAZ_TASK_STATE_RUNNING) return;
    group->m_dplayerSubTask = 0;
  }
  const uint32_t now = s_nowSeconds();
  int32_t running = 0;
  std::vector<dazTask*> candidates;
  for (dazTask* sub : *list) {
    bool selected = sub->m_subInfo && sub->m_subInfo->is_select == 1;
    if (selected) {
      if (sub->m_state == DAZ_TASK_STATE_RUNNING) {
        ++running;
      } else if (sub->m_state == DAZ_TASK_STATE_WAITING) {
        if ((int64_t)now - (int64_t)sub->m_stop_time < 2) {
          SLOG_DEBUG(g_log, "stop task just now, not to start! taskid=%llu", ull(sub->m_taskid));
        } else if (sub->m_favour == 4) {
          SLOG_DEBUG(g_log, "file removed from the drive, not to start, taskid=%llu",
                     ull(sub->m_taskid));
        } else {
          candidates.push_back(sub);
        }
      }
    } else if (sub->m_state == DAZ_TASK_STATE_RUNNING) {
      SLOG_DEBUG(g_log, "stop subtask [%llu]", ull(sub->m_taskid));
      sub->stopTask(1006);
      sub->m_state = DAZ_TASK_STATE_STOPPED;
    }
  }
  if (candidates.empty()) return;
  SLOG_DEBUG(g_log, "running_count=%d, m_maxGroupSubRunningTaskNum=%d", running,
             m_groupSubMaxRunning);
  int32_t quota = m_groupSubMaxRunning - running;
  for (int32_t i = 0; i < quota && i < (int32_t)candidates.size(); ++i) {
    dazTask* sub = candidates[i];
    SLOG_DEBUG(g_log, "start subtask [%llu]", ull(sub->m_taskid));
    sub->startTask(false);
    if (!sub->m_isDummyTask) UpdateSaveThenCallback(sub);
  }
}
