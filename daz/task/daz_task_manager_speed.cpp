// dazTaskManager: per-task speed limits and statistics handed to the engine
// task behind a daz task.
#include "task/daz_task.h"
#include "task/daz_task_manager.h"
#include "task_manager/qj_download_lib.h"
#include "utility/slog.h"

namespace {
SLogId g_log("DAZ");
unsigned long long ull(uint64_t v) { return (unsigned long long)v; }
uint64_t etidOf(const dazTask* task) { return task->m_subInfo ? task->m_subInfo->etid : 0; }
}  // namespace

int32_t dazTaskManager::setTaskSpeedLimit(uint64_t taskId, uint64_t subTaskId, int64_t speed) {
  dazTask* task = getTaskFromId(taskId);
  if (!task) {
    SLOG_WARN(g_log, "err, not found task %llu", ull(taskId));
    return DAZ_ERR_NO_TASK;
  }
  if (speed < -1) {
    SLOG_WARN(g_log, "err, invalid dlSpeed param");
    return DAZ_ERR_PARAM;
  }
  if (task->m_create_param && task->m_create_param->type == DAZ_TASK_TYPE_GROUP) {
    auto* list = getGroupSubTasks(taskId);
    if (!list) {
      SLOG_ERROR(g_log, "grouptask not exist, taskid=%llu", ull(taskId));
      return DAZ_ERR_NO_TASK;
    }
    dazTask* sub = findGroupSubTask(*list, subTaskId);
    if (!sub) {
      SLOG_WARN(g_log, "subTaskId:%llu, not found subtask %llu", ull(subTaskId), ull(subTaskId));
      return DAZ_ERR_NO_TASK;
    }
    if (etidOf(sub) != 0) {
      int32_t rc = QJSetTaskSpeedLimit(etidOf(sub), speed);
      SLOG_DEBUG(g_log, "QJSetTaskSpeedLimit ret=%d, subtask taskid=%llu", rc, ull(subTaskId));
      return rc == QJ_API_SUCCESS ? 0 : DAZ_ERR_ENGINE;
    }
    sub->m_max_download_speed = speed;
    SLOG_ERROR(g_log, "et taskid invalid");
    return DAZ_ERR_NO_TASK;
  }
  if (etidOf(task) != 0) {
    int32_t rc = QJSetTaskSpeedLimit(etidOf(task), speed);
    if (rc == QJ_API_SUCCESS) {
      SLOG_DEBUG(g_log, "dlSp=%lld", (long long)task->m_max_download_speed);
      return 0;
    }
    SLOG_WARN(g_log, "setTaskSp err, rc=%d", rc);
    return DAZ_ERR_ENGINE;
  }
  task->m_max_download_speed = speed;
  SLOG_DEBUG(g_log, "et taskid invalid");
  return 0;
}

int32_t dazTaskManager::setGroupAllSubTaskSpeedLimit(uint64_t groupId, int64_t speed) {
  SLOG_DEBUG(g_log, "taskId=%llu, maxDownloadSpeed=%lld", ull(groupId), (long long)speed);
  dazTask* group = getTaskFromId(groupId);
  if (!group || !group->m_create_param || group->m_create_param->type != DAZ_TASK_TYPE_GROUP) {
    SLOG_WARN(g_log, "err, not found group task %llu", ull(groupId));
    return DAZ_ERR_NO_TASK;
  }
  if (speed < -1) {
    SLOG_WARN(g_log, "err, invalid dlSpeed param");
    return DAZ_ERR_PARAM;
  }
  auto* list = getGroupSubTasks(groupId);
  if (!list) {
    SLOG_ERROR(g_log, "grouptask not exist, taskid=%llu", ull(groupId));
    return DAZ_ERR_NO_TASK;
  }
  for (dazTask* sub : *list) {
    if (etidOf(sub) != 0) {
      int32_t rc = QJSetTaskSpeedLimit(etidOf(sub), speed);
      if (rc != QJ_API_SUCCESS)
        SLOG_ERROR(g_log, "setTaskSpeedLimit err, rc=%d, subTaskId=%llu", rc, ull(sub->m_taskid));
    } else {
      sub->m_max_download_speed = speed;
      SLOG_DEBUG(g_log, "et task invalid");
    }
  }
  SLOG_DEBUG(g_log, "set group subtask speedlimit succ, taskid=%llu", ull(groupId));
  return 0;
}

int32_t dazTaskManager::statExternalInfo(uint64_t id, int32_t fileIndex, const char* key,
                                         const char* value) {
  if (dazTask* task = getTaskFromId(id)) {
    SLOG_DEBUG(g_log, "statExternalInfo:key=%s, value=%s", key, value);
    int32_t rc = QJStatExternalInfo(etidOf(task), fileIndex, key, value);
    if (rc == QJ_API_SUCCESS) return 0;
    SLOG_WARN(g_log, "statExternalInfo err, ret=%d", rc);
    return DAZ_ERR_PARAM;
  }
  uint64_t groupId = getGroupTaskIdBySubTaskId(id);
  if (groupId == 0) {
    SLOG_WARN(g_log, "statExternalInfo err, not found task %llu", ull(id));
    return DAZ_ERR_NO_TASK;
  }
  dazTask* sub = getTaskFromId(groupId, id);
  if (!sub) {
    SLOG_ERROR(g_log, "statExternalInfo err, not found subtask %llu", ull(id));
    return DAZ_ERR_NO_TASK;
  }
  int32_t rc = QJStatExternalInfo(etidOf(sub), fileIndex, key, value);
  if (rc == QJ_API_SUCCESS) {
    SLOG_DEBUG(g_log, "statExternalInfo succ, taskid=%llu", ull(id));
    return 0;
  }
  SLOG_ERROR(g_log, "statExternalInfo err, ret=%d, subtaskid=%llu", rc, ull(id));
  return DAZ_ERR_PARAM;
}
