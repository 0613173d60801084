// dazTaskManager: creation of single tasks, group tasks and groups combined
// from existing tasks; task ids, the suffix check, file-name helpers and the
// file-size query.
#include <dirent.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

#include "common/daz_common.h"
#include "common/daz_common_settings.h"
#include "task/daz_query.h"
#include "task/daz_sqlite.h"
#include "task/daz_task.h"
#include "task/daz_task_manager.h"
#include "task_manager/qj_download_lib.h"
#include "utility/pal_fs.h"
#include "utility/pal_time.h"
#include "utility/slog.h"
#include "utility/string_helper.h"

namespace {
SLogId g_log("DAZ");

bool containsText(const daz_str& s, const char* needle) {
  if (!s.str || s.len == 0) return false;
  std::string hay(s.str, s.len);
  return hay.find(needle) != std::string::npos;
}
// Frees a group request with every create record still in it (records a
// task adopted were taken out of it).
void freeGroupRecord(create_group_task_param* record) {
  if (!record) return;
  dazTask::FreeParam(record->group);
  for (int32_t i = 0; record->subs && i < record->count; ++i) dazTask::FreeParam(record->subs[i]);
  dazTask::FreeParam(record);
}
}  // namespace

bool dazTaskManager::isDummyParam(const daz_create_task_param* param) {
  bool dummy = param && (param->type == DAZ_TASK_TYPE_URL || param->type == DAZ_TASK_TYPE_GROUP) &&
               (containsText(param->url, kDazDummyUrlPrefix) ||
                containsText(param->url, "/grouptask/dumny/subgrouptask/"));
  SLOG_DEBUG(g_log, "isDummyUrl=%s", dummy ? "1" : "0");
  return dummy;
}

void dazTaskManager::initTaskId(uint64_t id) {
  if (id > m_newTaskId) m_newTaskId = id;
}

uint64_t dazTaskManager::newTaskId() {
  m_idMark.cover(m_newTaskId + 1);
  return ++m_newTaskId;
}

bool dazTaskManager::takeTaskId(uint64_t* id) {
  if (!m_idMark.cover(m_newTaskId + 1)) return false;
  *id = ++m_newTaskId;
  return true;
}

void dazTaskManager::dropCreatedTasks(const std::vector<uint64_t>& ids) {
  if (ids.empty()) return;
  SLOG_WARN(g_log, "rows of %u new tasks not stored, the tasks are taken back",
            (uint32_t)ids.size());
  deleteTask(ids.data(), (uint32_t)ids.size());
}

bool dazTaskManager::isSupportSuffix(const char* name) const {
  if (!name || !*name) return true;
  const char* dot = strrchr(name, '.');
  if (!dot || dot[1] == '\0') return true;
  return m_refusedSuffixes.count(StringHelper::Lower(dot + 1)) == 0;
}

int32_t dazTaskManager::createTask(daz_create_task_param* param, uint64_t* outId, uint64_t groupId,
                                   bool publishLater, bool autoStart) {
  bool dummy = isDummyParam(param);
  if (!dummy) {
    if (param->type > 3 || !m_allowTaskType[param->type]) {
      SLOG_WARN(g_log, "dazTaskManager::createTask task type not support, type=[%d]",
                (int)param->type);
      return DAZ_ERR_TYPE_NOT_ALLOWED;
    }
    if (param->file_name.len != 0 && !isSupportSuffix(daz_str_text(param->file_name).c_str())) {
      SLOG_WARN(g_log, "dazTaskManager::createTask file suffix not support, filename=[%s]",
                daz_str_text(param->file_name).c_str());
      return DAZ_ERR_SUFFIX_REFUSED;
    }
    if (param->from_type == 0) {
      SLOG_WARN(g_log, "dazTaskManager::createTask task from type should not be unknown");
      return DAZ_ERR_PARAM;
    }
  }
  daz_errno err = 0;
  dazTask* task = new dazTask(this, param, &err, dummy);
  if (err != 0) {
    // The task adopted the record; the caller frees its own copy only when
    // the task did not take it.
    task->m_create_param = nullptr;
    delete task;
    return err;
  }
  uint64_t id = 0;
  if (!takeTaskId(&id)) {
    task->m_create_param = nullptr;
    delete task;
    return m_idMark.failedForSpace() ? DAZ_ERR_NO_SPACE : DAZ_ERR_PARAM;
  }
  task->m_taskid = id;
  task->m_group_taskid = groupId;
  task->m_awaitsHostStart = groupId == 0;
  if (outId) *outId = id;
  if (groupId != 0) {
    if (task->m_subInfo) task->m_subInfo->is_select = 1;
    m_groupMap[groupId].push_back(task);
    startQuerySize(task);
    return 0;
  }
  if (publishLater) {
    m_taskMap[id] = task;
    indexAdded(task);
    return 0;
  }
  UpdateSaveThenCallback(task);
  m_taskMap[id] = task;
  indexAdded(task);
  if (!autoStart) return 0;
  autoStartOrStop(DAZ_FROM_TYPE_DOWNLOAD);
  autoStartOrStop(DAZ_FROM_TYPE_PLAY_2);
  autoStartOrStop(DAZ_FROM_TYPE_PLAY);
  return 0;
}

void dazTaskManager::awaitCreatedRows(const std::vector<uint64_t>& ids) {
  for (uint64_t id : ids)
    if (dazTask* task = getTaskFromId(id)) task->m_rowUnacknowledged = true;
}

void dazTaskManager::acknowledgeCreatedTasks(const std::vector<uint64_t>& ids) {
  // Only the new tasks can have become startable: the automatic start runs
  // for their types alone (each pass over every task the manager holds, a
  // create in a row of thousands paid for all of them three times over).
  int32_t fromTypes = 0;
  for (uint64_t id : ids)
    if (dazTask* task = getTaskFromId(id)) {
      task->m_rowUnacknowledged = false;
      if (task->m_state == DAZ_TASK_STATE_WAITING && task->m_create_param)
        fromTypes |= task->m_create_param->from_type;
    }
  if (fromTypes != 0) autoStartNewTasks(fromTypes);
}

void dazTaskManager::indexAdded(const dazTask* task) {
  if (m_taskIndex) m_taskIndex->added(task);
}

void dazTaskManager::indexChanged(const dazTask* task) {
  // A task still being made has no id yet: it joins once it has one.
  if (m_taskIndex && task->m_taskid != 0) m_taskIndex->changed(task);
}

void dazTaskManager::indexRemoved(const dazTask* task) {
  if (m_taskIndex) m_taskIndex->removed(task);
}

void dazTaskManager::beginCreateBatch(size_t count) {
  // A mark that cannot be written now is tried again (and refused) id by id.
  if (count > 1) m_idMark.cover(m_newTaskId + count);
  // Top-level tasks that came or went without the index hearing of it (a
  // path that changes the task map directly) make it rebuild.
  if (!m_taskIndex || m_taskIndex->topLevelCount() != m_taskMap.size())
    m_taskIndex = std::make_unique<dazTaskIndex>(m_taskMap, m_groupMap);
  m_inCreateBatch = true;
  m_listFolders = count != 1;
}

bool dazTaskManager::nameTakenOnDisk(const std::string& dir, const std::string& name,
                                     const std::string& full) {
  // Only a plain name in an absolute folder is looked up in the listing;
  // anything else is looked at on disk, as outside a batch.
  const bool listed = m_inCreateBatch && m_listFolders && !dir.empty() && dir[0] == '/' &&
                      dir != "/." && dir != "/./" && !name.empty() &&
                      name.find('/') == std::string::npos;
  if (!listed) return access(full.c_str(), F_OK) == 0;
  auto it = m_batchFolderNames.find(dir);
  if (it == m_batchFolderNames.end()) {
    DIR* folder = opendir(dir.c_str());
    if (!folder && errno != ENOENT) return access(full.c_str(), F_OK) == 0;
    std::unordered_set<std::string> names;
    while (folder) {
      const dirent* entry = readdir(folder);
      if (!entry) break;
      names.insert(entry->d_name);
    }
    if (folder) closedir(folder);
    it = m_batchFolderNames.emplace(dir, std::move(names)).first;
  }
  return it->second.count(name) != 0;
}

void dazTaskManager::publishCreatedTasks(const std::vector<uint64_t>& ids, bool autoStart) {
  std::vector<dazTask*> made;
  made.reserve(ids.size());
  for (uint64_t id : ids)
    if (dazTask* task = getTaskFromId(id)) made.push_back(task);
  if (made.empty()) return;
  SLOG_DEBUG(g_log, "publishCreatedTasks count=%u", (uint32_t)made.size());
  // The rows go in parts of some thousand: the store's writer commits one
  // part while this thread makes the rows of the next (a large list of
  // creations was one part, its commit begun only after every row was
  // made). A failed part leaves its tasks unsynchronised: the update timer
  // writes them one by one later (a caller waiting for them takes them
  // back, every part).
  constexpr size_t kPart = kCreatedRowsPart;
  for (size_t from = 0; from < made.size(); from += kPart) {
    const size_t to = std::min(made.size(), from + kPart);
    std::list<dazTask*> part(made.begin() + (ptrdiff_t)from, made.begin() + (ptrdiff_t)to);
    for (dazTask* task : part) task->update();
    const int32_t rc = m_pDB ? m_pDB->bulkSaveTaskToDB(part) : -1;
    if (rc == 0)
      for (dazTask* task : part) task->m_synchronised = true;
    else
      noteStoreResult(rc);
  }
  for (dazTask* task : made) eventCallback(task, stateEvent(task->m_state));
  if (autoStart) autoStartNewTasks();
}

int32_t dazTaskManager::createTask(create_group_task_param* record, uint64_t* outId) {
  int64_t start = pal_current_tick_ms();
  if (!m_allowTaskType[DAZ_TASK_TYPE_GROUP]) {
    SLOG_WARN(g_log, "dazTaskManager::createTask task type not support: DAZ_TASK_TYPE_GROUP");
    freeGroupRecord(record);
    return DAZ_ERR_TYPE_NOT_ALLOWED;
  }
  daz_create_task_param* groupParam = record->group;
  record->group = nullptr;
  groupParam->type = DAZ_TASK_TYPE_GROUP;
  daz_errno err = 0;
  dazTask* group = new dazTask(this, groupParam, &err, false);
  if (err != 0) {
    delete group;  // owns groupParam
    freeGroupRecord(record);
    return err;
  }
  std::string groupPath =
      getFullFileName(daz_str_text(groupParam->download_path), daz_str_text(groupParam->file_name));
  uint64_t groupId = 0;
  if (!takeTaskId(&groupId)) {
    delete group;
    freeGroupRecord(record);
    return m_idMark.failedForSpace() ? DAZ_ERR_NO_SPACE : DAZ_ERR_PARAM;
  }
  if (pal_dir_exist(groupPath.c_str())) {
    SLOG_DEBUG(g_log, "grouptask path exist, path=%s, taskid=%llu", groupPath.c_str(),
               (unsigned long long)groupId);
    group->fileNameConflictProcess();
    groupPath = getFullFileName(daz_str_text(groupParam->download_path),
                                daz_str_text(groupParam->file_name));
  }
  group->m_taskid = groupId;
  SLOG_DEBUG(g_log, "grouptask download_path=%s, taskId=%llu", groupPath.c_str(),
             (unsigned long long)groupId);
  m_groupMap[groupId];
  uint64_t total = 0;
  uint32_t failures = 0;
  int32_t lastErr = 0;
  for (int32_t i = 0; i < record->count; ++i) {
    daz_create_task_param* sub = record->subs[i];
    if (!sub) continue;
    sub->group_task_id = groupId;
    std::string own = daz_str_text(sub->download_path);
    if (own.empty()) SLOG_DEBUG(g_log, "sub_param download_path is empty");
    daz_STR_DUP(&sub->download_path, (groupPath + own).c_str());
    uint64_t subId = 0;
    uint64_t size = sub->file_size;
    std::string url = UrlForLog(sub->url);
    int32_t rc = createTask(sub, &subId, groupId);
    SLOG_DEBUG(g_log, "create group subTask download_path=%s, taskid=%llu, grouptaskid=%llu",
               (groupPath + own).c_str(), (unsigned long long)subId, (unsigned long long)groupId);
    if (rc != 0) {
      SLOG_ERROR(g_log, "dazTaskManager::createTask, create subtask: %s failed: %d", url.c_str(),
                 rc);
      dazTask::FreeParam(sub);
      record->subs[i] = nullptr;
      ++failures;
      lastErr = rc;
      continue;
    }
    record->subs[i] = nullptr;  // the sub-task owns it now
    SLOG_DEBUG(g_log, "create group subTask succ download_path=%s, taskid=%llu, grouptaskid=%llu",
               (groupPath + own).c_str(), (unsigned long long)subId, (unsigned long long)groupId);
    total += size;
  }
  group->m_file_size = total;
  if (group->m_subInfo) group->m_subInfo->file_size = total;
  std::list<dazTask*>& list = m_groupMap[groupId];
  if (list.empty()) {
    SLOG_ERROR(g_log, "create groupsubtask failed!");
    m_groupMap.erase(groupId);
    freeGroupRecord(record);
    delete group;
    QJClearTaskFile(groupPath.c_str());
    return lastErr == DAZ_ERR_GROUP_CREATE ? DAZ_ERR_TASK_EXIST : DAZ_ERR_GROUP_CREATE_2;
  }
  SLOG_DEBUG(
      g_log,
      "create group subtask succ, errCount=%u, grouptaskId=%llu, filesize=%llu, subtask size=%u",
      failures, (unsigned long long)groupId, (unsigned long long)total, (uint32_t)record->count);
  int32_t rc = SaveGroupSubTasksToDB((uint32_t)groupId, list);
  if (rc != 0)
    SLOG_ERROR(g_log, "SaveGroupSubTasksToDB failed, rc=%d", rc);
  else
    SLOG_DEBUG(g_log, "SaveGroupSubTasksToDB succ, grouptaskId=%llu", (unsigned long long)groupId);
  UpdateSaveThenCallback(group);
  if (outId) *outId = groupId;
  m_taskMap[groupId] = group;
  // Sub-tasks are found through their group: they join the index with it.
  indexAdded(group);
  for (dazTask* sub : list) indexAdded(sub);
  autoStartOrStop(DAZ_FROM_TYPE_DOWNLOAD);
  autoStartOrStop(DAZ_FROM_TYPE_PLAY_2);
  autoStartOrStop(DAZ_FROM_TYPE_PLAY);
  freeGroupRecord(record);
  uint64_t duration = (uint64_t)(pal_current_tick_ms() - start);
  SLOG_DEBUG(g_log, "create grouptask duration=%llu, taskid=%llu, subtask count=%u",
             (unsigned long long)duration, (unsigned long long)groupId, (uint32_t)list.size());
  uint64_t first = list.front()->m_taskid;
  statExternalInfo(first, 0, "CreateGroupTaskCost", std::to_string(duration).c_str());
  statExternalInfo(first, 0, "CreateGroupTaskCount", std::to_string(list.size()).c_str());
  if (m_initCost != 0) {
    statExternalInfo(first, 0, "InitDAZCost", std::to_string(m_initCost).c_str());
    m_initCost = 0;
  }
  if (m_initTaskCount != 0) {
    statExternalInfo(first, 0, "InitDAZTaskCount", std::to_string(m_initTaskCount).c_str());
    m_initTaskCount = 0;
  }
  return 0;
}

int32_t dazTaskManager::createTask(const daz_combine_group_task_param* record, uint64_t* outId) {
  if (!m_allowTaskType[DAZ_TASK_TYPE_GROUP]) {
    SLOG_WARN(g_log, "dazTaskManager::createTask task type not support: DAZ_TASK_TYPE_GROUP");
    return DAZ_ERR_TYPE_NOT_ALLOWED;
  }
  auto* param = static_cast<daz_create_task_param*>(calloc(1, sizeof(daz_create_task_param)));
  if (!param) {
    SLOG_ERROR(g_log, "dazTaskManager::createTask new dazTask memory not enough");
    return DAZ_ERR_NO_MEMORY;
  }
  param->type = DAZ_TASK_TYPE_GROUP;
  param->from_type = record->from_type;
  daz_STR_DUP(&param->file_name, &record->group_name);
  daz_STR_DUP(&param->download_path, &record->download_path);
  daz_errno err = 0;
  dazTask* group = new dazTask(this, param, &err, false);
  if (err != 0) {
    delete group;
    return err;
  }
  uint64_t groupId = 0;
  if (!takeTaskId(&groupId)) {
    delete group;
    return m_idMark.failedForSpace() ? DAZ_ERR_NO_SPACE : DAZ_ERR_PARAM;
  }
  group->m_taskid = groupId;
  if (outId) *outId = groupId;
  m_taskMap[groupId] = group;
  std::list<dazTask*> list;
  for (uint32_t i = 0; record->taskId && i < record->count; ++i) {
    auto it = m_taskMap.find(record->taskId[i]);
    if (it == m_taskMap.end() || it->second == group) continue;
    dazTask* task = it->second;
    list.push_back(task);
    indexRemoved(task);  // leaves as a top-level task, joins below as a sub-task
    task->m_group_taskid = groupId;
    if (task->m_subInfo) task->m_subInfo->is_select = 1;
    if (task->m_state == DAZ_TASK_STATE_STOPPED) task->m_state = DAZ_TASK_STATE_WAITING;
    m_taskMap.erase(it);
    SaveTaskToDB(task);
    startQuerySize(task);
  }
  m_groupMap[groupId] = list;
  indexAdded(group);
  for (dazTask* sub : list) indexAdded(sub);
  UpdateSaveThenCallback(group);
  autoStartOrStop(DAZ_FROM_TYPE_DOWNLOAD);
  autoStartOrStop(DAZ_FROM_TYPE_PLAY_2);
  autoStartOrStop(DAZ_FROM_TYPE_PLAY);
  return 0;
}

void dazTaskManager::startQuerySize(dazTask* task) {
  const daz_create_task_param* p = task->m_create_param;
  if (task->m_file_size != 0 || !p || p->type != DAZ_TASK_TYPE_URL || p->url.len == 0) return;
  SLOG_DEBUG(g_log, "filesize is invalid! taskId=%llu, grouptaskId=%llu, try to query filesize",
             (unsigned long long)task->m_taskid, (unsigned long long)task->m_group_taskid);
  const std::string url = daz_str_text(p->url);
  if (!m_query && !dazQuery::ms_pQuery) m_query = new dazQuery(this);
  // The answer comes back posted to this thread (also the size-0 answer of
  // a request that cannot start); it sets the size of the task named in the
  // map and removes the entry.
  m_querySizeMap[url] = task;
  if (m_query) m_query->reqQueryResInfo(&dazTaskManager::queryHubCallBack, url, m_peerId);
}

void dazTaskManager::stopQuerySize(dazTask* task) {
  const daz_create_task_param* p = task->m_create_param;
  if (!p || p->type != DAZ_TASK_TYPE_URL || p->url.len == 0) return;
  m_querySizeMap.erase(daz_str_text(p->url));
}

std::string dazTaskManager::getRelativeFileName(const std::string& dir,
                                                const std::string& name) const {
  if (name.empty()) return dir;
  if (dir.empty() || dir == "." || dir == "/." || dir == "./" || dir == "/./") return name;
  if (name[0] == '/') return name;
  if (dir.front() == '/' && dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

std::string dazTaskManager::getFullFileName(const std::string& dir, const std::string& name) const {
  return getRelativeFileName(dir, name);
}

int32_t dazTaskManager::setTaskFileName(dazTask* task) {
  SLOG_DEBUG(g_log, "setTaskFileName taskid=%llu", (unsigned long long)task->m_taskid);
  if (!task->m_subInfo || !task->m_create_param) return 0;
  std::string name = daz_str_text(task->m_subInfo->daz_file_name).substr(0, 1023);
  bool group = task->m_create_param->type == DAZ_TASK_TYPE_GROUP;
  size_t dot = name.rfind('.');
  std::string base = dot == std::string::npos ? name : name.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  const daz_str& dir = task->m_create_param->download_path;
  auto taken = [&](const std::string& candidate) {
    if (m_inCreateBatch && m_taskIndex)
      return m_taskIndex->nameTaken(daz_str_text(dir), candidate, task);
    for (auto& entry : m_taskMap) {
      const dazTask* other = entry.second;
      if (other == task || other->m_taskid == task->m_taskid || !other->m_create_param ||
          !other->m_subInfo)
        continue;
      // Compared in place: this runs over every task for every new one.
      const daz_str& otherDir = other->m_create_param->download_path;
      const daz_str& otherName = other->m_subInfo->daz_file_name;
      if (otherDir.len == dir.len &&
          (dir.len == 0 || memcmp(otherDir.str, dir.str, dir.len) == 0) &&
          dazTaskManager::cmpUrl(candidate.c_str(), otherName))
        return true;
    }
    return false;
  };
  // Counting goes on until a free name turns up: stopping at a fixed count
  // would hand two unfinished tasks the same data file.
  std::string candidate = name;
  for (int n = 1; taken(candidate); ++n) {
    candidate =
        group ? name + "(" + std::to_string(n) + ")" : base + "(" + std::to_string(n) + ")." + ext;
    SLOG_DEBUG(g_log, "solve conflict, new name=%s", candidate.c_str());
  }
  daz_STR_DUP(&task->m_subInfo->daz_file_name, candidate.c_str());
  daz_STR_DUP(&task->m_create_param->file_name, candidate.c_str());
  task->fileNameConflictProcess();
  return 0;
}
