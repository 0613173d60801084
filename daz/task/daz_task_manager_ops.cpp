// dazTaskManager: start, stop, invalidation, deletion, destruction, rubbish
// and recovery of the task lists the daz_ API hands over. Each id is a
// top-level task of the task map or a sub-task in one group list; unknown ids
// are only logged and every bulk operation gives 0.
#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <vector>

#include "common/daz_common.h"
#include "task/daz_sqlite.h"
#include "task/daz_task.h"
#include "task/daz_task_manager.h"
#include "utility/slog.h"
#include "utility/ufs.h"

namespace {
// Turns lists of task ids into work on single tasks. Each bulk method looks an id up in the task
// map, and start, stop, delete and destroy go on to the group lists when it is not there. Stops
// and invalidations go through endTask, which cleans and publishes a task, while deletions and
// destructions go through removeTask, which frees the object. A group's sub-tasks are handled
// before the group itself, because their list is found by the group's id. When one sub-task
// changes, its group may be started, stopped, given another sub-task to run or removed.
SLogId g_log("DAZ");

// A task without create parameters counts as no group, so callers need no null check of their own.
bool isGroup(const dazTask* task) {
  return task->m_create_param && task->m_create_param->type == DAZ_TASK_TYPE_GROUP;
}
unsigned long long ull(uint64_t v) { return (unsigned long long)v; }
}  // namespace

// ------------------------------------------------------------ start

int32_t dazTaskManager::startTask(const uint64_t* ids, uint32_t count, bool makeRoom) {
  // A task that its creation's automatic start already ran (running, or
  // ended at once: a refused URL, a short file) takes the host's first start
  // as that start: running it again would send its end twice and ask its
  // origin twice. A later start runs it again.
  std::vector<uint64_t> wanted;
  wanted.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    dazTask* task = getTaskFromId(ids[i]);
    if (task && task->m_awaitsHostStart) {
      // The flag is copied before both are cleared, so this host start is the only one that can be
      // dropped. A task the automatic start ran and a later automatic stop put back to waiting
      // fails the state test below and is started normally.
      const bool ran = task->m_startedUnasked;
      task->m_awaitsHostStart = task->m_startedUnasked = false;
      if (ran &&
          (task->m_state == DAZ_TASK_STATE_RUNNING || task->m_state == DAZ_TASK_STATE_SUCCEEDED ||
           task->m_state == DAZ_TASK_STATE_FAILED)) {
        SLOG_DEBUG(g_log, "startTask TaskId=[%llu] already started by its creation", ull(ids[i]));
        continue;
      }
    }
    wanted.push_back(ids[i]);
  }
  // From here on ids points into the local vector, which lives until the function returns and so
  // outlasts the call at the end. If every id was dropped, count is 0 and the loops below do
  // nothing.
  ids = wanted.data();
  count = (uint32_t)wanted.size();
  if (makeRoom) {
    // This array hides the vector of the same name inside this block; the ids are still read
    // through the pointer set above.
    int32_t wanted[3] = {0, 0, 0};  // from-types 1, 2, 4
    for (uint32_t i = 0; i < count; ++i) {
      SLOG_DEBUG(g_log, "startTask TaskId=[%llu]", ull(ids[i]));
      dazTask* task = getTaskFromId(ids[i]);
      // Only top-level tasks need room under the from-type limits. A sub-task's id is logged here
      // and passed over, yet the start at the end still finds it in its group.
      if (!task) {
        SLOG_WARN(g_log, "startTask task not exist, TaskId=[%llu]", ull(ids[i]));
        continue;
      }
      // A running task already has its place, so reserving another would suspend a task for
      // nothing.
      if (task->m_state == DAZ_TASK_STATE_RUNNING || !task->m_create_param) continue;
      switch (task->m_create_param->from_type) {
        case DAZ_FROM_TYPE_DOWNLOAD:
          ++wanted[0];
          break;
        case DAZ_FROM_TYPE_PLAY:
          ++wanted[1];
          break;
        case DAZ_FROM_TYPE_PLAY_2:
          ++wanted[2];
          break;
        default:
          break;
      }
    }
    const daz_task_from_type types[3] = {DAZ_FROM_TYPE_DOWNLOAD, DAZ_FROM_TYPE_PLAY,
                                         DAZ_FROM_TYPE_PLAY_2};
    int32_t saved[3];
    for (int i = 0; i < 3; ++i) {
      saved[i] = maxRunning(types[i]);
      // Lowering the limit by the number about to start makes the automatic pass leave that many
      // places free. With a limit of 3, three running and two wanted, the limit becomes 1 and the
      // room 1 - 3 = -2, so two running tasks are suspended. With a limit of 3, one running and
      // one wanted, the room is 2 - 1 = 1 and a waiting task may start, possibly a requested one,
      // which the start below then skips as running.
      m_maxRunning[types[i]] = saved[i] - wanted[i];
    }
    autoStartOrStop(DAZ_FROM_TYPE_DOWNLOAD);
    autoStartOrStop(DAZ_FROM_TYPE_PLAY_2);
    autoStartOrStop(DAZ_FROM_TYPE_PLAY);
    // The real limits must be back before the start below, since startThenPublish and later
    // automatic passes would otherwise work with the lowered ones. The start itself compares
    // nothing with the limits.
    for (int i = 0; i < 3; ++i) m_maxRunning[types[i]] = saved[i];
  }
  return startTask(ids, count);
}

namespace {
// The sub-task `id` in the first group list (ascending group id) holding it.
dazTask* firstSubTask(dazTaskManager* mgr, uint64_t id, uint64_t* groupId) {
  // The group id is written only on a match, so the caller may use it only when a sub-task is
  // returned.
  for (auto& group : mgr->m_groupMap)
    if (dazTask* sub = dazTaskManager::findGroupSubTask(group.second, id)) {
      *groupId = group.first;
      return sub;
    }
  return nullptr;
}
}  // namespace

int32_t dazTaskManager::startTask(const uint64_t* ids, uint32_t count) {
  SLOG_DEBUG(g_log, "startTask task count:%u", count);
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t id = ids[i], groupId = 0;
    SLOG_DEBUG(g_log, "startTask TaskId=[%llu]", ull(id));
    if (dazTask* task = getTaskFromId(id)) {
      // This relies on the numeric order of the states: any state numbered above
      // DAZ_TASK_STATE_FILE_MISSING is refused. Renumbering or adding states changes what can be
      // started.
      if (task->m_state == DAZ_TASK_STATE_RUNNING || task->m_state > DAZ_TASK_STATE_FILE_MISSING) {
        SLOG_WARN(g_log, "err task state:%d\n", (int32_t)task->m_state);
        continue;
      }
      startThenPublish(task);
      continue;
    }
    dazTask* sub = firstSubTask(this, id, &groupId);
    if (!sub) {
      SLOG_WARN(g_log, "startTask task not exist, TaskId=[%llu]", ull(id));
      continue;
    }
    SLOG_DEBUG(g_log, "Try to start subTask, group taskid=%llu, taskid=%llu", ull(groupId),
               ull(id));
    if (sub->m_state == DAZ_TASK_STATE_RUNNING || sub->m_state == DAZ_TASK_STATE_SUB_REFUSED) {
      SLOG_DEBUG(g_log, "err task state:%d\n", (int32_t)sub->m_state);
      continue;
    }
    // An explicit start does not look at the group's running limit; that limit is applied by
    // dispatchGroupSubTask. On failure the group is left as it was and nothing is published.
    int32_t rc = sub->startTask(false);
    if (rc != 0) {
      SLOG_ERROR(g_log, "start sub Task:%llu failed, err=%d", ull(id), rc);
      continue;
    }
    dazTask* groupTask = getTaskFromId(groupId);
    // A running sub-task needs its group running too. The test again depends on state order: a
    // group already running, or in a state numbered above DAZ_TASK_STATE_FAILED, is left alone.
    // The group is published before the sub-task, even if its own start failed.
    if (groupTask && groupTask->m_state <= DAZ_TASK_STATE_FAILED &&
        groupTask->m_state != DAZ_TASK_STATE_RUNNING) {
      SLOG_DEBUG(g_log, "start grouptask id=%llu by subtask id=%llu", ull(groupId), ull(id));
      int32_t grc = groupTask->startTask(true);
      if (grc != 0) SLOG_ERROR(g_log, "start grouptask failed, err=%d", grc);
      UpdateSaveThenCallback(groupTask);
    }
    UpdateSaveThenCallback(sub);
  }
  return 0;
}

// ------------------------------------------------------------ stop, invalidate

namespace {
// Stops (or marks failed) a task's engine task, files kept, and publishes it.
void endTask(dazTaskManager* mgr, dazTask* task, bool failed, uint32_t reason) {
  task->cleanTask(false, failed, reason);
  mgr->UpdateSaveThenCallback(task);
}
// The same for every sub-task of a group that has not succeeded; the group
// then has no player sub-task.
void endGroupSubTasks(dazTaskManager* mgr, dazTask* group, bool failed, uint32_t reason) {
  auto* list = mgr->getGroupSubTasks(group->m_taskid);
  if (!list) return;
  // The loop walks a copy of the pointers, so a change to the group's list while a sub-task is
  // published cannot upset the iteration. The copy does not keep the sub-tasks themselves alive.
  for (dazTask* sub : std::vector<dazTask*>(list->begin(), list->end()))
    if (sub->m_state != DAZ_TASK_STATE_SUCCEEDED) endTask(mgr, sub, failed, reason);
  // With -1 dispatchGroupSubTask skips its player check; any other value makes it look that
  // sub-task up and start nothing while it runs.
  group->m_dplayerSubTask = -1;
}
}  // namespace

int32_t dazTaskManager::stopTask(dazTask* task, uint32_t reason) {
  endTask(this, task, false, reason);
  return 0;
}

void dazTaskManager::stopGroupTask(dazTask* group, uint32_t reason) {
  endGroupSubTasks(this, group, false, reason);
}

// True when no sub-task is running, whether the rest are waiting, stopped or finished, and also
// for an empty list. An unknown group gives false.
bool dazTaskManager::needStopGroupTask(uint64_t groupId) {
  auto* list = getGroupSubTasks(groupId);
  if (!list) {
    SLOG_ERROR(g_log, "needStopGroupTask grouptask not exist, taskid=%llu", ull(groupId));
    return false;
  }
  for (dazTask* sub : *list)
    if (sub->m_state == DAZ_TASK_STATE_RUNNING) return false;
  SLOG_DEBUG(g_log, "groupTaskID=%llu all subtask not running", ull(groupId));
  return true;
}

int32_t dazTaskManager::stopTask(const uint64_t* ids, uint32_t count, uint32_t reason) {
  SLOG_DEBUG(g_log, "stopTask task count:%u", count);
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t id = ids[i], groupId = 0;
    SLOG_DEBUG(g_log, "stopTask TaskId=[%llu]", ull(id));
    if (dazTask* task = getTaskFromId(id)) {
      // After an explicit stop the next host start must be a real one. If the flags stayed set, a
      // task that had been started automatically and had ended could have that start dropped.
      task->m_awaitsHostStart = task->m_startedUnasked = false;
      // stopGroupTask ends only the sub-tasks; the stopTask after it ends the group's own task.
      if (isGroup(task)) stopGroupTask(task, reason);
      stopTask(task, reason);
      continue;
    }
    dazTask* sub = firstSubTask(this, id, &groupId);
    if (!sub) {
      SLOG_WARN(g_log, "stopTask task not exist, TaskId=[%llu]", ull(id));
      continue;
    }
    SLOG_DEBUG(g_log, "Try to stop subTask, group taskid=%llu, taskid=%llu", ull(groupId), ull(id));
    stopTask(sub, reason);
    // Stopping the last running sub-task stops the group, even when others wait. With A running
    // and B waiting, stopping A stops the group and B does not start; with C running as well, the
    // group goes on and B may take the free place.
    if (needStopGroupTask(groupId)) {
      SLOG_DEBUG(g_log, "Try to Stop group task, taskid=%llu", ull(groupId));
      if (dazTask* groupTask = getTaskFromId(groupId)) stopTask(groupTask, reason);
    } else {
      SLOG_DEBUG(g_log, "Try to start another sub task");
      dispatchGroupSubTask(groupId);
    }
  }
  return 0;
}

int32_t dazTaskManager::invalidTask(dazTask* task, uint32_t reason) {
  endTask(this, task, true, reason);
  return 0;
}

void dazTaskManager::invalidGroupTask(dazTask* group, uint32_t reason) {
  endGroupSubTasks(this, group, true, reason);
}

// Only top-level ids are handled; a sub-task is reached through its group. Sub-tasks that
// succeeded keep their result, but the group's own task is ended as failed whatever its state.
int32_t dazTaskManager::invalidTask(const uint64_t* ids, uint32_t count, uint32_t reason) {
  SLOG_DEBUG(g_log, "invalid task count:%u", count);
  for (uint32_t i = 0; i < count; ++i) {
    SLOG_DEBUG(g_log, "invalidTask TaskId=[%llu]", ull(ids[i]));
    dazTask* task = getTaskFromId(ids[i]);
    if (!task) {
      SLOG_WARN(g_log, "invalidTask task not exist, TaskId=[%llu]", ull(ids[i]));
      continue;
    }
    if (isGroup(task)) invalidGroupTask(task, reason);
    invalidTask(task, reason);
  }
  return 0;
}

// ------------------------------------------------------------ delete, destroy

namespace {
// Removes a task object: its size query ends, its engine task stops (files
// kept or removed), the object and its row go.
void removeTask(dazTaskManager* mgr, dazTask* task, bool removeFiles) {
  // These three calls need the live object, so they come before the delete. The id and the
  // top-level test are copied for the same reason, as the map and the database are updated
  // afterwards.
  mgr->stopQuerySize(task);
  task->cleanTask(removeFiles, false, 1010);
  mgr->indexRemoved(task);
  uint64_t id = task->m_taskid;
  bool topLevel = task->m_group_taskid == 0;
  delete task;
  // A sub-task has a non-zero group id and no entry in the task map. Taking it out of its group's
  // list is the caller's job and must happen first, or the list keeps a pointer to a freed object.
  if (topLevel) mgr->m_taskMap.erase(id);
  if (mgr->m_pDB) mgr->noteStoreResult(mgr->m_pDB->deleteTaskToDB(id));
}
}  // namespace

int32_t dazTaskManager::deleteTask(dazTask* task) {
  SLOG_DEBUG(g_log, "delete taskId=%llu, groupTaskId=%llu", ull(task->m_taskid),
             ull(task->m_group_taskid));
  removeTask(this, task, false);
  return 0;
}

int32_t dazTaskManager::destroyTask(dazTask* task) {
  SLOG_DEBUG(g_log, "destroy taskId=%llu, groupTaskId=%llu", ull(task->m_taskid),
             ull(task->m_group_taskid));
  removeTask(this, task, true);
  return 0;
}

namespace {
// Takes a group's list out of the group map and removes each sub-task.
void removeGroupList(dazTaskManager* mgr, dazTask* group, bool removeFiles) {
  auto it = mgr->m_groupMap.find(group->m_taskid);
  if (it == mgr->m_groupMap.end()) return;
  std::list<dazTask*> list;
  // The list is detached before the first sub-task is freed, so a lookup of this group during the
  // removals cannot reach freed sub-tasks.
  list.swap(it->second);
  mgr->m_groupMap.erase(it);
  for (dazTask* sub : list) removeFiles ? mgr->destroyTask(sub) : mgr->deleteTask(sub);
}
}  // namespace

void dazTaskManager::deleteGroupTask(dazTask* group) { removeGroupList(this, group, false); }

void dazTaskManager::destroyGroupTask(dazTask* group) {
  SLOG_DEBUG(g_log, "try to destroy grouptask, taskid=%llu", ull(group->m_taskid));
  removeGroupList(this, group, true);
}

namespace {
// Removes the sub-task `id` from its group's list (delete keeps its files,
// destroy removes them). The group's id, or 0 when no group holds the id.
uint64_t removeSubTask(dazTaskManager* mgr, uint64_t id, bool removeFiles) {
  const char* op = removeFiles ? "destroy" : "delete";
  uint64_t groupId = mgr->getGroupTaskIdBySubTaskId(id);
  if (groupId == 0) {
    SLOG_WARN(g_log, "%sTask group sub task not exist, TaskId=[%llu]", op, ull(id));
    return 0;
  }
  std::list<dazTask*>& list = mgr->m_groupMap[groupId];
  dazTask* sub = dazTaskManager::findGroupSubTask(list, id);
  // The pointer leaves the list before the object is freed. The list stays in the group map even
  // when it is now empty; the callers test for that and remove the group.
  list.remove(sub);
  removeFiles ? mgr->destroyTask(sub) : mgr->deleteTask(sub);
  SLOG_DEBUG(g_log, "%s group sub task, taskId=%llu", op, ull(id));
  SLOG_DEBUG(g_log, "remove subTask taskid=%llu, subTaskList size=%llu", ull(id), ull(list.size()));
  return groupId;
}
}  // namespace

int32_t dazTaskManager::deleteTask(const uint64_t* ids, uint32_t count) {
  SLOG_DEBUG(g_log, "deleteTask task begin, count:%u", count);
  // One call removes the rows of all the given ids, including ids with no task in memory.
  // Sub-tasks deleted along with their group are not in ids, so their rows go through removeTask.
  if (m_pDB) noteStoreResult(m_pDB->deleteTasksFromDB(ids, count));
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t id = ids[i];
    SLOG_DEBUG(g_log, "deleteTask TaskId=[%llu]", ull(id));
    if (dazTask* task = getTaskFromId(id)) {
      if (isGroup(task)) deleteGroupTask(task);
      deleteTask(task);
      continue;
    }
    uint64_t groupId = removeSubTask(this, id, false);
    if (groupId == 0) continue;
    std::list<dazTask*>& list = m_groupMap[groupId];
    dazTask* group = getTaskFromId(groupId);
    if (group) group->updateGroupBySubChanged();
    if (list.empty()) {
      SLOG_DEBUG(g_log, "all group subtask deleted, now delelte group task, taskid=%llu",
                 ull(groupId));
      // The erase ends the life of the list that the reference above names, so it must not be used
      // after this.
      m_groupMap.erase(groupId);
      if (group) deleteTask(group);
    }
  }
  SLOG_DEBUG(g_log, "deleteTask task end, count:%u", count);
  return 0;
}

namespace {
// Reads errno, so it must be called directly after the call that failed.
void logRemoveDirFailure() { SLOG_ERROR(g_log, "remove dir failed, err=%s", strerror(errno)); }
}  // namespace

int32_t dazTaskManager::destroyTask(const uint64_t* ids, uint32_t count) {
  SLOG_DEBUG(g_log, "destroyTask task count:%u", count);
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t id = ids[i];
    SLOG_DEBUG(g_log, "destroyTask TaskId=[%llu]", ull(id));
    if (dazTask* task = getTaskFromId(id)) {
      if (!isGroup(task)) {
        destroyTask(task);
        continue;
      }
      destroyGroupTask(task);
      m_queryingSubtaskList.erase(id);
      // The directory name comes from the group's task, so it is taken before deleteTask frees
      // that object.
      std::string dir = task->getFullName(0, false);
      deleteTask(task);
      SLOG_DEBUG(g_log, "try to remove group dir=%s", dir.c_str());
      // rmdir removes only an empty directory. If anything is left in it, the directory stays and
      // the failure is just logged.
      if (!dir.empty() && rmdir(dir.c_str()) != 0) logRemoveDirFailure();
      continue;
    }
    uint64_t groupId = removeSubTask(this, id, true);
    if (groupId == 0) continue;
    std::list<dazTask*>& list = m_groupMap[groupId];
    SLOG_DEBUG(g_log, "Try to start another sub task");
    // Destroying a running sub-task frees a place in the group, which a waiting one can take. With
    // an empty list this starts nothing.
    dispatchGroupSubTask(groupId);
    dazTask* group = getTaskFromId(groupId);
    if (group) group->updateGroupBySubChanged();
    if (list.empty()) {
      SLOG_DEBUG(g_log, "all group subtask destroyed, now destroy group task, taskid=%llu",
                 ull(groupId));
      // Read before the group is freed. Without a group task the name is empty and the directory
      // removal is skipped.
      std::string dir = group ? group->getFullName(0, false) : std::string();
      m_groupMap.erase(groupId);
      if (group) deleteTask(group);
      SLOG_DEBUG(g_log, "try to remove group dir=%s", dir.c_str());
      if (!dir.empty() && ufs::rmpath(dir.c_str()) != 0) logRemoveDirFailure();
    }
  }
  return 0;
}

// ------------------------------------------------------------ rubbish, recovery

int32_t dazTaskManager::rubbishTask(dazTask* task) {
  // A waiting task only has its state changed: the automatic start and the group dispatch pick
  // waiting tasks, so as stopped it stays out of both. Other states are kept.
  if (task->m_state == DAZ_TASK_STATE_RUNNING)
    task->cleanTask(false, false, 1010);
  else if (task->m_state == DAZ_TASK_STATE_WAITING)
    task->m_state = DAZ_TASK_STATE_STOPPED;
  task->m_in_rubbish = true;
  SaveTaskToDB(task);
  return 0;
}

int32_t dazTaskManager::recoverTask(dazTask* task) {
  // A task outside the rubbish is neither started nor saved. One that was waiting when it went in
  // comes back as stopped and does not start by itself.
  if (!task->m_in_rubbish) return 0;
  task->m_in_rubbish = false;
  if (task->m_state == DAZ_TASK_STATE_RUNNING) task->startTask(false);
  SaveTaskToDB(task);
  return 0;
}

// Marks the sub-tasks only; the group's own task needs a separate rubbishTask call.
void dazTaskManager::rubbishGroupTask(dazTask* group) {
  if (auto* list = getGroupSubTasks(group->m_taskid))
    for (dazTask* sub : *list) rubbishTask(sub);
}

void dazTaskManager::recoverGroupTask(dazTask* group) {
  if (auto* list = getGroupSubTasks(group->m_taskid))
    for (dazTask* sub : *list) recoverTask(sub);
}

namespace {
// Marks the rows first (rows of tasks not in memory included), then applies
// `one` to each top-level task, a group's sub-tasks before the group.
template <typename One>
void markTopLevel(dazTaskManager* mgr, const uint64_t* ids, uint32_t count, bool inRubbish,
                  const char* name, One one) {
  SLOG_DEBUG(g_log, "%s task begin, count:%u", name, count);
  // The given ids are marked in one call. A group's sub-tasks need not be among them, so their
  // rows are written when `one` saves each sub-task.
  if (mgr->m_pDB) mgr->m_pDB->rubbishTasksToDB(ids, count, inRubbish);
  for (uint32_t i = 0; i < count; ++i) {
    SLOG_DEBUG(g_log, "%s TaskId=[%llu]", name, ull(ids[i]));
    dazTask* task = mgr->getTaskFromId(ids[i]);
    if (!task) {
      SLOG_WARN(g_log, "%s task not exist, TaskId=[%llu]", name, ull(ids[i]));
      continue;
    }
    if (isGroup(task))
      if (auto* list = mgr->getGroupSubTasks(task->m_taskid))
        for (dazTask* sub : *list) one(sub);
    one(task);
  }
  SLOG_DEBUG(g_log, "%s task end, count:%u", name, count);
}
}  // namespace

int32_t dazTaskManager::rubbishTask(const uint64_t* ids, uint32_t count) {
  // The lambda's pointer argument selects the single-task overload, not this one.
  markTopLevel(this, ids, count, true, "rubbishTask", [this](dazTask* t) { rubbishTask(t); });
  return 0;
}

int32_t dazTaskManager::recoverTask(const uint64_t* ids, uint32_t count) {
  markTopLevel(this, ids, count, false, "recoverTask", [this](dazTask* t) { recoverTask(t); });
  return 0;
}
