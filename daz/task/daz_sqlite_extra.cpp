// Extra stores (dazSqlite, third part): other files in the task-store
// format that the host names by path, read for a listing, imported into the
// manager under new ids, or reset with every task stopped.
//
// Such a file comes from outside this installation: it is opened guarded
// (defensive mode, untrusted schema, triggers and views off), so that its
// schema can run nothing while rows are read or written back, and imported
// tasks whose download path climbs out with ".." are refused.
#include <map>

#include "common/daz_common.h"
#include "task/daz_import_checks.h"
#include "task/daz_sqlite.h"
#include "task/daz_store_files.h"
#include "task/daz_task.h"
#include "task/daz_task_manager.h"
#include "utility/slog.h"

using dazStoreFiles::closeDb;

namespace {
SLogId g_log("DAZ");

struct ExtraStore {
  sqlite3* db = nullptr;
  sqlite3_stmt* stmt = nullptr;
  ~ExtraStore() {
    sqlite3_finalize(stmt);
    closeDb(db);
  }
};

// Opens the store, adds the platform column and prepares the select; the
// log texts are the caller's.
bool openExtra(ExtraStore& store, const std::string& path, const char* openLog,
               const char* prepareLog) {
  int rc = dazStoreFiles::openGuarded(path, &store.db, SQLITE_OPEN_READWRITE);
  if (rc != SQLITE_OK) {
    SLOG_ERROR(g_log, openLog, path.c_str(), rc);
    return false;
  }
  dazSqlite::addIntegerColumn(store.db, "platform", 0);
  rc = sqlite3_prepare_v2(store.db, dazSqlite::loadSql(), -1, &store.stmt, nullptr);
  if (rc != SQLITE_OK) {
    SLOG_ERROR(g_log, prepareLog, rc);
    return false;
  }
  return true;
}

void putInMap(std::map<uint64_t, dazTask*>& map, uint64_t id, dazTask* task) {
  auto it = map.find(id);
  if (it != map.end() && it->second != task) delete it->second;
  map[id] = task;
}
}  // namespace

int32_t dazSqlite::loadTaskFromExtraDB(std::map<uint64_t, dazTask*>& map, const std::string& path) {
  SLOG_INFO(g_log, "loadTaskFromExtraDB:%s", path.c_str());
  ExtraStore store;
  if (!openExtra(store, path, "daz_map_new sqlite3_open failed, dbfile=[%s] rc=[%d]",
                 "load_task_from_db sqlite3_prepare failed, rc=[%d]")) {
    return -1;
  }
  while (sqlite3_step(store.stmt) == SQLITE_ROW) {
    dazTask* task = parserTask(store.stmt);
    if (!task) {
      SLOG_ERROR(g_log, "load_task_from_db parserTask failed");
      continue;
    }
    task->m_file_size = 0;
    task->m_download_size = 0;
    for (int32_t i = 0; task->m_subInfo && i < task->m_subInfo_count; ++i) {
      task->m_file_size += task->m_subInfo[i].file_size;
      task->m_download_size += task->m_subInfo[i].download_size;
    }
    if (task->m_create_param->type == DAZ_TASK_TYPE_GROUP) {
      delete task;
      continue;
    }
    putInMap(map, task->m_taskid, task);
  }
  SLOG_INFO(g_log, "loadTaskFromExtraDB success, db=[%s]", path.c_str());
  return 1;
}

int32_t dazSqlite::loadTaskFromExtraDB(std::map<uint64_t, dazTask*>& map, const std::string& path,
                                       const std::string& downloadPath, bool reset) {
  SLOG_INFO(g_log, "loadTaskFromExtraDB:%s, downloadPath:%s", path.c_str(), downloadPath.c_str());
  if (!m_pTaskManager) return -1;
  ExtraStore store;
  if (!openExtra(store, path, "daz_map_new sqlite3_open failed, dbfile=[%s] rc=[%d]",
                 "load_task_from_db sqlite3_prepare failed, rc=[%d]")) {
    return -1;
  }
  std::map<uint64_t, uint64_t> groupIds;  // old group id -> new group id
  // The duplicate test against the manager's tasks and those imported so
  // far, through an index: a sub-task counts once its group is in the map,
  // as with a walk over the manager (daz_isTaskExist).
  dazTaskKeys known(m_pTaskManager);
  auto knowGroupSubs = [&](uint64_t groupId) {
    auto subs = m_pTaskManager->m_groupMap.find(groupId);
    if (subs != m_pTaskManager->m_groupMap.end())
      for (const dazTask* sub : subs->second) known.add(sub);
  };
  while (sqlite3_step(store.stmt) == SQLITE_ROW) {
    dazTask* task = parserTask(store.stmt);
    if (!task) {
      SLOG_ERROR(g_log, "load_task_from_db parserTask failed");
      continue;
    }
    uint64_t oldId = task->m_taskid;
    task->m_taskid = m_pTaskManager->newTaskId();
    bool isGroup = task->m_create_param->type == DAZ_TASK_TYPE_GROUP;
    if (isGroup) {
      auto it = groupIds.find(oldId);
      if (it != groupIds.end()) {
        task->m_taskid = it->second;
      } else {
        groupIds[oldId] = task->m_taskid;
      }
    } else if (task->m_group_taskid != 0) {
      auto it = groupIds.find(task->m_group_taskid);
      if (it == groupIds.end())
        it = groupIds.emplace(task->m_group_taskid, m_pTaskManager->newTaskId()).first;
      task->m_group_taskid = it->second;
      task->m_create_param->group_task_id = it->second;
    }
    std::string newPath = downloadPath + daz_str_text(task->m_create_param->download_path);
    if (daz_pathClimbs(newPath)) {
      SLOG_WARN(g_log, "load_task_from_db task path leaves the download folder, skipped");
      delete task;
      continue;
    }
    daz_STR_DUP(&task->m_create_param->download_path, newPath.c_str());
    if (known.contains(task)) {
      SLOG_WARN(g_log, "load_task_from_db task already exist");
      delete task;
      continue;
    }
    if (reset) {
      task->m_state = DAZ_TASK_STATE_STOPPED;
      task->m_download_size = 0;
    } else if (task->m_state < DAZ_TASK_STATE_STOPPED) {
      task->m_state = DAZ_TASK_STATE_STOPPED;
    }
    if (task->m_group_taskid == 0) {
      const bool wasInMap = m_pTaskManager->m_taskMap.count(task->m_taskid) != 0;
      putInMap(map, task->m_taskid, task);
      if (m_pTaskManager->m_taskMap.count(task->m_taskid) != 0) {
        known.add(task);
        // Sub-tasks that came before their group join the index with it.
        if (isGroup && !wasInMap) knowGroupSubs(task->m_taskid);
      }
    } else {
      m_pTaskManager->m_groupMap[task->m_group_taskid].push_back(task);
      if (m_pTaskManager->m_taskMap.count(task->m_group_taskid) != 0) known.add(task);
    }
    task->m_synchronised = false;
  }
  for (const auto& g : groupIds) {
    uint64_t id = g.second;
    auto list = m_pTaskManager->m_groupMap.find(id);
    auto group = map.find(id);
    bool hasSubs = list != m_pTaskManager->m_groupMap.end() && !list->second.empty();
    if (hasSubs && group != map.end()) continue;
    // A group none of whose sub-tasks came in is dropped; so are the
    // sub-tasks of a group that was itself refused.
    if (!hasSubs) {
      deleteTaskToDB(id);
    } else {
      for (dazTask* sub : list->second) delete sub;
    }
    if (list != m_pTaskManager->m_groupMap.end()) m_pTaskManager->m_groupMap.erase(list);
    if (group != map.end()) {
      delete group->second;
      map.erase(group);
    }
  }
  SLOG_INFO(g_log, "loadTaskFromExtraDB success, db=[%s]", path.c_str());
  return 1;
}

int32_t dazSqlite::resetExtraDB(const std::string& path) {
  SLOG_INFO(g_log, "resetExtraDB:%s", path.c_str());
  ExtraStore store;
  if (!openExtra(store, path, "sqlite3_open failed, dbfile=[%s] rc=[%d]",
                 "sqlite3_prepare failed, rc=[%d]")) {
    return -1;
  }
  std::map<uint64_t, dazTask*> tasks;
  while (sqlite3_step(store.stmt) == SQLITE_ROW) {
    dazTask* task = parserTask(store.stmt);
    if (!task) {
      SLOG_ERROR(g_log, "parserTask failed");
      continue;
    }
    task->m_state = DAZ_TASK_STATE_STOPPED;
    if (task->m_create_param->type == DAZ_TASK_TYPE_HLS) task->m_hlsCreated = 0;
    for (int32_t i = 0; task->m_subInfo && i < task->m_subInfo_count; ++i) {
      dazSubTask& s = task->m_subInfo[i];
      s.state = DAZ_TASK_STATE_STOPPED;
      s.download_size = 0;
      s.download_speed = 0;
      s.checked_size = 0;
    }
    putInMap(tasks, task->m_taskid, task);
  }
  sqlite3_finalize(store.stmt);
  store.stmt = nullptr;
  for (auto& e : tasks) {
    saveTaskToDB(store.db, e.second);
    delete e.second;
  }
  SLOG_INFO(g_log, "resetExtraDB success, db=[%s]", path.c_str());
  return 1;
}
