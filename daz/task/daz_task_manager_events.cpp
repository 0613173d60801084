// dazTaskManager: the host's task events, the engine's status notices for
// group sub-tasks and the map from engine task ids to daz task ids.
#include "task/daz_task.h"
#include "task/daz_task_manager.h"
#include "utility/slog.h"

namespace {
SLogId g_log("DAZ");
unsigned long long ull(uint64_t v) { return (unsigned long long)v; }

// Data handed to the host lives for the call only.
void callWithParam(daz_event_callback cb, uint64_t first, uint64_t second, int32_t event, const dazTask* task) {
  daz_create_task_param* copy = dazTask::CreateParamDup(task->m_create_param);
  cb(first, second, event, copy);
  dazTask::FreeParam(copy);
}
void callWithInfo(daz_event_callback cb, uint64_t id, int32_t event, const dazTask* task) {
  daz_task_info* copy = task->taskInfoDup();
  cb(id, 0, event, copy);
  dazTask::TaskInfoFree(copy);
}
}  // namespace

void dazTaskManager::eventCallback(dazTask* task, int32_t event) {
  SLOG_DEBUG(g_log, "eventCallback: taskid=%llu, grouptaskid=%llu, event=%d", ull(task->m_taskid),
             ull(task->m_group_taskid), event);
  daz_event_callback cb = m_callbacks[DAZ_CALLBACK_TASK_EVENT];
  if (!cb && !m_groupCallback) {
    SLOG_DEBUG(g_log, "NOT set taskcallback & m_groupCallback");
    return;
  }
  const bool sub = task->m_group_taskid != 0;
  switch (event) {
    case DAZ_EVENT_STATE_OTHER:
    case DAZ_EVENT_TASK_SUCCESS:
    case DAZ_EVENT_TASK_RUNNING:
    case DAZ_EVENT_TASK_STOPPED:
    case DAZ_EVENT_TASK_FAILED:
      if (!cb) return;
      if (sub) {
        SLOG_DEBUG(g_log, "groupsubtask taskid=%llu, grouptaskid=%llu, event=%d", ull(task->m_taskid),
                   ull(task->m_group_taskid), event);
        callWithParam(cb, task->m_group_taskid, task->m_taskid, event, task);
      } else if (task->m_create_param && task->m_create_param->type == DAZ_TASK_TYPE_GROUP) {
        SLOG_DEBUG(g_log, "grouptask taskid=%llu, event=%d", ull(task->m_taskid), event);
        callWithParam(cb, task->m_taskid, 0, event, task);
      } else {
        callWithInfo(cb, task->m_taskid, event, task);
      }
      return;
    case DAZ_EVENT_TASK_NAME_CHANGE:
      SLOG_DEBUG(g_log, "DAZ_EVENT_TASK_NAME_CHANGE, taskid=%llu", ull(task->m_taskid));
      if (!sub && cb) callWithInfo(cb, task->m_taskid, event, task);
      return;
    case DAZ_EVENT_GROUP_DUMMY_TASK:
      if (!sub) {
        SLOG_DEBUG(g_log, "DAZ_EVENT_GROUP_DUMMY_TASK, taskid=%llu", ull(task->m_taskid));
        return;
      }
      if (cb) callWithParam(cb, task->m_group_taskid, task->m_taskid, event, task);
      if (m_groupCallback) {
        SLOG_DEBUG(g_log, "DAZ_EVENT_GROUP_DUMMY_TASK, groupid:%llu, subtaskid:%llu", ull(task->m_group_taskid),
                   ull(task->m_taskid));
        TryToQueryTaskUrl(task->m_group_taskid, task->m_taskid);
      }
      return;
    case DAZ_EVENT_TASK_EXPIRED:
      SLOG_DEBUG(g_log, "DAZ_EVENT_TASK_EXPIRED, taskid=%llu", ull(task->m_taskid));
      if (cb) cb(task->m_taskid, 0, event, nullptr);
      return;
    case DAZ_EVENT_GROUP_TASK_EXPIRED:
      if (!sub) {
        SLOG_ERROR(g_log, "eventcallback error, taskid=%llu", ull(task->m_taskid));
        return;
      }
      SLOG_DEBUG(g_log, "DAZ_EVENT_GROUP_TASK_EXPIRED, taskid=%llu", ull(task->m_taskid));
      if (cb) callWithParam(cb, task->m_group_taskid, task->m_taskid, event, task);
      return;
    default:
      return;
  }
}

void dazTaskManager::TryToQueryTaskUrl(uint64_t groupId, uint64_t subTaskId) {
  // The URL query of dummy sub-tasks asks the host for real URLs through the
  // group callback; here the sub-task is only marked as being asked about.
  m_queryingSubtaskList[groupId].insert(subTaskId);
}

daz_task_state dazTaskManager::callbackEventToState(int32_t event) {
  if (event == 1) return DAZ_TASK_STATE_SUCCEEDED;
  if (event == 3) return DAZ_TASK_STATE_FAILED;
  SLOG_DEBUG(g_log, "invalid event");
  return DAZ_TASK_STATE_WAITING;
}

void dazTaskManager::notifyTaskStatusChanged(uint64_t engineTaskId, int32_t event) {
  SLOG_DEBUG(g_log, "engTaskId:%llu, event:%d", ull(engineTaskId), event);
  uint64_t id = getTaskId(engineTaskId);
  if (id == 0) {
    SLOG_ERROR(g_log, "can not find taskid");
    return;
  }
  uint64_t group = getGroupTaskIdBySubTaskId(id);
  if (group == 0) {
    SLOG_DEBUG(g_log, "task not groupsubtask");
    return;
  }
  dazTask* sub = getTaskFromId(group, id);
  if (!sub) {
    SLOG_ERROR(g_log, "task not exist, taskId=%llu", ull(id));
    return;
  }
  sub->notifyTaskStatusChanged(callbackEventToState(event));
}

void dazTaskManager::setTaskId(uint64_t engineId, uint64_t dazId) {
  auto it = m_engineIdMap.find(engineId);
  if (it != m_engineIdMap.end()) {
    SLOG_ERROR(g_log, "invalid engId:%llu, taskId:%llu", ull(engineId), ull(dazId));
    it->second = dazId;
    return;
  }
  m_engineIdMap.emplace(engineId, dazId);
}

uint64_t dazTaskManager::getTaskId(uint64_t engineId) {
  auto it = m_engineIdMap.find(engineId);
  if (it == m_engineIdMap.end()) {
    SLOG_ERROR(g_log, "invalid engId, not exist");
    return 0;
  }
  return it->second;
}
