// The daz_ functions that read the layer's state and the functions that
// release what they return. Every query is sent to the daz thread (the
// caller waits) and returns a detached, caller-owned copy; a refused send
// leaves the out-pointers unwritten and returns the preset (counts and
// "nothing found" 0; results whose 0 means "done" -1).
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "common/daz_common.h"
#include "task/daz.h"
#include "task/daz_internal.h"
#include "task/daz_task.h"
#include "task/daz_task_manager.h"
#include "utility/slog.h"

namespace {
SLogId g_log("DAZ");
unsigned long long ull(uint64_t v) { return (unsigned long long)v; }

// The snapshot entries of one status query (daz thread).
void collectStatus(const daz_task_status_query& q, std::vector<daz_task_state_info>* out) {
  dazTask* task = g_dazTaskMgr.getTaskFromId(q.task_id);
  if (!task || !task->m_create_param) {
    SLOG_WARN(g_log, "daz_get_task_status: task not found, taskId=%llu", ull(q.task_id));
    return;
  }
  if (task->m_create_param->type != DAZ_TASK_TYPE_GROUP) {
    if (q.sub_index == 0)
      out->push_back({q.task_id, 0, task->m_state});
    else
      SLOG_WARN(g_log,
                "daz_get_task_status: normal task with non-zero subIndex, task=%llu subIndex=%d",
                ull(q.task_id), q.sub_index);
    return;
  }
  if (q.sub_index == -1) {
    auto* subs = g_dazTaskMgr.getGroupSubTasks(q.task_id);
    if (!subs) {
      SLOG_WARN(g_log, "daz_get_task_status: group task %llu not found in mapGroupTask",
                ull(q.task_id));
      return;
    }
    SLOG_DEBUG(g_log, "daz_get_task_status: found group task %llu with %u subtasks", ull(q.task_id),
               (uint32_t)subs->size());
    if (subs->empty())
      SLOG_WARN(g_log, "daz_get_task_status: group task %llu has no subtasks", ull(q.task_id));
    for (dazTask* sub : *subs)
      if (sub) out->push_back({q.task_id, (int32_t)sub->m_taskid, sub->m_state});
    return;
  }
  if (q.sub_index >= 1) {
    auto* subs = g_dazTaskMgr.getGroupSubTasks(q.task_id);
    dazTask* sub = subs ? dazTaskManager::findGroupSubTask(*subs, (uint64_t)q.sub_index) : nullptr;
    if (sub)
      out->push_back({q.task_id, q.sub_index, sub->m_state});
    else
      SLOG_WARN(g_log, "daz_get_task_status: group subtask not found, group=%llu subTaskId=%d",
                ull(q.task_id), q.sub_index);
    return;
  }
  SLOG_WARN(g_log,
            "daz_get_task_status: invalid subIndex for group task, group=%llu subIndex=%d (should "
            "> 0 or -1 for all)",
            ull(q.task_id), q.sub_index);
}
}  // namespace

extern "C" {

int32_t daz_get_task_count(void) {
  int32_t count = 0;
  DAZ_SEND([&] { count = (int32_t)g_dazTaskMgr.getTaskCount(); });
  return count;
}

int32_t daz_get_all_task_info(daz_task_list** list, daz_task_from_type mask) {
  int32_t count = 0;
  DAZ_SEND([&] {
    daz_task_list* l = g_dazTaskMgr.getTaskList(mask);
    if (list)
      *list = l;
    else
      daz_task_list_free(l);
    count = l ? (int32_t)l->count : 0;
  });
  return count;
}

int32_t daz_get_all_task_brief(daz_task_brief_list** list, daz_task_from_type mask) {
  int32_t count = 0;
  DAZ_SEND([&] {
    daz_task_brief_list* l = g_dazTaskMgr.getTaskBriefList(mask);
    count = l ? (int32_t)l->count : 0;
    if (list)
      *list = l;
    else
      daz_task_brief_list_free(l);
  });
  return count;
}

void daz_task_brief_list_free(daz_task_brief_list* list) {
  if (!list) return;
  free(list->items);
  free(list->texts);
  free(list);
}

int32_t daz_get_task_info(daz_task_info** info, uint64_t taskId) {
  if (!info) return DAZ_ERR_NO_TASK;
  DAZ_SEND([&] { *info = g_dazTaskMgr.getTaskInfo(taskId); });
  return *info ? 0 : DAZ_ERR_NO_TASK;
}

int32_t daz_get_group_task_info(uint64_t groupId, uint32_t count,
                                daz_group_subtask_info_list** list) {
  DAZ_SEND([&] {
    daz_group_subtask_info_list* l = g_dazTaskMgr.getGroupTaskList(groupId, count);
    if (list)
      *list = l;
    else
      daz_free_group_task_info(l);
  });
  return 0;
}

int32_t daz_get_subtask_info(uint64_t groupId, const uint64_t* ids, uint32_t count,
                             daz_group_subtask_info_list** list) {
  DAZ_SEND([&] {
    daz_group_subtask_info_list* l = g_dazTaskMgr.getGroupTaskInfo(groupId, ids, count);
    if (list)
      *list = l;
    else
      daz_free_group_task_info(l);
  });
  return 0;
}

int32_t daz_get_recv_bytes(daz_recv_bytes* out, uint64_t taskId) {
  int32_t rc = DAZ_ERR_PARAM;
  DAZ_SEND([&] { rc = g_dazTaskMgr.getRecvBytes(taskId, out); });
  return rc;
}

int32_t daz_get_upload_info(daz_upload_info* out) {
  int32_t rc = DAZ_ERR_PARAM;
  DAZ_SEND([&] { rc = g_dazTaskMgr.getUploadInfo(out); });
  return rc;
}

int32_t daz_get_fmstate(uint64_t taskId, int32_t subIndex) {
  int32_t state = 0;
  DAZ_SEND([&] { state = g_dazTaskMgr.getFMState(taskId, subIndex); });
  return state;
}

int32_t daz_get_state_info(daz_state_info* info) {
  if (!info) {
    SLOG_ERROR(g_log, "daz_get_state_info failed");
    return DAZ_ERR_PARAM;
  }
  int32_t rc = 0;
  DAZ_SEND([&] { rc = g_dazTaskMgr.getStateInfo(info); });
  return rc;
}

int32_t daz_get_backup_task_info(daz_task_list** list, const char* path, int32_t pathLen) {
  if (!list || !path || pathLen <= 0) {
    SLOG_ERROR(g_log, "list:%p, backup_config_path:%p, path_len:%d", (void*)list, (const void*)path,
               pathLen);
    return DAZ_ERR_PARAM;
  }
  const std::string folder = boundedText(path, (uint32_t)pathLen);
  if (!DAZ_SEND([&] { *list = g_dazTaskMgr.getBackupTaskInfo(folder); })) return DAZ_ERR_PARAM;
  return 0;
}

int32_t daz_get_task_info_from_extra_db(daz_task_list** list, const char* path, int32_t pathLen) {
  if (!path || pathLen <= 0) return 0;
  const std::string db = boundedText(path, (uint32_t)pathLen);
  int32_t count = 0;
  DAZ_SEND([&] {
    daz_task_list* l = g_dazTaskMgr.getTaskListFromExtraDB(db.c_str());
    if (list)
      *list = l;
    else
      daz_task_list_free(l);
    count = l ? (int32_t)l->count : 0;
  });
  return count;
}

int32_t daz_get_download_info(const daz_download_info_index* entries, uint32_t count, char** text,
                              uint32_t* length) {
  if (!entries || count == 0 || !text || !length) return DAZ_ERR_PARAM;
  const std::vector<daz_download_info_index> copy(entries, entries + count);
  int32_t rc = DAZ_ERR_PARAM;
  DAZ_SEND([&] {
    std::string doc = g_dazTaskMgr.getDownloadInfoJson(copy.data(), (uint32_t)copy.size());
    if (doc.empty()) {
      SLOG_WARN(g_log, "Failed to get download info JSON");
      rc = DAZ_ERR_ENGINE;
      return;
    }
    char* out = static_cast<char*>(calloc(doc.size() + 1, 1));
    if (!out) {
      SLOG_ERROR(g_log, "Failed to allocate memory for final JSON");
      rc = DAZ_ERR_NO_MEMORY;
      return;
    }
    memcpy(out, doc.data(), doc.size());
    *text = out;
    *length = (uint32_t)doc.size();
    SLOG_DEBUG(g_log, "daz_get_download_info: successfully generated JSON, length=%u", *length);
    rc = 0;
  });
  return rc;
}

int32_t daz_get_task_status(const daz_task_status_query* queries, int32_t count,
                            daz_task_status_list** out) {
  if (!queries || count <= 0 || !out) return DAZ_ERR_PARAM;
  const std::vector<daz_task_status_query> copy(queries, queries + count);
  int32_t rc = 0;
  DAZ_SEND([&] {
    std::vector<daz_task_state_info> entries;
    for (const auto& q : copy) collectStatus(q, &entries);
    *out = nullptr;
    if (entries.empty()) return;
    auto* head = static_cast<daz_task_status_list*>(calloc(1, sizeof(daz_task_status_list)));
    auto* items =
        static_cast<daz_task_state_info*>(calloc(entries.size(), sizeof(daz_task_state_info)));
    if (!head || !items) {
      free(head);
      free(items);
      rc = DAZ_ERR_NO_MEMORY;
      return;
    }
    memcpy(items, entries.data(), entries.size() * sizeof(daz_task_state_info));
    head->count = (uint32_t)entries.size();
    head->items = items;
    *out = head;
  });
  return rc;
}

// ------------------------------------------------------------ release

void daz_task_info_free(daz_task_info* info) { dazTask::TaskInfoFree(info); }

void daz_task_list_free(daz_task_list* list) {
  if (!list) return;
  for (uint32_t i = 0; list->items && i < list->count; ++i)
    dazTask::TaskInfoContentsFree(&list->items[i]);
  free(list);
}

void daz_free_group_task_info(daz_group_subtask_info_list* list) {
  if (!list) return;
  for (uint32_t i = 0; list->items && i < list->count; ++i)
    dazTask::taskGroupInfoFree(&list->items[i]);
  free(list->items);
  free(list);
}

void daz_free_download_info(char* text) { free(text); }

void daz_free_migrate_err_info(daz_migrate_err_info_list* list) {
  if (!list) return;
  free(list->items);
  free(list);
}

// Plain memory: released on the caller's thread, so nothing leaks while the
// daz thread is down or when called from a callback on it.
void daz_free_task_status(daz_task_status_list* list) {
  if (!list) return;
  free(list->items);
  free(list);
}

}  // extern "C"
