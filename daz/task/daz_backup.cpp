/*
 * Turns the manager's tasks into JSON backup records and such records back into new tasks. Writing
 * is one pass: backup builds a record per URL or group task and saves them all together. Reading
 * has two stages: loadBackupTaskInfo parks new tasks in m_mapBackupTask, with the sub-tasks of a
 * group in m_mapBackupGroupSub under the group's id, and recovery then moves them to the manager
 * and its store. Until that move this class owns the parked tasks and deletes them when the set is
 * cleared. Recovery by ids works on the set already parked, so a load has to come first.
 */
#include "task/daz_backup.h"

#include <stdlib.h>
#include <unistd.h>

#include "common/daz_common.h"
#include "task/daz_backup_reader.h"
#include "task/daz_import_checks.h"
#include "task/daz_sqlite.h"
#include "task/daz_task.h"
#include "task/daz_task_manager.h"
#include "utility/json_helper.h"
#include "utility/qj_errno.h"
#include "utility/slog.h"

namespace {
SLogId g_log("DAZ");

std::string getString(const Json::Value& r, const char* key) {
  return JsonHelper::GetString(r, key, "");
}
int64_t getInt(const Json::Value& r, const char* key, int64_t def) {
  return JsonHelper::GetInt64(r, key, def);
}
// A negative size reads as 0. Without the check, -5 would turn into 18446744073709551611 in the
// cast.
uint64_t getSize(const Json::Value& r, const char* key) {
  int64_t v = JsonHelper::GetInt64(r, key, 0);
  return v < 0 ? 0 : (uint64_t)v;
}

// The record's name, cleaned for use as a file name; "" when unusable.
std::string cleanName(const Json::Value& r) {
  std::string name = getString(r, "name");
  char* clean = nullptr;
  uint32_t len = 0;
  // The buffer comes back through the pointer and is released with free below; a pointer still
  // null gives the empty name.
  daz_getValidFileName(&clean, &len, name.c_str());
  std::string out = clean ? std::string(clean, len) : std::string();
  free(clean);
  // These two survive as text but name a folder: joined to the download path they would mean that
  // folder itself or its parent.
  if (out == "." || out == "..") out.clear();
  return out;
}

// The task's one file record, named as its create record. The name is the
// one the task had when it was backed up: it counts as given (1 with a
// suffix, 2 without, as at creation), so the engine's proposal on the next
// start does not replace it.
dazSubTask* oneRecord(dazTask* task) {
  // Zeroed memory leaves the strings empty and the counters at 0. If the allocation fails the
  // count stays 0, so loops over the file records do nothing, and the callers drop the task.
  task->m_subInfo = static_cast<dazSubTask*>(calloc(1, sizeof(dazSubTask)));
  task->m_subInfo_count = task->m_subInfo ? 1 : 0;
  if (dazSubTask* s = task->m_subInfo) {
    daz_STR_DUP(&s->daz_file_name, &task->m_create_param->file_name);
    // Any dot counts as a suffix: "a.mkv" and ".profile" give 1, "README" gives 2.
    s->file_name_type = daz_str_text(s->daz_file_name).find('.') != std::string::npos ? 1 : 2;
  }
  return task->m_subInfo;
}
}  // namespace

dazBackup::dazBackup(dazTaskManager* manager) : m_manager(manager) {}

dazBackup::~dazBackup() { clearBackupTaskInfo(); }

// The file and the engine number the group type differently: 2 is written as 4, and 4 is read back
// as 2. Type 0 is the same on both sides, and anything else becomes -1.
int dazBackup::convertDazTaskType(int type) { return type == 0 ? 0 : type == 2 ? 4 : -1; }
int dazBackup::convertBackupTaskType(int type) { return type == 0 ? 0 : type == 4 ? 2 : -1; }
// The file knows two states only, 0 for succeeded and 1 for the rest, so a running or failed task
// comes back as stopped.
int dazBackup::convertDazTaskStatus(int status) {
  SLOG_DEBUG(g_log, "dazTaskStatus:%d", status);
  return status == DAZ_TASK_STATE_SUCCEEDED ? 0 : 1;
}
int dazBackup::convertBackupTaskStatus(int status) {
  SLOG_DEBUG(g_log, "backupTaskStatus:%d", status);
  return status == 0 ? DAZ_TASK_STATE_SUCCEEDED : DAZ_TASK_STATE_STOPPED;
}

// Deletes what both maps still hold. Sub-tasks are in no other container here, so they need their
// own loop. A task that goes to the manager must leave these maps first, or it would be deleted
// here while the manager still uses it.
void dazBackup::clearBackupTaskInfo() {
  for (auto& e : m_mapBackupTask) delete e.second;
  m_mapBackupTask.clear();
  for (auto& g : m_mapBackupGroupSub)
    for (dazTask* t : g.second) delete t;
  m_mapBackupGroupSub.clear();
}

// ---------------------------------------------------------------- writing

void dazBackup::add_daz_str_to_json(Json::Value& record, const char* key, const daz_str& value) {
  record[key] = daz_str_text(value);
}

void dazBackup::formateNormalTask(Json::Value& r, dazTask* task, const std::string& parentPath) {
  const daz_create_task_param* p = task->m_create_param;
  r["parent_path"] = parentPath;
  r["task_type"] = convertDazTaskType((int)p->type);
  add_daz_str_to_json(r, "url", p->url);
  add_daz_str_to_json(r, "name", p->file_name);
  r["file_size"] = (Json::UInt64)task->m_file_size;
  r["download_size"] = (Json::UInt64)task->m_download_size;
  daz_str none{};
  // The hashes live in the file record, not in the task. A task without such a record still gets
  // both members, as empty strings.
  const dazSubTask* s = task->m_subInfo_count > 0 ? task->m_subInfo : nullptr;
  add_daz_str_to_json(r, "gcid", s ? s->gcid : none);
  add_daz_str_to_json(r, "cid", s ? s->cid : none);
  r["status"] = convertDazTaskStatus(task->m_state);
  r["from_type"] = (Json::Int64)p->from_type;
}

// The sub-tasks are looked up in the manager's group map by task id. When the group has no entry
// there, false tells the caller to leave the record out instead of writing a group without its
// files.
bool dazBackup::formateGroupTask(Json::Value& r, dazTask* task, const std::string& parentPath) {
  auto list = m_manager->m_groupMap.find(task->m_taskid);
  if (list == m_manager->m_groupMap.end()) {
    SLOG_ERROR(g_log, "GroupTask is not exist");
    return false;
  }
  const daz_create_task_param* p = task->m_create_param;
  r["parent_path"] = parentPath;
  r["task_type"] = convertDazTaskType((int)p->type);
  add_daz_str_to_json(r, "name", p->file_name);
  r["file_size"] = (Json::UInt64)task->m_file_size;
  r["download_size"] = (Json::UInt64)task->m_download_size;
  r["status"] = convertDazTaskStatus(task->m_state);
  r["from_type"] = (Json::Int64)p->from_type;
  // Name, sizes, hashes, state and selection come from the sub-task's file record; url, type and
  // origin come from its create parameters. No parent_path is written, since on import the place
  // follows from the group's folder.
  for (dazTask* sub : list->second) {
    Json::Value o(Json::objectValue);
    const dazSubTask* s = sub->m_subInfo_count > 0 ? sub->m_subInfo : nullptr;
    daz_str none{};
    add_daz_str_to_json(o, "url", sub->m_create_param->url);
    add_daz_str_to_json(o, "name", s ? s->daz_file_name : none);
    o["task_type"] = convertDazTaskType((int)sub->m_create_param->type);
    o["file_size"] = (Json::UInt64)(s ? s->file_size : 0);
    o["download_size"] = (Json::UInt64)(s ? s->download_size : 0);
    add_daz_str_to_json(o, "gcid", s ? s->gcid : none);
    add_daz_str_to_json(o, "cid", s ? s->cid : none);
    // A sub-task without a file record is written as unfinished, and on the next line as not
    // selected.
    o["status"] = s && s->state == DAZ_TASK_STATE_SUCCEEDED ? 0 : 1;
    o["selected"] = (Json::Int)(s ? s->is_select : 0);
    o["from_type"] = (Json::Int64)sub->m_create_param->from_type;
    r["group_subtask"].append(o);
  }
  return true;
}

int dazBackup::backup(const std::map<dazTask*, std::string>& tasks, const std::string& folder,
                      bool isEncrypt) {
  SLOG_INFO(g_log, "exportPath=%s", folder.c_str());
  Json::Value root(Json::objectValue);
  root["version"] = "1.1";
  root["platform"] = "Mac";
  for (const auto& e : tasks) {
    dazTask* task = e.first;
    // Every formatter below reads the create parameters without checking them, so such a task is
    // skipped and the others are still written.
    if (!task || !task->m_create_param) continue;
    int type = (int)task->m_create_param->type;
    SLOG_DEBUG(g_log, "backup taskid=[%llu], task_type:%d", (unsigned long long)task->m_taskid,
               type);
    Json::Value record(Json::objectValue);
    // Other task types add no record. If nothing is added at all, the file has no "records"
    // member, which the reader accepts as a backup without tasks.
    if (type == DAZ_TASK_TYPE_URL) {
      formateNormalTask(record, task, e.second);
      root["records"].append(record);
    } else if (type == DAZ_TASK_TYPE_GROUP && formateGroupTask(record, task, e.second)) {
      root["records"].append(record);
    }
  }
  const char* name = isEncrypt ? kBase64Name : kPlainName;
  int err = JsonHelper::Save(folder + "/" + name, root, isEncrypt, false);
  SLOG_INFO(g_log, "backupConfigName:%s, isEncrypt:%d, nErrno:%d", name, isEncrypt ? 1 : 0, err);
  return err;
}

// ---------------------------------------------------------------- reading

dazTask* dazBackup::createTask(const Json::Value& r, const std::string& parentFolder) {
  // Both checks come before anything is allocated or an id is drawn, so a refused record leaves no
  // trace. A missing parent_path reads as "" and passes, whereas a missing name is refused.
  std::string parent = getString(r, "parent_path");
  std::string name = cleanName(r);
  if (daz_pathClimbs(parent) || name.empty()) {
    SLOG_WARN(g_log, "createTask record refused: its path or name would leave the folder");
    return nullptr;
  }
  auto* task = new dazTask(m_manager);
  auto* p = static_cast<daz_create_task_param*>(calloc(1, sizeof(daz_create_task_param)));
  if (!p) {
    SLOG_ERROR(g_log, "createTask daz_create_task_param failed");
    delete task;
    return nullptr;
  }
  task->m_create_param = p;
  // Records carry no id. A fresh one from the manager becomes the key in the loaded maps and later
  // in the manager's own.
  task->m_taskid = m_manager->newTaskId();
  p->type = (uint32_t)convertBackupTaskType((int)getInt(r, "task_type", 0));
  daz_STR_DUP(&p->file_name, name.c_str());
  // For example, folder "/in" with parent_path "tv" gives "/in/tv"; the file name stays apart in
  // file_name.
  daz_STR_DUP(&p->download_path, (parentFolder + "/" + parent).c_str());
  p->from_type = (daz_task_from_type)getInt(r, "from_type", 1);
  // A record without a status counts as succeeded, because the default 0 is the file's code for
  // finished.
  task->m_state = (daz_task_state)convertBackupTaskStatus((int)getInt(r, "status", 0));
  task->m_file_size = getSize(r, "file_size");
  task->m_download_size = getSize(r, "download_size");
  return task;
}

// Serves top-level records and the sub-tasks of a group alike; for the latter, parentFolder is the
// group's own folder. The url is set here and not in createTask, because group records have none.
dazTask* dazBackup::recoveryNormalTask(const Json::Value& r, const std::string& parentFolder) {
  dazTask* task = createTask(r, parentFolder);
  if (!task) {
    SLOG_ERROR(g_log, "recoveryNormalTask createTask failed");
    return nullptr;
  }
  daz_STR_DUP(&task->m_create_param->url, getString(r, "url").c_str());
  dazSubTask* s = oneRecord(task);
  if (!s) {
    SLOG_ERROR(g_log, "recoveryNormalTask m_subInfo failed");
    delete task;
    return nullptr;
  }
  // The file record repeats the task's sizes and state. A later backup of a group reads its
  // sub-tasks' values from there, so both copies have to agree.
  s->file_size = task->m_file_size;
  s->download_size = task->m_download_size;
  daz_STR_DUP(&s->gcid, getString(r, "gcid").c_str());
  daz_STR_DUP(&s->cid, getString(r, "cid").c_str());
  s->state = task->m_state;
  s->from_type = task->m_create_param->from_type;
  // One empty slot, to go with the single file record.
  task->m_subTaskTokenParam.assign(1, nullptr);
  SLOG_DEBUG(
      g_log,
      "taskid:%llu, url:%s, file_size:%llu, download_size:%llu, download_path:%s, file_name:%s",
      (unsigned long long)task->m_taskid, UrlForLog(task->m_create_param->url).c_str(),
      (unsigned long long)task->m_file_size, (unsigned long long)task->m_download_size,
      task->m_create_param->download_path.str, task->m_create_param->file_name.str);
  return task;
}

dazTask* dazBackup::recoveryGroupTask(const Json::Value& r, const std::string& folder) {
  dazTask* group = createTask(r, folder);
  if (!group) {
    SLOG_ERROR(g_log, "recoveryGroupTask createTask failed");
    return nullptr;
  }
  dazSubTask* s = oneRecord(group);
  if (!s) {
    SLOG_ERROR(g_log, "recoveryGroupTask m_subInfo failed");
    delete group;
    return nullptr;
  }
  s->file_size = group->m_file_size;
  s->download_size = group->m_download_size;
  s->state = group->m_state;
  s->from_type = group->m_create_param->from_type;
  group->m_subTaskTokenParam.assign(1, nullptr);
  // The entry is made only after the last failure exit, so no entry is left for a deleted group. A
  // group without sub-tasks gets an empty list. The reference stays valid in the loop, since
  // nothing there adds to or removes from this map.
  std::list<dazTask*>& subs = m_mapBackupGroupSub[group->m_taskid];
  // Built from the cleaned group name: a group "Show" in "/in/tv" puts its files below
  // "/in/tv/Show".
  std::string subFolder = daz_str_text(group->m_create_param->download_path) + "/" +
                          daz_str_text(group->m_create_param->file_name);
  const Json::Value& objects = r["group_subtask"];
  for (Json::ArrayIndex i = 0; objects.isArray() && i < objects.size(); ++i) {
    if (!objects[i].isObject()) continue;
    dazTask* sub = recoveryNormalTask(objects[i], subFolder);
    // A refused sub-task is left out alone; the group and its other files are still restored.
    if (!sub) continue;
    // Index 0 exists, because recoveryNormalTask returns null when it has no file record. A
    // missing "selected" means selected.
    sub->m_subInfo[0].is_select = (uint32_t)getInt(objects[i], "selected", 1);
    sub->m_group_taskid = group->m_taskid;
    sub->m_create_param->group_task_id = group->m_taskid;
    subs.push_back(sub);
  }
  return group;
}

int dazBackup::loadBackupTaskInfo(const char* folder) {
  // Ids from an earlier load are gone from here on, even if this load fails.
  clearBackupTaskInfo();
  m_version.clear();
  m_platform.clear();
  std::string dir = folder ? folder : "";
  std::string base64Path = dir + "/" + kBase64Name;
  // Only existence is tested. If the Base64 file is there but fails to load, its error is returned
  // and the plain file is not tried.
  bool base64 = access(base64Path.c_str(), F_OK) == 0;
  const char* name = base64 ? kBase64Name : kPlainName;
  std::string text;
  int err = JsonHelper::LoadText(dir + "/" + name, text, base64, kMaxBackupFileBytes);
  SLOG_INFO(g_log, "backupConfigName:%s, nErrno:%d", name, err);
  if (err != 0) return err;
  // The records are made into tasks as the text is walked: the file is
  // never held as a whole document. Every record (and every sub-task of a
  // group record) becomes a task the engine keeps in memory and in its
  // store: a file naming more than the engine takes is refused whole, as a
  // file it cannot read.
  dazBackupReader::Callbacks callbacks;
  callbacks.onRecord = [this, &dir](const Json::Value& r) {
    // A missing type reads as 0, a normal task. Unknown types make no task.
    int64_t type = getInt(r, "task_type", 0);
    dazTask* task = type == 0   ? recoveryNormalTask(r, dir)
                    : type == 4 ? recoveryGroupTask(r, dir)
                                : nullptr;
    if (task != nullptr) {
      SLOG_DEBUG(g_log, "taskid=%llu", (unsigned long long)task->m_taskid);
      m_mapBackupTask[task->m_taskid] = task;
    }
    // Even a refused record lets the walk go on, so one bad entry does not cost the rest of the
    // import.
    return true;
  };
  // Tasks were already made from the replaced list, so they have to be deleted as well.
  callbacks.onReset = [this] { clearBackupTaskInfo(); };
  const dazBackupReader::Result read = dazBackupReader::Read(
      text.data(), text.size(), kMaxBackupTasks, callbacks, m_version, m_platform);
  if (read != dazBackupReader::Result::kRead) {
    // The error may come after many good records. Dropping their tasks keeps a broken file from
    // being restored in part.
    clearBackupTaskInfo();
    if (read == dazBackupReader::Result::kTooManyTasks) {
      SLOG_ERROR(g_log, "backup file names more than %zu tasks", kMaxBackupTasks);
    }
    return QJ_ERR_CFG_RESOLVE;
  }
  SLOG_INFO(g_log, "version = %s, platform = %s", m_version.c_str(), m_platform.c_str());
  return 0;
}

// ---------------------------------------------------------------- handing over

void dazBackup::resetTaskInfo(dazTask* task) {
  // Clears the progress but keeps sizes, hashes and names, so the task is restored as a stopped
  // download at 0 bytes, even if it had finished.
  SLOG_DEBUG(g_log, "taskid=[%llu]", (unsigned long long)task->m_taskid);
  task->m_state = DAZ_TASK_STATE_STOPPED;
  task->m_download_size = 0;
  task->m_download_speed = 0;
  task->m_checked_size = 0;
  for (int32_t i = 0; task->m_subInfo && i < task->m_subInfo_count; ++i) {
    task->m_subInfo[i].state = DAZ_TASK_STATE_STOPPED;
    task->m_subInfo[i].download_size = 0;
    task->m_subInfo[i].download_speed = 0;
    task->m_subInfo[i].checked_size = 0;
  }
}

void dazBackup::saveTasks(const std::list<dazTask*>& tasks) {
  // Without a store the restored tasks live in the manager's memory only.
  if (!m_manager->m_pDB || tasks.empty()) return;
  // One transaction for the whole import: a commit (and its sync) per record
  // made large imports crawl. Should it fail, each record is tried alone.
  if (m_manager->m_pDB->bulkSaveTaskToDB(tasks) == 0) {
    for (dazTask* t : tasks) t->m_synchronised = true;
    return;
  }
  for (dazTask* t : tasks) m_manager->m_pDB->saveTaskToDB(t);
}

// Takes over the task: it ends up either deleted or in the manager's maps. The caller must have
// removed it from m_mapBackupTask before, or the next clear would delete it a second time.
void dazBackup::loadTask(dazTask* task, bool onlyRecoveryConfig, dazTaskKeys& known,
                         std::list<dazTask*>& toSave) {
  uint64_t id = task->m_taskid;
  SLOG_DEBUG(g_log, "taskid=[%llu], onlyRecoveryConfig=%d", (unsigned long long)id,
             onlyRecoveryConfig ? 1 : 0);
  auto subs = m_mapBackupGroupSub.find(id);
  if (known.contains(task)) {
    SLOG_ERROR(g_log, "loadTask task already exist");
    if (subs != m_mapBackupGroupSub.end()) {
      // A refused group takes its parked sub-tasks with it; nothing else would hand them over
      // later.
      for (dazTask* t : subs->second) delete t;
      m_mapBackupGroupSub.erase(subs);
    }
    delete task;
    return;
  }
  if (onlyRecoveryConfig) {
    // The reset comes before the tasks are queued for saving, so the store receives the cleared
    // values.
    if (subs != m_mapBackupGroupSub.end())
      for (dazTask* t : subs->second) resetTaskInfo(t);
    resetTaskInfo(task);
  }
  m_manager->m_taskMap[id] = task;
  // Later records of the same import are checked against this one too, not just against what the
  // manager had before.
  known.add(task);
  if (task->m_create_param->type == DAZ_TASK_TYPE_GROUP && subs != m_mapBackupGroupSub.end()) {
    std::list<dazTask*>& target = m_manager->m_groupMap[id];
    // Moves the list nodes, leaving the parked list empty, so its entry can be erased without
    // touching the sub-tasks. They are reachable through the group map and are not entered in
    // m_taskMap.
    target.splice(target.end(), subs->second);
    m_mapBackupGroupSub.erase(subs);
    for (dazTask* t : target) {
      known.add(t);
      toSave.push_back(t);
    }
  }
  toSave.push_back(task);
  SLOG_DEBUG(g_log, "recovery taskid:%llu\nfile_size:%llu\ndownload_size:%llu\nfile_name:%s\n",
             (unsigned long long)id, (unsigned long long)task->m_file_size,
             (unsigned long long)task->m_download_size, task->m_create_param->file_name.str);
}

int dazBackup::recovery(const unsigned long long* taskIds, unsigned count, const char* folder,
                        bool onlyRecoveryConfig) {
  // Built once and shared by all loadTask calls of this run.
  dazTaskKeys known(m_manager);
  std::list<dazTask*> toSave;
  if (taskIds == nullptr || count == 0) {
    SLOG_INFO(g_log, "recovery from backupConfigPath:%s", folder ? folder : "");
    int err = loadBackupTaskInfo(folder);
    if (err != 0) {
      SLOG_ERROR(g_log, "recovery from backupConfigPath:%s  error", folder ? folder : "");
      return err;
    }
    SLOG_INFO(g_log, "m_mapBackupTask.size:%d", (int)m_mapBackupTask.size());
    while (!m_mapBackupTask.empty()) {
      dazTask* task = m_mapBackupTask.begin()->second;
      // Removed before the handover, because loadTask may delete the task; this also ends the
      // loop.
      m_mapBackupTask.erase(m_mapBackupTask.begin());
      loadTask(task, onlyRecoveryConfig, known, toSave);
    }
    saveTasks(toSave);
    return 0;
  }
  for (unsigned i = 0; i < count; ++i) {
    auto it = m_mapBackupTask.find(taskIds[i]);
    // Unknown ids are passed over, and so are repeated ones: with 7 and 9 loaded, the ids 7, 7, 9
    // restore two tasks. The folder is not read on this path, and the result is 0 even if no id
    // matched.
    if (it == m_mapBackupTask.end()) continue;
    dazTask* task = it->second;
    m_mapBackupTask.erase(it);
    loadTask(task, onlyRecoveryConfig, known, toSave);
  }
  saveTasks(toSave);
  return 0;
}
