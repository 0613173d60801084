#include "task/daz_task_manager.h"

#include <errno.h>

#include <algorithm>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include "common/daz_common.h"
#include "common/daz_thread_helper.h"
#include "task/daz_backup.h"
#include "task/daz_left_temporaries.h"
#include "task/daz_query.h"
#include "task/daz_sqlite.h"
#include "task/daz_task.h"
#include "task_manager/qj_download_lib.h"
#include "utility/pal_fs.h"
#include "utility/pal_path.h"
#include "utility/pal_time.h"
#include "utility/slog.h"

namespace {
SLogId g_log("DAZ");

// The store reports (event, code); the host's store callback takes the
// task-event form. The store runs on the daz thread, like the manager.
dazTaskManager* g_dbEventOwner = nullptr;
int32_t forwardDbEvent(int32_t event, void* data) {
  daz_event_callback cb = g_dbEventOwner ? g_dbEventOwner->m_callbacks[DAZ_CALLBACK_DB] : nullptr;
  return cb ? cb(0, 0, event, data) : 0;
}

uint32_t systemSeconds() { return (uint32_t)time(nullptr); }
// The store's own repair, reset and import; tests put stand-ins in their place.
int32_t storeRecover(dazSqlite* db, const std::string& dump) {
  return db->tryRecoverDB(db->dbPath(), dump);
}
int32_t storeReset(dazSqlite* db) { return db->resetDB(); }
int32_t storeLoadExtra(dazSqlite* db, const std::string& file, const std::string& downloadPath,
                       int32_t flag, std::map<uint64_t, dazTask*>& map) {
  return db->loadTaskFromExtraDB(map, file, downloadPath, flag != 0);
}
}  // namespace

uint32_t (*dazTaskManager::s_nowSeconds)() = &systemSeconds;
uint64_t (*dazTaskManager::s_availableSpace)(const char* path) = &daz_getAvailableSpace;
int32_t (*dazTaskManager::s_storeRecover)(dazSqlite*, const std::string&) = &storeRecover;
int32_t (*dazTaskManager::s_storeReset)(dazSqlite*) = &storeReset;
int32_t (*dazTaskManager::s_storeLoadExtra)(dazSqlite*, const std::string&, const std::string&,
                                            int32_t,
                                            std::map<uint64_t, dazTask*>&) = &storeLoadExtra;

dazTaskManager g_dazTaskMgr;

dazTaskManager::dazTaskManager() {
  m_maxRunning = {{DAZ_FROM_TYPE_DOWNLOAD, 3}, {DAZ_FROM_TYPE_PLAY_2, 3}, {DAZ_FROM_TYPE_PLAY, 1}};
  m_engineIdMap.max_load_factor(1.0f);
  m_queryingSubtaskList.max_load_factor(1.0f);
}

dazTaskManager::~dazTaskManager() {
  joinSweeper();
  stopUpdateTimer();
  delete m_pDB;
  m_pDB = nullptr;
  // At process exit the engine is gone: the objects are only freed.
  for (auto& entry : m_taskMap) delete entry.second;
  m_taskMap.clear();
  for (auto& group : m_groupMap)
    for (dazTask* sub : group.second) delete sub;
  m_groupMap.clear();
}

// ------------------------------------------------------------ start-up

int32_t dazTaskManager::init(const std::string& sysPath, const std::string& preDownloadPath,
                             const std::string& migrateDstPath, bool autoStart,
                             const std::string& peerId, const std::string& osName,
                             const std::string& appVersion, const std::string& reserved1,
                             const std::string& reserved2, uint32_t reservedValue,
                             const std::string& appKey, const std::string& appName,
                             const std::string& guid, daz_platform platform) {
  SLOG_DEBUG(g_log, "dazTaskManager::init begin");
  int64_t start = pal_current_tick_ms();
  m_init.store(false, std::memory_order_release);
  m_updateTick = 0;
  m_failTick = 0;
  m_callbacks[DAZ_CALLBACK_TASK_EVENT] = nullptr;
  m_sysPath = sysPath;
  m_preDownloadPath = preDownloadPath;
  m_migrateDstPath = migrateDstPath;
  m_autoStart = autoStart;
  m_peerId = peerId;
  m_osName = osName;
  m_appVersion = appVersion;
  m_reserved1 = reserved1;
  m_reserved2 = reserved2;
  m_reservedValue = reservedValue;
  m_appKey = appKey;
  m_appName = appName;
  m_guid = guid;
  m_platform = platform;
  m_minAvailableSize = 524288000;
  m_isQueryingUrl = false;
  SLOG_DEBUG(g_log, "strPreDownloadPath=[%s]", m_preDownloadPath.c_str());
  SLOG_DEBUG(g_log, "strSysPath=[%s]", m_sysPath.c_str());
  SLOG_DEBUG(g_log, "m_strMigrateDstPath=[%s]", m_migrateDstPath.c_str());
  m_allowResource = true;
  m_refusedSuffixes.clear();
  for (bool& allowed : m_allowTaskType) allowed = true;

  int32_t rc = initDB();
  SLOG_DEBUG(g_log, "dazTaskManager::initQuery beg");
  // One query object (and query thread) serves the process; a second
  // manager, as tests run them side by side, goes without.
  if (!m_query && !dazQuery::ms_pQuery) m_query = new dazQuery(this);
  SLOG_DEBUG(g_log, "dazTaskManager::initQuery success");
  // Before any task starts: a save begun after this moment is never taken
  // for a left temporary.
  sweepLeftTemporaries();
  startUpdateTimer();
  checkFileAndRestart(autoStart);
  m_init.store(true, std::memory_order_release);
  m_initCost = (uint64_t)(pal_current_tick_ms() - start);
  SLOG_DEBUG(g_log, "dazTaskManager::init rc=[%d], initCost=%llu", rc,
             (unsigned long long)m_initCost);
  return rc;
}

int32_t dazTaskManager::initDB() {
  SLOG_DEBUG(g_log, "dazTaskManager::initDB begin");
  m_strDBFile = m_sysPath + "/daz_map.db";
  delete m_pDB;
  m_pDB = new dazSqlite(this, m_strDBFile);
  if (m_callbacks[DAZ_CALLBACK_DB]) {
    g_dbEventOwner = this;
    m_pDB->setCallback(&forwardDbEvent);
  }
  if (m_pDB->createOrOpen() != 0) {
    SLOG_ERROR(g_log, "dazTaskManager::initDB createOrOpen failed, db=[%s]", m_strDBFile.c_str());
    return DAZ_ERR_NO_MEMORY;
  }
  dropTaskIndex();
  // Ids handed out before, whether or not their rows are still stored, are
  // never handed out again.
  m_idMark.open(m_sysPath);
  initTaskId(m_idMark.mark());
  if (m_pDB->loadAllTask(m_taskMap) != 0) {
    SLOG_ERROR(g_log, "dazTaskManager::initDB loadAllTask failed, db=[%s]", m_strDBFile.c_str());
    return DAZ_ERR_NO_TASK;
  }
  if (m_storeNotify) m_pDB->startWriter(m_storeNotify);
  uint32_t count = 0;
  for (auto& entry : m_taskMap) {
    ++count;
    if (auto* list = getGroupSubTasks(entry.first)) count += (uint32_t)list->size();
  }
  m_initTaskCount = count;
  SLOG_DEBUG(g_log, "dazTaskManager::initDB success, db=[%s], m_initTaskCount=%u",
             m_strDBFile.c_str(), m_initTaskCount);
  return 0;
}

void dazTaskManager::sweepLeftTemporaries() {
  joinSweeper();
  // File times come from the coarse clock: a temporary created from now on
  // is stamped this moment or later.
  timespec now{};
  clock_gettime(CLOCK_REALTIME_COARSE, &now);
  std::vector<std::string> files;
  auto add = [&files](const dazTask* task) {
    std::vector<std::string> own = daz_atomicallyWrittenFiles(*task);
    files.insert(files.end(), own.begin(), own.end());
  };
  for (auto& entry : m_taskMap) add(entry.second);
  for (auto& group : m_groupMap)
    for (const dazTask* sub : group.second) add(sub);
  if (files.empty()) return;
  // One directory read per folder, but a large store has many folders:
  // the caller of init does not wait for them.
  m_sweeper = std::thread([files = std::move(files), now] {
    const size_t removed = daz_removeLeftTemporaries(files, now);
    SLOG_INFO(g_log, "start-up sweep: %llu left temporaries removed", (unsigned long long)removed);
  });
}

void dazTaskManager::joinSweeper() {
  if (m_sweeper.joinable()) m_sweeper.join();
}

void dazTaskManager::startUpdateTimer() {
  // The timer lives on the daz thread's loop; a manager driven directly by a
  // test (no daz thread) runs `update` by hand instead.
  if (!g_dazThreadHelper.onWorkerThread() || m_timerActive) return;
  uv_timer_init(g_dazThreadHelper.getUvLoop(), &m_timer);
  m_timer.data = this;
  uv_timer_start(&m_timer, &dazTaskManager::TimerProc, 0, 1000);
  m_timerActive = true;
}

void dazTaskManager::stopUpdateTimer() {
  if (!m_timerActive) return;
  uv_timer_stop(&m_timer);
  uv_close(reinterpret_cast<uv_handle_t*>(&m_timer), nullptr);
  m_timerActive = false;
}

void dazTaskManager::TimerProc(uv_timer_t* timer) {
  if (timer && timer->data) static_cast<dazTaskManager*>(timer->data)->update();
}

int32_t dazTaskManager::checkFileAndRestart(bool restart) {
  for (auto& entry : m_taskMap) {
    dazTask* task = entry.second;
    switch (task->m_state) {
      case DAZ_TASK_STATE_WAITING:
        task->m_state = DAZ_TASK_STATE_STOPPED;
        break;
      case DAZ_TASK_STATE_SUCCEEDED:
        if (task->m_create_param && task->m_create_param->type != DAZ_TASK_TYPE_GROUP &&
            !task->taskFileExist(0))
          task->m_state = DAZ_TASK_STATE_FILE_MISSING;
        break;
      case DAZ_TASK_STATE_RUNNING:
        if (auto* list = getGroupSubTasks(entry.first))
          for (dazTask* sub : *list)
            if (sub->m_state == DAZ_TASK_STATE_RUNNING) sub->m_state = DAZ_TASK_STATE_STOPPED;
        task->m_state = DAZ_TASK_STATE_STOPPED;
        if (restart) {
          task->startTask(false);
          UpdateSaveThenCallback(task);
        }
        break;
      default:
        break;
    }
  }
  return 0;
}

// ------------------------------------------------------------ store sync

int32_t dazTaskManager::stateEvent(daz_task_state state) {
  switch (state) {
    case DAZ_TASK_STATE_RUNNING:
      return DAZ_EVENT_TASK_RUNNING;
    case DAZ_TASK_STATE_STOPPED:
      return DAZ_EVENT_TASK_STOPPED;
    case DAZ_TASK_STATE_SUCCEEDED:
      return DAZ_EVENT_TASK_SUCCESS;
    case DAZ_TASK_STATE_FAILED:
      return DAZ_EVENT_TASK_FAILED;
    default:
      return DAZ_EVENT_STATE_OTHER;
  }
}

int32_t dazTaskManager::UpdateSaveThenCallback(dazTask* task) {
  SLOG_DEBUG(g_log, "taskid:%llu, type=%u", (unsigned long long)task->m_taskid,
             task->m_create_param ? task->m_create_param->type : 0u);
  task->update();
  SaveTaskToDB(task);
  eventCallback(task, stateEvent(task->m_state));
  return 0;
}

void dazTaskManager::beginStoreWait() {
  m_storeWait = true;
  m_storeWaitRc = 0;
}

int32_t dazTaskManager::endStoreWait() {
  m_storeWait = false;
  return m_storeWaitRc;
}

void dazTaskManager::openRowBatch() {
  m_rowBatchOpen = true;
  m_rowBatch.clear();
  m_rowBatchSet.clear();
}

int32_t dazTaskManager::closeRowBatch() {
  m_rowBatchOpen = false;
  // In parts of some thousand rows: the store's writer commits one part
  // while this thread makes the rows of the next.
  constexpr size_t kPart = 8192;
  int32_t result = 0;
  for (size_t from = 0; from < m_rowBatch.size(); from += kPart) {
    const size_t to = std::min(m_rowBatch.size(), from + kPart);
    std::list<dazTask*> tasks(m_rowBatch.begin() + (ptrdiff_t)from,
                              m_rowBatch.begin() + (ptrdiff_t)to);
    int32_t rc = m_pDB ? m_pDB->bulkSaveTaskToDB(tasks) : -1;
    if (rc == 0)
      for (dazTask* task : tasks) task->m_synchronised = true;
    else if (result == 0)
      result = rc;
  }
  SLOG_DEBUG(g_log, "row batch of %u tasks written, rc=%d", (uint32_t)m_rowBatch.size(), result);
  m_rowBatch.clear();
  m_rowBatchSet.clear();
  return result;
}

int32_t dazTaskManager::SaveTaskToDB(dazTask* task) {
  if (m_rowBatchOpen) {
    task->m_synchronised = false;
    if (m_rowBatchSet.insert(task).second) m_rowBatch.push_back(task);
    return 0;
  }
  if (!m_storeWait && m_failTick > 0 && m_failTick + 3 >= m_updateTick) {
    SLOG_DEBUG(g_log, "taskid:%llu save op cooling down. pastTimeS=[%d] FailTimeS=[%d]\n",
               (unsigned long long)task->m_taskid, m_updateTick, m_failTick);
    task->m_synchronised = false;
    return -1;
  }
  SLOG_DEBUG(g_log, "taskid:%llu\n, type=%u", (unsigned long long)task->m_taskid,
             task->m_create_param ? task->m_create_param->type : 0u);
  int32_t rc = m_pDB ? m_pDB->saveTaskToDB(task) : -1;
  if (rc == 0) {
    m_failTick = 0;
    return 0;
  }
  task->m_synchronised = false;
  m_failTick = m_updateTick;
  noteStoreResult(rc);
  SLOG_DEBUG(g_log, "taskid:%llu save error. timeS=%d\n", (unsigned long long)task->m_taskid,
             m_updateTick);
  return rc;
}

void dazTaskManager::storeWriteFailed(const std::vector<uint64_t>& ids, int32_t rc) {
  SLOG_DEBUG(g_log, "queued store write failed, rows=%u rc=%d", (uint32_t)ids.size(), rc);
  for (uint64_t id : ids) {
    dazTask* task = getTaskFromId(id);
    if (!task) {
      uint64_t group = getGroupTaskIdBySubTaskId(id);
      task = group != 0 ? getTaskFromId(group, id) : nullptr;
    }
    // A new task whose create waits for this write is taken back: its row
    // is not written again behind the create's refusal.
    if (task && !task->m_rowUnacknowledged) task->m_synchronised = false;
  }
  m_failTick = m_updateTick;
}

int32_t dazTaskManager::SaveTaskWithGroupSub(dazTask* task, bool onlyUnsynchronised) {
  int32_t written = SaveTaskToDB(task) == 0 ? 1 : 0;
  if (!task->m_create_param || task->m_create_param->type != DAZ_TASK_TYPE_GROUP) return written;
  if (!getTaskFromId(task->m_taskid)) {
    SLOG_WARN(g_log, "save subTask to DB err, not found task %llu",
              (unsigned long long)task->m_taskid);
    return written;
  }
  auto* list = getGroupSubTasks(task->m_taskid);
  if (!list) {
    SLOG_WARN(g_log, "save subTask to DB err err, not found group task %llu",
              (unsigned long long)task->m_taskid);
    return written;
  }
  for (dazTask* sub : *list) {
    bool due = onlyUnsynchronised ? !sub->m_synchronised : sub->m_state == DAZ_TASK_STATE_RUNNING;
    if (due && SaveTaskToDB(sub) == 0) ++written;
  }
  return written;
}

int32_t dazTaskManager::SaveGroupSubTasksToDB(uint32_t groupId, const std::list<dazTask*>& list) {
  SLOG_DEBUG(g_log, "grouptaskid:%u, subtask size=%u", groupId, (uint32_t)list.size());
  int32_t rc = m_pDB ? m_pDB->bulkSaveTaskToDB(list) : -1;
  if (rc != 0) SLOG_ERROR(g_log, "grouptaskid:%u save subtasklist error, rc=%d", groupId, rc);
  noteStoreResult(rc);
  return rc;
}

void dazTaskManager::update() {
  ++m_updateTick;
  if (m_pDB) m_pDB->foldLogsWhenQuiet();
  // Largest id first; a refresh may create or drop tasks of the map (group
  // failure re-runs the automatic start), so the walk goes by key.
  if (m_taskMap.empty()) return;
  uint64_t key = m_taskMap.rbegin()->first;
  while (true) {
    auto it = m_taskMap.find(key);
    if (it != m_taskMap.end()) {
      dazTask* task = it->second;
      bool synchronised = task->m_synchronised;
      if (!synchronised) {
        SLOG_DEBUG(g_log, "try synchronize task to db");
        SaveTaskWithGroupSub(task, true);
      }
      if (task->m_state == DAZ_TASK_STATE_RUNNING) {
        task->update();
        if (synchronised && m_updateTick % 10 == 0 && getTaskFromId(key) == task)
          SaveTaskWithGroupSub(task, false);
      }
    }
    auto next = m_taskMap.lower_bound(key);
    if (next == m_taskMap.begin()) break;
    key = std::prev(next)->first;
  }
}

// ------------------------------------------------------------ shut-down

void dazTaskManager::dropTask(dazTask* task) {
  stopQuerySize(task);
  task->cleanTask(false, false, 1010);
  delete task;
}

void dazTaskManager::dropAllTasks() {
  dropTaskIndex();
  for (auto& entry : m_taskMap) dropTask(entry.second);
  m_taskMap.clear();
  for (auto& group : m_groupMap)
    for (dazTask* sub : group.second) dropTask(sub);
  m_groupMap.clear();
}

int32_t dazTaskManager::uninit() {
  SLOG_DEBUG(g_log, "uninit daz");
  joinSweeper();
  if (m_pDB) {
    // Every running or waiting task is stopped; their rows go in one batch.
    // A waiting task whose row is already stored needs no new one: loading
    // takes a stored waiting task for a stopped one, so the stop changes
    // nothing a later start reads, and the shut-down writes only the rows
    // of the tasks that ran (their progress) or changed since their last
    // write. (A group's sub-tasks keep their stored states: its rows go.)
    std::unordered_set<const dazTask*> stored;
    for (auto& entry : m_taskMap) {
      const dazTask* task = entry.second;
      if (task->m_state == DAZ_TASK_STATE_WAITING && task->m_synchronised && task->m_create_param &&
          task->m_create_param->type != DAZ_TASK_TYPE_GROUP)
        stored.insert(task);
    }
    openRowBatch();
    m_pDB->saveAllTask(m_taskMap);
    if (!stored.empty())
      m_rowBatch.erase(
          std::remove_if(m_rowBatch.begin(), m_rowBatch.end(),
                         [&stored](const dazTask* task) { return stored.count(task) != 0; }),
          m_rowBatch.end());
    closeRowBatch();
    m_pDB->close();
    m_idMark.settle(m_newTaskId);
    delete m_pDB;
    m_pDB = nullptr;
  }
  dropAllTasks();
  m_querySizeMap.clear();
  m_queryingSubtaskList.clear();
  delete m_backup;
  m_backup = nullptr;
  delete m_query;
  m_query = nullptr;
  stopUpdateTimer();
  m_init.store(false, std::memory_order_release);
  return 0;
}

int32_t dazTaskManager::tryRecoverDB() {
  if (!m_pDB) {
    SLOG_ERROR(g_log, "dazTaskManager::recoverDB failed, m_pDB is nullptr");
    return -1;
  }
  std::string dump = m_sysPath + "/recover_daz_map.db";
  int32_t rc = s_storeRecover(m_pDB, dump);
  if (rc != 0) {
    SLOG_ERROR(g_log, "dazTaskManager::tryRecoverDB failed, dump db=[%s], error=[%d]", dump.c_str(),
               rc);
    return rc;
  }
  // The reload builds a new object for every row. The old objects still own
  // engine tasks that write into the same files: they are stopped and
  // released (files kept) before they go, so no file gets two writers.
  dropAllTasks();
  if (m_pDB->loadAllTask(m_taskMap) != 0) {
    SLOG_ERROR(g_log, "dazTaskManager::initDB loadAllTask failed, db=[%s]", m_strDBFile.c_str());
    return DAZ_ERR_NO_TASK;
  }
  // The reloaded rows still say "running" for the tasks whose engine tasks
  // were just released; left so, they could never be started again. They
  // get the start-up's state repair and those that ran go on running.
  checkFileAndRestart(true);
  SLOG_DEBUG(g_log, "dazTaskManager::tryRecoverDB success, db=[%s]", m_strDBFile.c_str());
  return 0;
}

int32_t dazTaskManager::resetDB() {
  if (!m_pDB) {
    SLOG_ERROR(g_log, "dazTaskManager::resetDB failed, m_pDB is nullptr");
    return -1;
  }
  int32_t rc = s_storeReset(m_pDB);
  if (rc != 0) {
    SLOG_ERROR(g_log, "dazTaskManager::resetDB failed, db=[%s], error=[%d]", m_strDBFile.c_str(),
               rc);
    return rc;
  }
  dropAllTasks();
  SLOG_DEBUG(g_log, "dazTaskManager::resetDB success, db=[%s]", m_strDBFile.c_str());
  return 0;
}

int32_t dazTaskManager::loadTaskFromExtraDB(const std::string& db, const std::string& downloadPath,
                                            int32_t flag) {
  SLOG_DEBUG(g_log, "szDB:%s, downloadPath:%s", db.c_str(), downloadPath.c_str());
  int32_t rc = s_storeLoadExtra(m_pDB, db, downloadPath, flag, m_taskMap);
  dropTaskIndex();
  // The imported rows in one transaction per store rather than a commit per
  // task on the refresh that follows.
  std::list<dazTask*> imported;
  for (auto& entry : m_taskMap) {
    if (entry.second->m_synchronised) continue;
    imported.push_back(entry.second);
    if (auto* subs = getGroupSubTasks(entry.first))
      for (dazTask* sub : *subs)
        if (!sub->m_synchronised) imported.push_back(sub);
  }
  if (m_pDB && !imported.empty() && m_pDB->bulkSaveTaskToDB(imported) == 0)
    for (dazTask* task : imported) task->m_synchronised = true;
  update();
  return rc;
}

int32_t dazTaskManager::setReleaseLog(uint32_t on, const std::string& path, uint32_t maxSizeMb,
                                      uint32_t maxCount) {
  if (on >= 2) {
    SLOG_ERROR(g_log, "invalid log param");
    return -1;
  }
  int32_t rc;
  if (on == 0) {
    rc = QJSetReleaseLog(0, nullptr);
  } else {
    std::string file = path;
    if (file.empty()) {
      std::string dir = m_sysPath;
      pal_ensure_path_separator(dir);
      dir += "daz_log";
      // The release log may carry task paths: the folder is the user's alone.
      if (!pal_dir_exist(dir.c_str()) && mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return DAZ_ERR_RELEASE_LOG;
      chmod(dir.c_str(), 0700);  // one an older build left open
      pal_ensure_path_separator(dir);
      file = dir + "server.log";
    }
    TAG_SET_RELEASE_LOG_PARAM param{file.c_str(), (uint32_t)file.size(), maxSizeMb ? maxSizeMb : 2,
                                    maxCount ? maxCount : 10};
    rc = QJSetReleaseLog(1, &param);
  }
  return rc == QJ_API_SUCCESS ? 0 : DAZ_ERR_RELEASE_LOG;
}

// ------------------------------------------------------------ lookups

dazTask* dazTaskManager::getTaskFromId(uint64_t id) const {
  auto it = m_taskMap.find(id);
  return it == m_taskMap.end() ? nullptr : it->second;
}

dazTask* dazTaskManager::getTaskFromId(uint64_t taskId, uint64_t subTaskId) const {
  dazTask* task = getTaskFromId(taskId);
  if (!task || !task->m_subInfo) {
    SLOG_WARN(g_log, "getTaskFromId err, taskid = %llu", (unsigned long long)taskId);
    return nullptr;
  }
  if (!task->m_create_param || task->m_create_param->type != DAZ_TASK_TYPE_GROUP) return task;
  auto it = m_groupMap.find(taskId);
  if (it == m_groupMap.end()) {
    SLOG_WARN(g_log, "taskid = %llu, getTaskFromId err, not found group task",
              (unsigned long long)taskId);
    return nullptr;
  }
  // The sub-task number arrives as a signed 32-bit value from the API.
  const int32_t narrow = (int32_t)subTaskId;
  dazTask* sub = findGroupSubTask(it->second, (uint64_t)(int64_t)narrow);
  if (!sub || !sub->m_subInfo) {
    SLOG_WARN(g_log, "taskid = %llu, getTaskFromId err, not found subtask = %d",
              (unsigned long long)taskId, narrow);
    return nullptr;
  }
  return sub;
}

uint64_t dazTaskManager::getGroupTaskIdBySubTaskId(uint64_t id) const {
  uint64_t found = 0;
  for (auto& group : m_groupMap)
    for (dazTask* sub : group.second)
      if (sub->m_taskid == id) found = group.first;
  if (found == 0) SLOG_ERROR(g_log, "subTaskId:%llu not exist", (unsigned long long)id);
  return found;
}

dazTask* dazTaskManager::findGroupSubTask(const std::list<dazTask*>& list, uint64_t id) {
  for (dazTask* sub : list)
    if (sub->m_taskid == id) return sub;
  return nullptr;
}

bool dazTaskManager::cmpUrl(const char* url, const daz_str& s) {
  if (!url) return false;
  size_t n = strlen(url);
  return n == s.len && (n == 0 || (s.str && memcmp(url, s.str, n) == 0));
}

dazTask* dazTaskManager::getTaskByUrl(const std::string& url) const {
  if (m_inCreateBatch && m_taskIndex) return m_taskIndex->findUrl(url);
  for (auto& entry : m_taskMap) {
    dazTask* task = entry.second;
    const daz_create_task_param* p = task->m_create_param;
    if (!p) continue;
    if (p->type == DAZ_TASK_TYPE_URL || p->type == DAZ_TASK_TYPE_HLS) {
      if (cmpUrl(url.c_str(), p->url)) return task;
    } else if (p->type == DAZ_TASK_TYPE_GROUP) {
      auto it = m_groupMap.find(entry.first);
      if (it == m_groupMap.end()) continue;
      for (dazTask* sub : it->second)
        if (sub->m_create_param && sub->m_create_param->type == DAZ_TASK_TYPE_URL &&
            cmpUrl(url.c_str(), sub->m_create_param->url))
          return sub;
    }
  }
  return nullptr;
}

dazTask* dazTaskManager::getTaskByCid(const std::string& cid) const {
  for (auto& entry : m_taskMap) {
    const daz_create_task_param* p = entry.second->m_create_param;
    if (!p || p->type != DAZ_TASK_TYPE_CID || !p->cid_info.cid.str) continue;
    const daz_str& stored = p->cid_info.cid;
    if (cid.size() >= stored.len && memcmp(cid.data(), stored.str, stored.len) == 0)
      return entry.second;
  }
  return nullptr;
}

bool dazTaskManager::IsGroupSubTask(const dazTask* task) const {
  return task && task->m_group_taskid != 0;
}

std::list<dazTask*>* dazTaskManager::getGroupSubTasks(uint64_t groupId) {
  auto it = m_groupMap.find(groupId);
  return it == m_groupMap.end() ? nullptr : &it->second;
}

// ------------------------------------------------------------ settings

void dazTaskManager::setConfig(const daz_set_config_param& flags,
                               const std::set<std::string>& suffixes) {
  m_config = flags;
  m_config.suffixes = nullptr;
  m_allowResource = flags.allow_all_resource != 0;
  m_refusedSuffixes = suffixes;
  m_allowTaskType[0] = flags.allow_type_0 != 0;
  m_allowTaskType[1] = flags.allow_type_1 != 0;
  m_allowTaskType[2] = flags.allow_type_2 != 0;
  m_allowTaskType[3] = flags.allow_type_3 != 0;
}

void dazTaskManager::setUserInfo(int64_t userId, int64_t vipType) {
  m_userId = userId;
  m_vipType = vipType;
}

int32_t dazTaskManager::setLocalHostResolve(const std::string& json, const std::string& format) {
  m_localHostJson = json;
  m_localHostFormat = format;
  return 0;
}

void dazTaskManager::setCallback(daz_event_callback callback, daz_callback_type type) {
  if (type < 0 || type > 2) return;
  m_callbacks[type] = callback;
  if (type == DAZ_CALLBACK_GROUP) m_groupCallback = reinterpret_cast<void*>(callback);
  if (type == DAZ_CALLBACK_DB) {
    if (!m_pDB) {
      SLOG_ERROR(g_log, "dazTaskManager::setCallback failed, m_pDB Invalid!");
      return;
    }
    g_dbEventOwner = this;
    m_pDB->setCallback(callback ? &forwardDbEvent : nullptr);
  }
}

int32_t dazTaskManager::startEstimateBandwidth(const std::string& detection, uint32_t timeout) {
  m_bweDetection = detection;
  m_bweTimeout = timeout;
  return 0;
}

int32_t dazTaskManager::getEstimateBandwidthInfo(char** info, uint32_t* len) {
  if (!info || !len) return DAZ_ERR_PARAM;
  *info = nullptr;
  *len = 0;
  return isInit() ? 0 : DAZ_ERR_BWE_NOT_INIT;
}

void dazTaskManager::freeEstimateBandwidthInfo(char* info) { free(info); }
