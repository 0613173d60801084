// dazTaskManager: the host's task events, the engine's status notices for
// group sub-tasks and the map from engine task ids to daz task ids.
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "common/daz_common.h"
#include "task/daz_engine_reading.h"
#include "task/daz_query.h"
#include "task/daz_task.h"
#include "task/daz_task_manager.h"
#include "utility/slog.h"

namespace {
SLogId g_log("DAZ");
unsigned long long ull(uint64_t v) { return (unsigned long long)v; }

// Data handed to the host lives for the call only.
void callWithParam(daz_event_callback cb, uint64_t first, uint64_t second, int32_t event,
                   const dazTask* task) {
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
      // One failure (or any other state) is published by several paths in
      // one refresh (the refresh itself, the stop it triggers, the running
      // limit that re-runs, the group's sum); the host hears it once.
      // Event 0 stands for several states: the state itself tells them apart.
      if (const int32_t reported = event * 16 + (int32_t)task->m_state;
          task->m_reportedStateEvent == reported) {
        SLOG_DEBUG(g_log, "state event %d already reported, taskid=%llu", event,
                   ull(task->m_taskid));
        return;
      } else {
        task->m_reportedStateEvent = reported;
      }
      if (!cb) return;
      if (sub) {
        SLOG_DEBUG(g_log, "groupsubtask taskid=%llu, grouptaskid=%llu, event=%d",
                   ull(task->m_taskid), ull(task->m_group_taskid), event);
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
        SLOG_DEBUG(g_log, "DAZ_EVENT_GROUP_DUMMY_TASK, groupid:%llu, subtaskid:%llu",
                   ull(task->m_group_taskid), ull(task->m_taskid));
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
  SLOG_DEBUG(g_log, "groupTaskId:%llu, subTaskId:%llu", ull(groupId), ull(subTaskId));
  auto* subs = getTaskFromId(groupId) ? getGroupSubTasks(groupId) : nullptr;
  if (!subs) {
    SLOG_ERROR(g_log, "invalid groupTaskId");
    return;
  }
  // One request open at a time: the next goes out after the host answered.
  if (m_isQueryingUrl) {
    SLOG_DEBUG(g_log, "m_isQueryingUrl");
    return;
  }
  const std::list<dazTask*> list = *subs;
  std::unordered_set<uint64_t> asked = m_queryingSubtaskList[groupId];
  const size_t batchMax = m_groupSubMaxRunning > 0 ? 2 * (size_t)m_groupSubMaxRunning : 0;
  std::vector<uint64_t> batch;
  for (dazTask* sub : list) {
    if (batch.size() >= batchMax) break;
    if (!sub->m_isDummyTask) {
      SLOG_DEBUG(g_log, "taskId:%llu, not dummytask", ull(sub->m_taskid));
      continue;
    }
    if (asked.count(sub->m_taskid)) {
      SLOG_DEBUG(g_log, "taskId:%llu, queryingSubtaskList already insert", ull(sub->m_taskid));
      continue;
    }
    if (!sub->m_changeOriginUrl.empty()) continue;
    asked.insert(sub->m_taskid);
    batch.push_back(sub->m_taskid);
    SLOG_DEBUG(g_log, "try to query:%llu", ull(sub->m_taskid));
  }
  m_queryingSubtaskList[groupId] = std::move(asked);
  SLOG_DEBUG(g_log, "newQueryingList size:%u", (uint32_t)batch.size());
  if (batch.empty()) return;

  auto* request = static_cast<daz_group_subtask_callback_info_list*>(
      calloc(1, sizeof(daz_group_subtask_callback_info_list)));
  auto* items = static_cast<daz_group_subtask_callback_info*>(
      calloc(batch.size(), sizeof(daz_group_subtask_callback_info)));
  if (!request || !items) {
    free(request);
    free(items);
    return;
  }
  request->count = (uint32_t)batch.size();
  request->items = items;
  for (size_t i = 0; i < batch.size(); ++i) {
    dazTask* sub = getTaskFromId(groupId, batch[i]);
    if (!sub || !sub->m_create_param) continue;
    items[i].task_id = sub->m_taskid;
    daz_STR_DUP(&items[i].entryid, &sub->m_create_param->entryid);
    SLOG_DEBUG(g_log, "subtaskid:%llu, entryid:%s", ull(sub->m_taskid),
               daz_str_text(items[i].entryid).c_str());
  }
  m_isQueryingUrl = true;
  auto cb = reinterpret_cast<daz_event_callback>(m_groupCallback);
  cb(groupId, 0, DAZ_EVENT_GROUP_DUMMY_TASK, request);
  for (size_t i = 0; i < batch.size(); ++i) daz_str_free(&items[i].entryid);
  free(items);
  free(request);
}

int32_t dazTaskManager::reqQueryHubInfo(daz_query_callback callback, const std::string& url,
                                        uint32_t) {
  if (!m_query) {
    SLOG_ERROR(g_log, "reqQueryHubInfo failed, no query object");
    return -1;
  }
  return m_query->reqQueryResInfo(callback, url, m_peerId);
}

int32_t dazTaskManager::queryHubCallBack(daz_query_info* info) {
  if (info && info->user_data)
    static_cast<dazTaskManager*>(info->user_data)->handleQueryHubCallBack(info);
  return 0;
}

void dazTaskManager::handleQueryHubCallBack(const daz_query_info* info) {
  if (!info) return;
  const std::string url(info->url, strnlen(info->url, sizeof(info->url)));
  SLOG_DEBUG(g_log, "handleQueryHubCallBack filesize:%llu, url:%s", ull(info->file_size),
             UrlForLog(url).c_str());
  auto it = m_querySizeMap.find(url);
  if (it == m_querySizeMap.end()) return;
  dazTask* task = it->second;
  task->m_file_size = info->file_size;
  if (task->m_subInfo) task->m_subInfo->file_size = info->file_size;
  m_querySizeMap.erase(it);
}

daz_task_state dazTaskManager::callbackEventToState(int32_t event) {
  if (event == 1) return DAZ_TASK_STATE_SUCCEEDED;
  if (event == 3) return DAZ_TASK_STATE_FAILED;
  SLOG_DEBUG(g_log, "invalid event");
  return DAZ_TASK_STATE_WAITING;
}

void dazTaskManager::notifyTaskStatusChanged(uint64_t engineTaskId, int32_t event,
                                             const dazEngineReading* reading) {
  SLOG_DEBUG(g_log, "engTaskId:%llu, event:%d", ull(engineTaskId), event);
  uint64_t id = getTaskId(engineTaskId);
  if (id == 0) {
    SLOG_ERROR(g_log, "can not find taskid");
    return;
  }
  uint64_t group = getGroupTaskIdBySubTaskId(id);
  if (group == 0) {
    // The engine's word is final: the task takes its end state now rather
    // than at the next once-a-second refresh, from the records the notice
    // brought where it did. A task this thread no longer sees running was
    // refreshed since (by a later read than the notice's) or stopped.
    SLOG_DEBUG(g_log, "task not groupsubtask");
    dazTask* task = getTaskFromId(id);
    if (task && task->m_state == DAZ_TASK_STATE_RUNNING) task->update(reading);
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
