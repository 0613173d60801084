// dazTaskManager: per-task settings (favour, priority, player sub-task and
// mode, acceleration tokens), the selection of a group's sub-tasks, extra
// resources and origin changes, and the service entries that the daz_ API
// reaches: backups, extra stores, the state record, data moves.
//
// Addressing: a task id names a top-level task; for a group the second
// number names one of its sub-tasks (signed 32-bit, widened), whose engine
// task then gets file index 0; for any other task it is the file index.
#include <stdlib.h>
#include <string.h>

#include <list>
#include <map>
#include <unordered_set>
#include <vector>

#include "common/daz_common.h"
#include "common/daz_common_settings.h"
#include "task/daz_backup.h"
#include "task/daz_engine_ext.h"
#include "task/daz_import_checks.h"
#include "task/daz_migrate.h"
#include "task/daz_sqlite.h"
#include "task/daz_task.h"
#include "task/daz_task_manager.h"
#include "utility/slog.h"

namespace {
SLogId g_log("DAZ");
unsigned long long ull(uint64_t v) { return (unsigned long long)v; }

struct EngineTarget {
  uint64_t etid = 0;
  int32_t index = 0;
  const dazSubTask* record = nullptr;
};

// Resolves the engine task of (task, sub-task or file index). `fmt*` are the
// caller's three log lines (task missing, group without list, sub-task
// missing).
bool resolveEngine(dazTaskManager& mgr, uint64_t taskId, int32_t sub, const char* fmtTask,
                   const char* fmtGroup, const char* fmtSub, EngineTarget* out) {
  dazTask* task = mgr.getTaskFromId(taskId);
  if (!task || !task->m_subInfo) {
    SLOG_WARN(g_log, fmtTask, ull(taskId));
    return false;
  }
  if (!task->m_create_param || task->m_create_param->type != DAZ_TASK_TYPE_GROUP) {
    *out = EngineTarget{task->m_subInfo->etid, sub, task->m_subInfo};
    return true;
  }
  auto* list = mgr.getGroupSubTasks(taskId);
  if (!list) {
    SLOG_WARN(g_log, fmtGroup, ull(taskId));
    return false;
  }
  dazTask* found = dazTaskManager::findGroupSubTask(*list, (uint64_t)(int64_t)sub);
  if (!found || !found->m_subInfo) {
    SLOG_WARN(g_log, fmtSub, ull(taskId), sub);
    return false;
  }
  *out = EngineTarget{found->m_subInfo->etid, 0, found->m_subInfo};
  return true;
}

constexpr size_t kPeerEntrySize = 112;
constexpr int32_t kMaxPeers = 1024;

template <typename T>
T readAt(const uint8_t* entry, size_t offset) {
  T v;
  memcpy(&v, entry + offset, sizeof(T));
  return v;
}

bool allZero(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i]) return false;
  return true;
}
}  // namespace

// ------------------------------------------------------------ one task's settings

int32_t dazTaskManager::setFavour(uint64_t taskId, uint64_t subTaskId, int32_t favour) {
  dazTask* task = subTaskId ? getTaskFromId(taskId, subTaskId) : getTaskFromId(taskId);
  if (!task) {
    if (subTaskId)
      SLOG_WARN(g_log, "subtask not exist, subTaskId=[%llu]", ull(subTaskId));
    else
      SLOG_WARN(g_log, "task not exist, TaskId=[%llu]", ull(taskId));
    return DAZ_ERR_NO_TASK;
  }
  if (task->m_favour != (uint32_t)favour) {
    task->m_favour = (uint32_t)favour;
    SaveTaskToDB(task);
  }
  return 0;
}

int32_t dazTaskManager::setPriority(uint64_t taskId, int32_t priority) {
  dazTask* task = getTaskFromId(taskId);
  if (!task) {
    SLOG_WARN(g_log, "task not exist, TaskId=[%llu]", ull(taskId));
    return DAZ_ERR_NO_TASK;
  }
  task->m_priority = priority;
  return 0;
}

int32_t dazTaskManager::setDplayerSubTask(uint64_t taskId, int32_t subIndex) {
  dazTask* task = getTaskFromId(taskId);
  if (!task) {
    SLOG_WARN(g_log, "setDplayerSubTask task not exist, TaskId=[%llu]", ull(taskId));
    return DAZ_ERR_NO_TASK;
  }
  if (task->m_state != DAZ_TASK_STATE_RUNNING) {
    SLOG_WARN(g_log, "setDplayerSubTask task not running, TaskId=[%llu]", ull(taskId));
    return DAZ_ERR_TASK_STATE;
  }
  return task->setDplayerSubTask(subIndex);
}

int32_t dazTaskManager::setPlayerMode(uint64_t taskId, int32_t subIndex, daz_player_mode mode) {
  EngineTarget t;
  if (!resolveEngine(*this, taskId, subIndex, "setPlayerMode err, taskid = %llu",
                     "taskid = %llu, setPlayerMode err, not found group task",
                     "taskid = %llu, setPlayerMode err, not found subtask = %d", &t))
    return DAZ_ERR_PARAM;
  int32_t rc = DAZ_ENGINE_HAS(QJSetPlayerMode) ? QJSetPlayerMode(t.etid, mode) : QJ_API_PARAM_ERROR;
  return rc == QJ_API_SUCCESS ? 0 : rc;
}

int32_t dazTaskManager::getFMState(uint64_t taskId, int32_t subIndex) {
  EngineTarget t;
  if (!resolveEngine(*this, taskId, subIndex, "getFMState err, taskid = %llu",
                     "taskid = %llu, not found group task", "taskid = %llu, not found subtask = %d",
                     &t))
    return DAZ_ERR_NO_MEMORY;  // -2: no first-media state
  // The engine fills its whole record; the layer answers its state field.
  _FirstMediaState state{};
  int32_t rc = DAZ_ENGINE_HAS(QJGetFirstMediaState) ? QJGetFirstMediaState(t.etid, t.index, &state)
                                                    : QJ_API_PARAM_ERROR;
  return rc == QJ_API_SUCCESS ? static_cast<int32_t>(state.state) : DAZ_ERR_NO_MEMORY;
}

namespace {
// The task that holds the token of (task, sub-task or sub index), and the
// index it takes it under; null (logged) when there is none.
dazTask* tokenTarget(dazTaskManager& mgr, uint64_t taskId, int32_t subIndex, const char* who,
                     int32_t* index) {
  dazTask* task = mgr.getTaskFromId(taskId);
  if (!task) {
    SLOG_WARN(g_log, "%s err, not found task %llu", who, ull(taskId));
    return nullptr;
  }
  *index = subIndex;
  if (!task->m_create_param || task->m_create_param->type != DAZ_TASK_TYPE_GROUP) return task;
  auto* list = mgr.getGroupSubTasks(taskId);
  if (!list) return nullptr;
  dazTask* sub = dazTaskManager::findGroupSubTask(*list, (uint64_t)(int64_t)subIndex);
  if (!sub)
    SLOG_WARN(g_log, "subTaskId:%llu, not found subtask %llu", ull((uint64_t)(int64_t)subIndex),
              ull(taskId));
  *index = 0;
  return sub;
}
}  // namespace

int32_t dazTaskManager::setAccelerateToken(uint64_t taskId, int32_t subIndex,
                                           const daz_accelerate_token_param* param) {
  if (!param) return DAZ_ERR_PARAM;
  int32_t index = 0;
  dazTask* target = tokenTarget(*this, taskId, subIndex, "setAccelerateToken", &index);
  if (!target) return DAZ_ERR_NO_TASK;
  int32_t rc = target->setAccelerateToken(index, param);
  SLOG_DEBUG(g_log, "setAccelerateToken ret=%d", rc);
  return 0;
}

void dazTaskManager::removeAccelerateToken(uint64_t taskId, int32_t subIndex) {
  int32_t index = 0;
  if (dazTask* target = tokenTarget(*this, taskId, subIndex, "removeAccelerateToken", &index))
    target->removeAccelerateToken(index);
}

void dazTaskManager::changeGroupSubTaskSelect(uint64_t groupId, const uint64_t* ids,
                                              uint32_t count) {
  dazTask* group = getTaskFromId(groupId);
  if (!group) {
    SLOG_WARN(g_log, "changeGroupSubTaskSelect err, not found task %llu", ull(groupId));
    return;
  }
  auto* list = getGroupSubTasks(groupId);
  if (!list) {
    SLOG_WARN(g_log, "changeGroupSubTaskSelect err, not found group task %llu", ull(groupId));
    return;
  }
  std::unordered_set<uint64_t> chosen;
  for (uint32_t i = 0; ids && i < count; ++i) {
    SLOG_DEBUG(g_log, "task select: %u: [%llu]", i, ull(ids[i]));
    chosen.insert(ids[i]);
  }
  SLOG_DEBUG(g_log, "task running group sub: %d", group->getRunningGroupSubTaskCount());
  int32_t running = 0;
  const std::vector<dazTask*> subs(list->begin(), list->end());
  for (dazTask* sub : subs) {
    if (!sub->m_subInfo) continue;
    const bool wasSelected = sub->m_subInfo->is_select != 0;
    if (wasSelected && sub->m_state == DAZ_TASK_STATE_RUNNING) ++running;
    if (chosen.count(sub->m_taskid)) {
      sub->m_subInfo->is_select = 1;
    } else if (wasSelected) {
      sub->m_subInfo->is_select = 0;
      if (sub->m_state == DAZ_TASK_STATE_RUNNING) {
        SLOG_DEBUG(g_log, "stop subtask [%llu]", ull(sub->m_taskid));
        sub->stopTask(1006);
        sub->m_state = DAZ_TASK_STATE_STOPPED;
        --running;
      }
      UpdateSaveThenCallback(sub);
    }
  }
  SLOG_DEBUG(g_log, "before start more, task running group sub: %d", running);
  if (running >= m_groupSubMaxRunning) return;
  for (dazTask* sub : subs) {
    if (running >= m_groupSubMaxRunning) break;
    if (!sub->m_subInfo || !sub->m_subInfo->is_select) continue;
    if (sub->m_state == DAZ_TASK_STATE_RUNNING || sub->m_state == DAZ_TASK_STATE_SUCCEEDED ||
        sub->m_state == DAZ_TASK_STATE_FAILED)
      continue;
    SLOG_DEBUG(g_log, "start subtask [%llu]", ull(sub->m_taskid));
    sub->startTask(false);
    UpdateSaveThenCallback(sub);
    if (sub->m_state == DAZ_TASK_STATE_RUNNING) ++running;
  }
}

// ------------------------------------------------------------ resources

int32_t dazTaskManager::addServerResource(uint64_t taskId, int32_t subIndex, uint32_t urlLen,
                                          const char* url, uint32_t refLen, const char* ref,
                                          uint32_t cookieLen, const char* cookie, uint32_t appType,
                                          int32_t comeFrom) {
  EngineTarget t;
  if (!resolveEngine(*this, taskId, subIndex, "addServerResource err, taskid = %llu",
                     "taskid = %llu, addServerResource err, not found group task",
                     "taskid = %llu, addServerResource err, not found subtask = %d", &t))
    return DAZ_ERR_PARAM;
  return QJAddServerResource(t.etid, t.index, urlLen, url, refLen, ref, cookieLen, cookie, appType,
                             0, comeFrom);
}

int32_t dazTaskManager::addPeerResource(uint64_t taskId, const daz_add_peer_param* param,
                                        int32_t subIndex, uint64_t p2pId) {
  const int32_t count = param ? (param->count < kMaxPeers ? param->count : kMaxPeers) : 0;
  if (!param || !param->peers || count <= 0) {
    SLOG_WARN(g_log, "addPeerResource err, peer empty");
    return DAZ_ERR_PARAM;
  }
  EngineTarget t;
  if (!resolveEngine(*this, taskId, subIndex, "addPeerResource err, taskid = %llu",
                     "taskid = %llu, addPeerResource err, not found group task",
                     "taskid = %llu, addPeerResource err, not found subtask = %d", &t))
    return DAZ_ERR_PARAM;
  const auto* entries = static_cast<const uint8_t*>(param->peers);
  if (param->type == 5) {
    std::vector<_TaskParamDcdnPeerRes> peers((size_t)count);
    for (int32_t i = 0; i < count; ++i) {
      const uint8_t* e = entries + (size_t)i * kPeerEntrySize;
      _TaskParamDcdnPeerRes& r = peers[(size_t)i];
      memset(&r, 0, sizeof(r));
      memcpy(r.peer, e, 16);
      r.value16 = readAt<int32_t>(e, 56);
      r.value20 = readAt<int32_t>(e, 76);
      r.flag24 = e[84];
      r.flag25 = e[85];
      r.value28 = readAt<int32_t>(e, 88);
      memcpy(r.tail, e + 96, 16);
    }
    if (!DAZ_ENGINE_HAS(QJAddBatchDcdnPeerRes)) return QJ_API_PARAM_ERROR;
    return QJAddBatchDcdnPeerRes(t.etid, t.index, p2pId, peers.data(), count);
  }
  if (param->type == 8) {
    int32_t rc = QJ_API_PARAM_ERROR;
    for (int32_t i = 0; i < count; ++i) {
      const uint8_t* e = entries + (size_t)i * kPeerEntrySize;
      const char* peerId = reinterpret_cast<const char*>(e);
      if (allZero(e + 60, 16)) {
        rc = DAZ_ENGINE_HAS(QJAddPeerResource)
                 ? QJAddPeerResource(t.etid, peerId, (uint32_t)strnlen(peerId, 16),
                                     readAt<uint64_t>(e, 48), readAt<const char*>(e, 16),
                                     readAt<int32_t>(e, 24), readAt<const char*>(e, 32),
                                     readAt<int32_t>(e, 40), readAt<int32_t>(e, 56),
                                     readAt<uint16_t>(e, 76), readAt<uint16_t>(e, 78), e[84], e[85],
                                     readAt<int32_t>(e, 88), 8)
                 : QJ_API_PARAM_ERROR;
        continue;
      }
      _P2PExternalResource r;
      memset(&r, 0, sizeof(r));
      r.size = sizeof(r);
      r.peer_id = peerId;
      r.value40 = readAt<int32_t>(e, 56);
      memcpy(r.bytes44, e + 60, 16);
      memcpy(r.bytes60, e + 76, 8);
      r.flag68 = e[84];
      r.flag69 = e[85];
      r.value72 = readAt<int32_t>(e, 88);
      memcpy(r.bytes80, e + 96, 16);
      r.resource_type = 8;
      rc = DAZ_ENGINE_HAS(QJAddExternalPeerResource)
               ? QJAddExternalPeerResource(t.etid, t.record->index, &r)
               : QJ_API_PARAM_ERROR;
    }
    return rc;
  }
  SLOG_WARN(g_log, "addPeerResource err, type err");
  return DAZ_ERR_PARAM;
}

// ------------------------------------------------------------ origin changes

int32_t dazTaskManager::changeOriginRes(uint64_t taskId, uint64_t subTaskId, const char* url,
                                        int32_t) {
  dazTask* task = getTaskFromId(taskId, subTaskId);
  if (!task || !url) return DAZ_ERR_PARAM;
  const std::string current =
      task->m_create_param ? daz_str_text(task->m_create_param->url) : std::string();
  const std::string next(url);
  const bool dummy = current.find(kDazDummyUrlPrefix) != std::string::npos;
  if (!dummy && daz_getFidFromUrl(current) != daz_getFidFromUrl(next)) {
    SLOG_ERROR(g_log, "changeOriginRes url invalid:%s", UrlForLog(next).c_str());
    return DAZ_ERR_PARAM;
  }
  int32_t rc = task->changeOriginRes(next);
  if (rc != 0)
    SLOG_ERROR(g_log, "changeOriginRes failed, err=%d, taskid=%llu", rc, ull(task->m_taskid));
  return rc;
}

int32_t dazTaskManager::batchChangeOriginRes(const daz_origin_resource_list* list) {
  if (!list || !list->items) {
    SLOG_WARN(g_log, "realist invalid");
    return 0;
  }
  SLOG_DEBUG(g_log, "res list size:%d", (int)list->count);
  int32_t succ = 0;
  for (uint32_t i = 0; i < list->count; ++i) {
    const daz_origin_resource& r = list->items[i];
    std::string url = daz_str_text(r.url);
    if (changeOriginRes(r.task_id, r.sub_index, url.c_str()) == 0) ++succ;
  }
  SLOG_DEBUG(g_log, "succ count:%d", succ);
  m_isQueryingUrl = false;
  return succ;
}

daz_origin_resource_list* dazTaskManager::originResListDump(const daz_origin_resource_list* list) {
  if (!list) {
    SLOG_WARN(g_log, "list invalid");
    return nullptr;
  }
  auto* copy = static_cast<daz_origin_resource_list*>(calloc(1, sizeof(daz_origin_resource_list)));
  if (!copy) return nullptr;
  copy->items = static_cast<daz_origin_resource*>(
      calloc(list->count ? list->count : 1, sizeof(daz_origin_resource)));
  if (!copy->items) {
    SLOG_ERROR(g_log, "malloc res failed");
    free(copy);
    return nullptr;
  }
  copy->count = list->count;
  for (uint32_t i = 0; list->items && i < list->count; ++i) {
    const daz_origin_resource& r = list->items[i];
    copy->items[i].task_id = r.task_id;
    copy->items[i].sub_index = r.sub_index;
    daz_STR_DUP(&copy->items[i].url, &r.url);
    SLOG_DEBUG(g_log, "taskId:%llu, sub_index:%llu, origin_url:%s", ull(r.task_id),
               ull(r.sub_index), UrlForLog(r.url).c_str());
  }
  return copy;
}

void dazTaskManager::freeResList(daz_origin_resource_list* list) {
  if (!list) return;
  for (uint32_t i = 0; list->items && i < list->count; ++i) daz_str_free(&list->items[i].url);
  free(list->items);
  free(list);
}

// ------------------------------------------------------------ backups, extra stores, state

dazBackup* dazTaskManager::backupObject() {
  if (!m_backup) m_backup = new dazBackup(this);
  return m_backup;
}

int32_t dazTaskManager::backup(const daz_backup_param* params, int32_t count,
                               const std::string& folder, bool encrypt) {
  dazBackup* b = backupObject();
  std::map<dazTask*, std::string> tasks;
  for (int32_t i = 0; params && i < count && !m_taskMap.empty(); ++i) {
    dazTask* task = getTaskFromId(params[i].task_id);
    if (!task) continue;
    tasks[task] = std::string(params[i].parent_path,
                              strnlen(params[i].parent_path, sizeof(params[i].parent_path)));
  }
  return b->backup(tasks, folder, encrypt);
}

int32_t dazTaskManager::recovery(const uint64_t* ids, uint32_t count, const std::string& folder,
                                 bool onlyConfig) {
  static_assert(sizeof(unsigned long long) == sizeof(uint64_t), "task ids are 64-bit");
  dropTaskIndex();
  return backupObject()->recovery(reinterpret_cast<const unsigned long long*>(ids), count,
                                  folder.c_str(), onlyConfig);
}

daz_task_list* dazTaskManager::getBackupTaskInfo(const std::string& folder) {
  SLOG_DEBUG(g_log, "backupConfigFilePath\xEF\xBC\x9A%s", folder.c_str());
  dazBackup* b = backupObject();
  if (b->loadBackupTaskInfo(folder.c_str()) != 0) {
    SLOG_ERROR(g_log, "loadBackupTaskInfo failed");
    return nullptr;
  }
  const auto& loaded = b->loadedTasks();
  daz_task_list* list = allocTaskList((uint32_t)loaded.size());
  if (!list) {
    SLOG_ERROR(g_log, "getBackupTaskInfo daz_calloc list failed, taskCount=[%d]",
               (int)loaded.size());
    return nullptr;
  }
  uint32_t i = 0;
  for (auto& e : loaded) e.second->taskInfoDup(&list->items[i++]);
  return list;
}

int32_t dazTaskManager::resetExtraDB(const char* path) {
  if (!path || !m_pDB) return DAZ_ERR_PARAM;
  SLOG_DEBUG(g_log, "resetExtraDB szDB:%s", path);
  m_pDB->resetExtraDB(path);
  return 0;
}

int32_t dazTaskManager::getStateInfo(daz_state_info* info) {
  if (!info) return DAZ_ERR_PARAM;
  info->upnp_state = 0;
  info->dht_state = 0;
  SLOG_DEBUG(g_log, "upnpState:%d, dhtState:%d", 0, 0);
  return 0;
}

bool dazTaskManager::isTaskExist(const dazTask* task) const { return daz_isTaskExist(this, task); }
bool dazTaskManager::cmpTask(const dazTask* a, const dazTask* b) { return daz_cmpTask(a, b); }

// ------------------------------------------------------------ data moves

namespace {
dazDataMover::Hooks managerHooks(dazTaskManager* mgr) {
  dazDataMover::Hooks h;
  h.stop = [mgr](dazTask* t, int32_t reason) { mgr->stopTask(t, (uint32_t)reason); };
  h.stopGroup = [mgr](dazTask* t, int32_t reason) { mgr->stopGroupTask(t, (uint32_t)reason); };
  h.start = [mgr](dazTask* t) { mgr->startTask(&t->m_taskid, 1); };
  // The engine has no upload-file notice in this build: nothing to tell.
  h.nameChanged = [mgr](dazTask* t) { mgr->eventCallback(t, DAZ_EVENT_TASK_NAME_CHANGE); };
  h.save = [mgr](dazTask* t) { return mgr->SaveTaskToDB(t); };
  return h;
}
}  // namespace

int32_t dazTaskManager::renameForTask(uint64_t taskId, const char* name) {
  int32_t rc = dazDataMover(this, managerHooks(this)).renameForTask(taskId, name);
  if (dazTask* task = getTaskFromId(taskId)) indexChanged(task);
  return rc;
}

int32_t dazTaskManager::moveDirForTask(uint64_t taskId, const char* dir) {
  int32_t rc = dazDataMover(this, managerHooks(this)).moveDirForTask(taskId, dir);
  if (dazTask* task = getTaskFromId(taskId)) indexChanged(task);
  return rc;
}

int32_t dazTaskManager::migrateDataForTask(uint64_t taskId, const std::string& src,
                                           const std::string& dst, const std::string& name) {
  dropTaskIndex();
  return dazDataMover(this, managerHooks(this)).migrateDataForTask(taskId, src, dst, name);
}

int32_t dazTaskManager::migrateDataForTasks(const std::string& src, const std::string& dst,
                                            daz_migrate_err_info_list** out) {
  std::list<std::pair<int32_t, uint64_t>> errors;
  dropTaskIndex();
  int32_t rc = dazDataMover(this, managerHooks(this)).migrateDataForTasks(src, dst, &errors);
  if (out && !errors.empty()) {
    auto* list =
        static_cast<daz_migrate_err_info_list*>(calloc(1, sizeof(daz_migrate_err_info_list)));
    auto* items =
        static_cast<daz_migrate_err_info*>(calloc(errors.size(), sizeof(daz_migrate_err_info)));
    if (list && items) {
      list->count = (uint32_t)errors.size();
      list->items = items;
      uint32_t i = 0;
      for (auto& e : errors) items[i++] = daz_migrate_err_info{e.first, e.second};
      *out = list;
    } else {
      free(list);
      free(items);
    }
  }
  return rc;
}
