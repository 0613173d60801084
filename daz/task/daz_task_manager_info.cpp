// dazTaskManager: the answers to the daz_ queries — task count, task lists,
// the tasks of an extra store, one task's record, a group's sub-task records,
// received bytes by source kind, the engine's upload totals — and numeric
// statistics values forwarded to an engine task. Every record is copied by
// the daz task itself (taskInfoDup); this file chooses the tasks, their order
// and the layout of the returned blocks.
#include <stdlib.h>

#include "common/daz_common.h"
#include "task/daz_engine_ext.h"
#include "task/daz_sqlite.h"
#include "task/daz_task.h"
#include "task/daz_task_manager.h"
#include <string.h>

#include "utility/pal_time.h"
#include "utility/slog.h"

namespace {
SLogId g_log("DAZ");
unsigned long long ull(uint64_t v) { return (unsigned long long)v; }

void logSubTaskInfo(const daz_group_subtask_info& item) {
  SLOG_DEBUG(g_log,
             "create_time=%llu, update_time=%llu, finish_time=%llu,failed_code=%d, errno_code=%d",
             ull(item.create_time), ull(item.update_time), ull(item.finish_time), item.failed_code,
             item.errno_code);
  SLOG_DEBUG(g_log, "transfer size:origin=%llu, p2s=%llu, p2p=%llu, dcdn=%llu",
             ull(item.transfer[0].size), ull(item.transfer[1].size), ull(item.transfer[2].size),
             ull(item.transfer[5].size));
  SLOG_DEBUG(g_log, "transfer speed:origin=%llu, p2s=%llu, p2p=%llu, dcdn=%llu",
             ull(item.transfer[0].speed), ull(item.transfer[1].speed), ull(item.transfer[2].speed),
             ull(item.transfer[5].speed));
}

// The group's sub-task list, or null (logged with the caller's name).
const std::list<dazTask*>* groupSubTasks(dazTaskManager& mgr, uint64_t groupId, const char* who) {
  dazTask* group = mgr.getTaskFromId(groupId);
  if (!group || !group->m_create_param) {
    SLOG_WARN(g_log, "dazTaskManager::%s not found task, TaskId=[%llu]", who, ull(groupId));
    return nullptr;
  }
  if (group->m_create_param->type != DAZ_TASK_TYPE_GROUP) {
    SLOG_WARN(g_log, "dazTaskManager::%s task type %d", who, group->m_create_param->type);
    return nullptr;
  }
  auto* list = mgr.getGroupSubTasks(groupId);
  if (!list || list->empty()) {
    SLOG_WARN(g_log, "dazTaskManager::%s not found subtask, TaskId=[%llu]", who, ull(groupId));
    return nullptr;
  }
  SLOG_DEBUG(g_log, "subtask size=%u", (uint32_t)list->size());
  return list;
}

daz_group_subtask_info_list* allocGroupList(uint32_t count) {
  auto* head =
      static_cast<daz_group_subtask_info_list*>(calloc(1, sizeof(daz_group_subtask_info_list)));
  if (!head) return nullptr;
  head->items = static_cast<daz_group_subtask_info*>(
      calloc(count ? count : 1, sizeof(daz_group_subtask_info)));
  if (!head->items) {
    free(head);
    return nullptr;
  }
  head->count = count;
  return head;
}
}  // namespace

daz_task_list* dazTaskManager::allocTaskList(uint32_t count) {
  auto* block =
      static_cast<char*>(calloc(1, sizeof(daz_task_list) + (size_t)count * sizeof(daz_task_info)));
  if (!block) return nullptr;
  auto* list = reinterpret_cast<daz_task_list*>(block);
  list->count = count;
  list->items = reinterpret_cast<daz_task_info*>(block + sizeof(daz_task_list));
  return list;
}

daz_task_list* dazTaskManager::getTaskList(daz_task_from_type mask) {
  uint32_t realSize = 0;
  for (auto& entry : m_taskMap) {
    const daz_create_task_param* p = entry.second->m_create_param;
    if (p && (p->from_type & mask) != 0) ++realSize;
  }
  if (realSize == 0) {
    SLOG_WARN(g_log, "dazTaskManager::getAllTask realSize is invalid, m_mapTask=[%d] reqSize=[%d]",
              (int)m_taskMap.size(), mask);
    return nullptr;
  }
  daz_task_list* list = allocTaskList(realSize);
  if (!list) {
    SLOG_ERROR(g_log, "dazTaskManager::getAllTask daz_calloc list failed, realSize=[%d]",
               (int)realSize);
    return nullptr;
  }
  uint32_t filled = 0;
  for (auto& entry : m_taskMap) {
    if (filled == realSize) break;
    const daz_create_task_param* p = entry.second->m_create_param;
    if (p && (p->from_type & mask) != 0) entry.second->taskInfoDup(&list->items[filled++]);
  }
  return list;
}

daz_task_brief_list* dazTaskManager::getTaskBriefList(daz_task_from_type mask) {
  std::vector<const dazTask*> tasks;
  size_t textBytes = 0;
  auto texts = [](const dazTask* t, auto&& each) {
    const daz_create_task_param* p = t->m_create_param;
    each(p->file_name);
    each(p->download_path);
    each(p->url);
    static const daz_str none{};
    each(t->m_subInfo && t->m_subInfo_count > 0 ? t->m_subInfo[0].gcid : none);
  };
  for (auto& entry : m_taskMap) {
    const daz_create_task_param* p = entry.second->m_create_param;
    if (!p || (p->from_type & mask) == 0) continue;
    tasks.push_back(entry.second);
    texts(entry.second, [&](const daz_str& s) { textBytes += (s.str ? s.len : 0) + 1; });
  }
  auto* list = static_cast<daz_task_brief_list*>(calloc(1, sizeof(daz_task_brief_list)));
  if (!list) return nullptr;
  list->items = static_cast<daz_task_brief*>(calloc(tasks.size() + 1, sizeof(daz_task_brief)));
  list->texts = static_cast<char*>(malloc(textBytes + 1));
  if (!list->items || !list->texts) {
    SLOG_ERROR(g_log, "getTaskBriefList alloc failed, count=[%u]", (uint32_t)tasks.size());
    daz_task_brief_list_free(list);
    return nullptr;
  }
  char* at = list->texts;
  for (const dazTask* t : tasks) {
    daz_task_brief& b = list->items[list->count++];
    b.task_id = t->m_taskid;
    b.create_time = t->m_create_time;
    b.update_time = t->m_update_time;
    b.finish_time = t->m_finish_time;
    b.state = t->m_state;
    b.file_size = t->m_file_size;
    b.download_size = t->m_download_size;
    b.download_speed = t->m_download_speed;
    b.vip_channel_state = t->m_vipchannel_state;
    if (t->m_subInfo && t->m_subInfo_count > 0) {
      b.error_code = t->m_subInfo[0].errno_code;
      b.from_type = (int32_t)t->m_create_param->from_type;
    }
    daz_str* out[] = {&b.file_name, &b.download_path, &b.url, &b.gcid};
    size_t k = 0;
    texts(t, [&](const daz_str& s) {
      const size_t n = s.str ? s.len : 0;
      if (n) memcpy(at, s.str, n);
      at[n] = '\0';
      *out[k++] = daz_str{at, n};
      at += n + 1;
    });
  }
  return list;
}

daz_task_list* dazTaskManager::getTaskListFromExtraDB(const char* path) {
  SLOG_DEBUG(g_log, "getTaskListFromExtraDB:%s", path ? path : "");
  std::map<uint64_t, dazTask*> loaded;
  if (!path || !m_pDB || m_pDB->loadTaskFromExtraDB(loaded, path) != 1) {
    SLOG_ERROR(g_log, "loadTaskFromExtraDB failed");
    for (auto& e : loaded) delete e.second;
    return nullptr;
  }
  daz_task_list* list = allocTaskList((uint32_t)loaded.size());
  if (!list)
    SLOG_ERROR(g_log, "getTaskListFromExtraDB daz_calloc list failed, taskCount=[%d]",
               (int)loaded.size());
  uint32_t i = 0;
  for (auto& e : loaded) {
    if (list) {
      daz_task_info& item = list->items[i++];
      e.second->taskInfoDup(&item);
      SLOG_DEBUG(
          g_log, "getTaskListFromExtraDB taskid:%llu\nurl:%s\nfile_size:%llu\ndownload_size:%llu\n",
          ull(item.task_id), item.create_param ? UrlForLog(item.create_param->url).c_str() : "",
          ull(item.file_size), ull(item.download_size));
    }
    delete e.second;
  }
  return list;
}

daz_task_info* dazTaskManager::getTaskInfo(uint64_t taskId) {
  dazTask* task = getTaskFromId(taskId);
  if (!task) {
    SLOG_WARN(g_log, "dazTaskManager::getTaskInfo not found task, TaskId=[%llu]", ull(taskId));
    return nullptr;
  }
  auto* info = static_cast<daz_task_info*>(calloc(1, sizeof(daz_task_info)));
  if (!info) {
    SLOG_ERROR(g_log, "dazTaskManager::getTaskInfo daz_calloc pInfo failed, TaskId=[%llu]",
               ull(taskId));
    return nullptr;
  }
  task->taskInfoDup(info);
  return info;
}

daz_group_subtask_info_list* dazTaskManager::getGroupTaskList(uint64_t groupTaskId,
                                                              uint32_t count) {
  const int64_t start = pal_current_tick_ms();
  SLOG_DEBUG(g_log, "getGroupTaskList taskId=%llu, count=%u", ull(groupTaskId), count);
  const auto* subs = groupSubTasks(*this, groupTaskId, "getGroupTaskList");
  if (!subs) return nullptr;
  const uint32_t n = (uint32_t)subs->size();
  const uint32_t wanted = (count == 0 || count > n) ? n : count;
  daz_group_subtask_info_list* list = allocGroupList(wanted);
  if (!list) return nullptr;
  dazTask* firstRunning = nullptr;
  uint32_t i = 0;
  for (dazTask* sub : *subs) {
    if (i == wanted) break;
    sub->taskInfoDup(&list->items[i]);
    logSubTaskInfo(list->items[i]);
    if (!firstRunning && sub->m_state == DAZ_TASK_STATE_RUNNING) firstRunning = sub;
    ++i;
  }
  dazTask* group = getTaskFromId(groupTaskId);
  if (group->m_state == DAZ_TASK_STATE_RUNNING && firstRunning) {
    statExternalInfoU64(firstRunning->m_taskid, 0, "GetGroupTaskListCost",
                        (uint64_t)(pal_current_tick_ms() - start), 3);
    statExternalInfo(firstRunning->m_taskid, 0, "GetGroupTaskListSubCount",
                     std::to_string(n).c_str());
  }
  return list;
}

daz_group_subtask_info_list* dazTaskManager::getGroupTaskInfo(uint64_t groupTaskId,
                                                              const uint64_t* ids, uint32_t count) {
  SLOG_DEBUG(g_log, "getGroupTaskInfo taskId=%llu, count=%llu", ull(groupTaskId), ull(count));
  const auto* subs = groupSubTasks(*this, groupTaskId, "getGroupTaskInfo");
  if (!subs) return nullptr;
  const uint32_t n = (uint32_t)subs->size();
  if (!ids || count - 1 >= n) {
    SLOG_ERROR(g_log, "subtask count error! count=%u, subTaskList.size()=%u", count, n);
    return nullptr;
  }
  daz_group_subtask_info_list* list = allocGroupList(count);
  if (!list) return nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    SLOG_DEBUG(g_log, "subtask taskid=%llu", ull(ids[i]));
    dazTask* sub = findGroupSubTask(*subs, ids[i]);
    if (!sub) {
      SLOG_ERROR(g_log, "can't find subtask, taskid=%llu", ull(ids[i]));
      continue;
    }
    sub->taskInfoDup(&list->items[i]);
    logSubTaskInfo(list->items[i]);
  }
  return list;
}

int32_t dazTaskManager::getRecvBytes(uint64_t taskId, daz_recv_bytes* out) {
  dazTask* t = getTaskFromId(taskId);
  if (!t || !out) {
    SLOG_WARN(g_log, "dazTaskManager::getRecvBytes not found task, TaskId=[%llu]", ull(taskId));
    return DAZ_ERR_PARAM;
  }
  out->origin_bytes = t->m_origin_bytes + t->m_run_origin_bytes;
  out->server_bytes = t->m_server_bytes + t->m_run_server_bytes;
  out->p2p_bytes = t->m_p2p_bytes + t->m_run_p2p_bytes;
  out->dcdn_bytes = t->m_dcdn_bytes + t->m_run_dcdn_bytes;
  SLOG_DEBUG(
      g_log,
      "getRecvBytes taskid=%llu, originBytes=%llu, serverBytes=%llu, p2pBytes=%llu, dcdnBytes=%llu",
      ull(taskId), ull(out->origin_bytes), ull(out->server_bytes), ull(out->p2p_bytes),
      ull(out->dcdn_bytes));
  SLOG_DEBUG(g_log,
             "getRecvBytes taskid=%llu, m_originBytes=%llu, m_serverBytes=%llu, m_p2pBytes=%llu, "
             "m_dcdnBytes=%llu",
             ull(taskId), ull(t->m_origin_bytes), ull(t->m_server_bytes), ull(t->m_p2p_bytes),
             ull(t->m_dcdn_bytes));
  SLOG_DEBUG(g_log,
             "getRecvBytes taskid=%llu, m_transfer_origin=%llu, m_transfer_server=%llu, "
             "m_transfer_p2p=%llu, "
             "m_transfer_dcdn=%llu",
             ull(taskId), ull(t->m_run_origin_bytes), ull(t->m_run_server_bytes),
             ull(t->m_run_p2p_bytes), ull(t->m_run_dcdn_bytes));
  return 0;
}

static void engUploadInfoToDaz(daz_upload_info* out, const TAG_QJ_UPLOAD_INFO* in) {
  static_assert(sizeof(daz_upload_info) == sizeof(TAG_QJ_UPLOAD_INFO), "the upload records agree");
  memcpy(out, in, sizeof(*out));
}

int32_t dazTaskManager::getUploadInfo(daz_upload_info* out) {
  if (!out) {
    SLOG_ERROR(g_log, "upload info invalid");
    return DAZ_ERR_PARAM;
  }
  TAG_QJ_UPLOAD_INFO engine{};
  int32_t rc = DAZ_ENGINE_HAS(QJGetUploadInfo) ? QJGetUploadInfo(&engine) : QJ_API_PARAM_ERROR;
  if (rc != QJ_API_SUCCESS) {
    SLOG_ERROR(g_log, "Get upload info error, error code=[%d]", rc);
    return rc;
  }
  engUploadInfoToDaz(out, &engine);
  SLOG_DEBUG(g_log,
             "get uploadInfo:totalUploadBytes=[%llu], totalUploadTimeCost=[%llu], "
             "uploadIntervalStart=[%llu], "
             "uploadSpeed=[%llu]",
             ull(out->totalUploadBytes), ull(out->totalUploadTimeCost),
             ull(out->uploadIntervalStart), ull(out->uploadSpeed));
  return 0;
}

int32_t dazTaskManager::statExternalInfoU64(uint64_t taskId, int32_t index, const char* key,
                                            uint64_t value, uint32_t statType) {
  const bool engineHas = DAZ_ENGINE_HAS(QJStatExternalInfoU64);
  dazTask* task = getTaskFromId(taskId);
  if (task && task->m_subInfo) {
    SLOG_DEBUG(g_log, "statExternalInfoU64:key=%s, value=%llu, statType=%u", key, ull(value),
               statType);
    int32_t rc = engineHas
                     ? QJStatExternalInfoU64(task->m_subInfo->etid, index, key, value, statType)
                     : QJ_API_PARAM_ERROR;
    if (rc == QJ_API_SUCCESS) return 0;
    SLOG_WARN(g_log, "statExternalInfoU64 err, ret=%d", rc);
    return DAZ_ERR_PARAM;
  }
  uint64_t groupId = getGroupTaskIdBySubTaskId(taskId);
  if (groupId == 0) {
    SLOG_WARN(g_log, "statExternalInfo err, not found task %llu", ull(taskId));
    return DAZ_ERR_NO_TASK;
  }
  auto* list = getGroupSubTasks(groupId);
  dazTask* sub = list ? findGroupSubTask(*list, taskId) : nullptr;
  if (!sub) {
    SLOG_ERROR(g_log, "statExternalInfoU64 err, not found subtask %llu", ull(taskId));
    return DAZ_ERR_NO_TASK;
  }
  int32_t rc = engineHas ? QJStatExternalInfoU64(sub->m_subInfo ? sub->m_subInfo->etid : 0, index,
                                                 key, value, statType)
                         : QJ_API_PARAM_ERROR;
  if (rc == QJ_API_SUCCESS) {
    SLOG_DEBUG(g_log, "statExternalInfoU64 succ, subtaskid=%llu, key=%s", ull(taskId), key);
    return 0;
  }
  SLOG_ERROR(g_log, "statExternalInfoU64 err, ret=%d, subtaskid=%llu", rc, ull(taskId));
  return DAZ_ERR_PARAM;
}
