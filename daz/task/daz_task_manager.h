// dazTaskManager: the one task manager of the daz task layer (g_dazTaskMgr).
// It owns every task: top-level tasks (single and group tasks) in the task
// map, group sub-tasks only in their group's list. It keeps the task store in
// step once a second, creates tasks, starts them within the running limits,
// stops and removes them, and tells the host what happened to them.
//
// Everything runs on the daz thread; nothing here is locked. The engine's
// status notices are posted to that thread before they reach the manager.
//
// The operations are spread over files by concern:
//   daz_task_manager.cpp         state, start-up, store sync, shut-down
//   daz_task_manager_create.cpp  creation of tasks, groups, combined groups
//   daz_task_manager_ops.cpp     start, stop, invalidate, delete, destroy,
//                                rubbish and recovery of task lists
//   daz_task_manager_limits.cpp  running limits, automatic start, dispatch
//   daz_task_manager_events.cpp  host events, engine notices, engine id map
//   daz_task_manager_speed.cpp   speed limits and statistics forwarding
#pragma once

#include <uv.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>
#include <utility>

#include "task/daz.h"
#include "task/daz_task_id_mark.h"
#include "task/daz_task_index.h"

class dazTask;
struct dazEngineReading;
class dazSqlite;
class dazBackup;
class dazQuery;
class dazTaskIndex;
struct create_group_task_param;

class dazTaskManager {
 public:
  dazTaskManager();
  ~dazTaskManager();
  dazTaskManager(const dazTaskManager&) = delete;
  dazTaskManager& operator=(const dazTaskManager&) = delete;

  // ---- start-up, shut-down, store synchronisation ----
  int32_t init(const std::string& sysPath, const std::string& preDownloadPath,
               const std::string& migrateDstPath, bool autoStart, const std::string& peerId,
               const std::string& osName, const std::string& appVersion,
               const std::string& reserved1, const std::string& reserved2, uint32_t reservedValue,
               const std::string& appKey, const std::string& appName, const std::string& guid,
               daz_platform platform);
  int32_t uninit();
  bool isInit() const { return m_init.load(std::memory_order_acquire); }
  void update();
  static void TimerProc(uv_timer_t* timer);
  int32_t UpdateSaveThenCallback(dazTask* task);
  int32_t SaveTaskToDB(dazTask* task);
  int32_t SaveTaskWithGroupSub(dazTask* task, bool onlyUnsynchronised);
  int32_t SaveGroupSubTasksToDB(uint32_t groupId, const std::list<dazTask*>& list);
  int32_t checkFileAndRestart(bool restart);
  int32_t tryRecoverDB();
  int32_t resetDB();
  int32_t loadTaskFromExtraDB(const std::string& db, const std::string& downloadPath, int32_t flag);
  int32_t setReleaseLog(uint32_t on, const std::string& path, uint32_t maxSizeMb,
                        uint32_t maxCount);
  int32_t updateTick() const { return m_updateTick; }
  int32_t failTick() const { return m_failTick; }
  // The store's writes run on a writer thread of their own once this is
  // set before init: `notify` hands the writer's results to the manager's
  // thread. Without it (a manager of a test) they run where they are made.
  void setStoreNotify(std::function<void(std::function<void()>)> notify) {
    m_storeNotify = std::move(notify);
  }
  // One operation whose caller waits for its rows (creation, deletion):
  // between beginStoreWait and endStoreWait row writes skip the cooling-down
  // after a failure, and endStoreWait answers the first write or delete that
  // the store refused at once (a queued one answers through its ticket).
  void beginStoreWait();
  int32_t endStoreWait();
  // A store step of the waited-for operation answered `rc` at once.
  void noteStoreResult(int32_t rc) {
    if (rc != 0 && m_storeWait && m_storeWaitRc == 0) m_storeWaitRc = rc;
  }
  // While a row batch is open, SaveTaskToDB only notes the task; closing it
  // writes every noted task's row as it then stands, in one transaction per
  // store (shut-down stops every task: one commit instead of one per task).
  void openRowBatch();
  int32_t closeRowBatch();
  // A queued write of these rows failed: the refresh writes them again once
  // the cooling-down after a failure is over.
  void storeWriteFailed(const std::vector<uint64_t>& ids, int32_t rc);

  // ---- lookups ----
  dazTask* getTaskFromId(uint64_t id) const;
  dazTask* getTask(uint64_t id) const { return getTaskFromId(id); }
  // The sub-task `id` of the group `groupId`, or null.
  dazTask* getTaskFromId(uint64_t groupId, uint64_t id) const;
  uint64_t getGroupTaskIdBySubTaskId(uint64_t id) const;
  static dazTask* findGroupSubTask(const std::list<dazTask*>& list, uint64_t id);
  dazTask* getTaskByUrl(const std::string& url) const;
  dazTask* getTaskByCid(const std::string& cid) const;
  static bool cmpUrl(const char* url, const daz_str& s);
  bool IsGroupSubTask(const dazTask* task) const;
  std::list<dazTask*>* getGroupSubTasks(uint64_t groupId);

  // ---- creation ----
  // With `publishLater` a top-level task only joins the task map; its row,
  // its event and the automatic start wait for publishCreatedTasks.
  // Without `autoStart` the automatic start waits for
  // acknowledgeCreatedTasks.
  int32_t createTask(daz_create_task_param* param, uint64_t* outId, uint64_t groupId,
                     bool publishLater = false, bool autoStart = true);
  // Writes the rows of tasks made with `publishLater` in one transaction per
  // store, reports their state and (with `autoStart`) runs the automatic
  // start.
  void publishCreatedTasks(const std::vector<uint64_t>& ids, bool autoStart = true);
  // The rows of a longer list go to the store in parts of this many.
  static constexpr size_t kCreatedRowsPart = 8192;
  // Marks tasks just created as waiting for their rows to be committed: a
  // failed write of their rows is not written again, as they are dropped.
  void awaitCreatedRows(const std::vector<uint64_t>& ids);
  // Their rows are committed: they may run, and the automatic start runs.
  void acknowledgeCreatedTasks(const std::vector<uint64_t>& ids);
  // Takes back tasks just created whose rows could not be made durable:
  // they go from memory (files kept) and their rows from the store.
  void dropCreatedTasks(const std::vector<uint64_t>& ids);
  // While a batch of creations runs, the URL and file-name lookups that
  // every new task makes go through the task index instead of a walk over
  // all tasks per new task. The index outlives the batch: it is built by
  // the first batch (or the first after it was dropped) and kept up to date
  // by the operations in between.
  // `count` is how many tasks the batch may make: their ids are reserved
  // on disk at once (one synced mark instead of one per 1,024 ids).
  void beginCreateBatch(size_t count = 0);
  void endCreateBatch() {
    m_inCreateBatch = false;
    m_listFolders = false;
    m_batchFolderNames.clear();
  }
  // Whether `name` in the download folder `dir` (whose joined path is
  // `full`) is taken on disk. During a batch of creations each folder's
  // names are read once and looked up for every new task, instead of one
  // look at the disk per candidate name of each task; a batch of one task
  // (every single create) looks at the disk, as its names are few and the
  // folder may hold many.
  bool nameTakenOnDisk(const std::string& dir, const std::string& name, const std::string& full);
  // What keeps the index up to date; each does nothing while there is none.
  void indexAdded(const dazTask* task);
  void indexChanged(const dazTask* task);
  void indexRemoved(const dazTask* task);
  // Operations that change many tasks at once drop the index; the next
  // batch builds it again.
  void dropTaskIndex() { m_taskIndex.reset(); }
  bool hasTaskIndex() const { return m_taskIndex != nullptr; }
  int32_t createTask(create_group_task_param* param, uint64_t* outId);
  int32_t createTask(const daz_combine_group_task_param* param, uint64_t* outId);
  // The next task id. The id mark on disk covers it first (takeTaskId
  // refuses when it cannot; newTaskId hands it out all the same).
  uint64_t newTaskId();
  bool takeTaskId(uint64_t* id);
  void initTaskId(uint64_t id);
  uint64_t taskIdCounter() const { return m_newTaskId; }
  bool isSupportSuffix(const char* name) const;
  void startQuerySize(dazTask* task);
  void stopQuerySize(dazTask* task);
  std::string getFullFileName(const std::string& dir, const std::string& name) const;
  std::string getRelativeFileName(const std::string& dir, const std::string& name) const;
  int32_t setTaskFileName(dazTask* task);
  static bool isDummyParam(const daz_create_task_param* param);

  // ---- start, stop, removal ----
  int32_t startTask(const uint64_t* ids, uint32_t count, bool makeRoom);
  int32_t startTask(const uint64_t* ids, uint32_t count);
  int32_t stopTask(const uint64_t* ids, uint32_t count, uint32_t reason);
  int32_t stopTask(dazTask* task, uint32_t reason);
  void stopGroupTask(dazTask* group, uint32_t reason);
  bool needStopGroupTask(uint64_t groupId);
  int32_t invalidTask(const uint64_t* ids, uint32_t count, uint32_t reason);
  int32_t invalidTask(dazTask* task, uint32_t reason);
  void invalidGroupTask(dazTask* group, uint32_t reason);
  int32_t deleteTask(const uint64_t* ids, uint32_t count);
  int32_t deleteTask(dazTask* task);
  void deleteGroupTask(dazTask* group);
  int32_t destroyTask(const uint64_t* ids, uint32_t count);
  int32_t destroyTask(dazTask* task);
  void destroyGroupTask(dazTask* group);
  int32_t rubbishTask(const uint64_t* ids, uint32_t count);
  int32_t rubbishTask(dazTask* task);
  void rubbishGroupTask(dazTask* group);
  int32_t recoverTask(const uint64_t* ids, uint32_t count);
  int32_t recoverTask(dazTask* task);
  void recoverGroupTask(dazTask* group);

  // ---- running limits ----
  int32_t getCanRunningTaskCount(int32_t fromType, int32_t selfGroupId);
  int32_t getCanRunningGroupSubTaskCount(uint64_t subTaskId);
  void autoStartOrStop(int32_t fromType);
  // The same with the room (limit minus running tasks) already counted.
  void autoStartOrStop(int32_t fromType, int32_t room);
  void autoStartOrStop();
  // The three automatic starts after new tasks joined, over one count of
  // the running tasks: a type at its limit starts nothing and costs no more.
  // `fromTypes` (a mask) limits them to the types of the new tasks.
  void autoStartNewTasks(int32_t fromTypes = ~0);
  // The running tasks of the three from-types (download, play 2, play),
  // counted in one pass over the tasks.
  void countRunning(int32_t running[3]);
  // Whether the task map holds `task` under its id.
  bool holds(const dazTask* task) const;
  // A waiting task the automatic start may start, ordered by priority, then
  // id.
  struct Candidate {
    int32_t priority;
    uint64_t id;
    const dazTask* task;
    bool operator<(const Candidate& o) const {
      return priority != o.priority ? priority < o.priority : id < o.id;
    }
  };
  // Every waiting task of `fromType` whose create was answered, in no set
  // order, of any manager: the automatic start starts, in ascending order,
  // those this map holds.
  std::vector<Candidate> waitingToStart(int32_t fromType) const;
  // autoStartOrStop(fromType, room), counting anew into `running` after
  // each start or stop (the three types at once).
  void startOrStopWithin(int32_t fromType, int32_t room, int32_t running[3]);
  void dispatchGroupSubTask(uint64_t groupId);
  // startTask(false), then UpdateSaveThenCallback, the refresh taking what
  // the engine read with the start.
  void startThenPublish(dazTask* task);
  void setMaxRunningTaskCount(daz_task_from_type fromType, int32_t count);
  void setGroupSubMaxRunningTaskCount(int32_t count) { m_groupSubMaxRunning = count; }
  int32_t maxRunning(int32_t fromType);

  // ---- events ----
  void eventCallback(dazTask* task, int32_t event);
  // `reading`: the task's records as the notice brought them, or null.
  void notifyTaskStatusChanged(uint64_t engineTaskId, int32_t event,
                               const dazEngineReading* reading = nullptr);
  static daz_task_state callbackEventToState(int32_t event);
  void setTaskId(uint64_t engineId, uint64_t dazId);
  uint64_t getTaskId(uint64_t engineId);
  void TryToQueryTaskUrl(uint64_t groupId, uint64_t subTaskId);
  static int32_t stateEvent(daz_task_state state);

  // ---- speed limits, statistics ----
  int32_t setTaskSpeedLimit(uint64_t taskId, uint64_t subTaskId, int64_t speed);
  int32_t setGroupAllSubTaskSpeedLimit(uint64_t groupId, int64_t speed);
  int32_t statExternalInfo(uint64_t id, int32_t fileIndex, const char* key, const char* value);

  // ---- settings forwarded by the daz_ API ----
  void setConfig(const daz_set_config_param& flags, const std::set<std::string>& suffixes);
  void setUserInfo(int64_t userId, int64_t vipType);
  int32_t setLocalHostResolve(const std::string& json, const std::string& format);
  void setMinAvailableSize(uint64_t bytes) { m_minAvailableSize = bytes; }
  void setCallback(daz_event_callback callback, daz_callback_type type);
  void setMigrateDstPath(const std::string& path) { m_migrateDstPath = path; }
  const std::string& getMigrateDstPath() const { return m_migrateDstPath; }
  const std::string& getSysPath() const { return m_sysPath; }
  uint32_t platform() const { return (uint32_t)m_platform; }
  int32_t startEstimateBandwidth(const std::string& detection, uint32_t timeout);
  int32_t getEstimateBandwidthInfo(char** info, uint32_t* len);
  void freeEstimateBandwidthInfo(char* info);

  // ---- task lists, task and group information, statistics keys ----
  uint32_t getTaskCount() const { return (uint32_t)m_taskMap.size(); }
  daz_task_list* getTaskList(daz_task_from_type mask);
  daz_task_brief_list* getTaskBriefList(daz_task_from_type mask);
  daz_task_list* getTaskListFromExtraDB(const char* path);
  daz_task_info* getTaskInfo(uint64_t taskId);
  daz_group_subtask_info_list* getGroupTaskList(uint64_t groupTaskId, uint32_t count);
  daz_group_subtask_info_list* getGroupTaskInfo(uint64_t groupTaskId, const uint64_t* subTaskIds,
                                                uint32_t count);
  int32_t getRecvBytes(uint64_t taskId, daz_recv_bytes* out);
  int32_t getUploadInfo(daz_upload_info* out);
  int32_t statExternalInfoU64(uint64_t taskId, int32_t index, const char* key, uint64_t value,
                              uint32_t statType);
  // A zeroed block of a 16-byte head and `count` task records behind it.
  static daz_task_list* allocTaskList(uint32_t count);

  // ---- download-information JSON ----
  std::string getDownloadInfoJson(const daz_download_info_index* entries, uint32_t count);

  // ---- hub-info answers ----
  int32_t reqQueryHubInfo(daz_query_callback callback, const std::string& url, uint32_t unused);
  static int32_t queryHubCallBack(daz_query_info* info);
  void handleQueryHubCallBack(const daz_query_info* info);

  // ---- task settings, resources, origin changes, service entries ----
  int32_t setFavour(uint64_t taskId, uint64_t subTaskId, int32_t favour);
  int32_t setPriority(uint64_t taskId, int32_t priority);
  int32_t setDplayerSubTask(uint64_t taskId, int32_t subIndex);
  int32_t setPlayerMode(uint64_t taskId, int32_t subIndex, daz_player_mode mode);
  int32_t getFMState(uint64_t taskId, int32_t subIndex);
  // 0, or DAZ_ERR_NO_TASK when there is no such task or sub-task.
  int32_t setAccelerateToken(uint64_t taskId, int32_t subIndex,
                             const daz_accelerate_token_param* param);
  void removeAccelerateToken(uint64_t taskId, int32_t subIndex);
  void changeGroupSubTaskSelect(uint64_t groupId, const uint64_t* ids, uint32_t count);
  int32_t addServerResource(uint64_t taskId, int32_t subIndex, uint32_t urlLen, const char* url,
                            uint32_t refLen, const char* ref, uint32_t cookieLen,
                            const char* cookie, uint32_t appType, int32_t comeFrom);
  int32_t addPeerResource(uint64_t taskId, const daz_add_peer_param* param, int32_t subIndex,
                          uint64_t p2pId);
  int32_t changeOriginRes(uint64_t taskId, uint64_t subTaskId, const char* url, int32_t unused = 0);
  int32_t batchChangeOriginRes(const daz_origin_resource_list* list);
  static daz_origin_resource_list* originResListDump(const daz_origin_resource_list* list);
  static void freeResList(daz_origin_resource_list* list);
  int32_t backup(const daz_backup_param* params, int32_t count, const std::string& folder,
                 bool encrypt);
  int32_t recovery(const uint64_t* ids, uint32_t count, const std::string& folder, bool onlyConfig);
  daz_task_list* getBackupTaskInfo(const std::string& folder);
  int32_t resetExtraDB(const char* path);
  int32_t getStateInfo(daz_state_info* info);
  bool isTaskExist(const dazTask* task) const;
  static bool cmpTask(const dazTask* a, const dazTask* b);
  uint64_t getMinAvailableSize() const { return m_minAvailableSize; }
  // Data moves through dazDataMover with the manager's own steps as hooks.
  int32_t renameForTask(uint64_t taskId, const char* name);
  int32_t moveDirForTask(uint64_t taskId, const char* dir);
  int32_t migrateDataForTask(uint64_t taskId, const std::string& src, const std::string& dst,
                             const std::string& name);
  int32_t migrateDataForTasks(const std::string& src, const std::string& dst,
                              daz_migrate_err_info_list** out);
  dazBackup* backupObject();
  dazQuery* queryObject() const { return m_query; }

  // ---- seams ----
  // Whole seconds of the clock the dispatch guard and stop times read.
  static uint32_t (*s_nowSeconds)();
  // Free bytes of the volume holding a path (negative as signed: unknown).
  static uint64_t (*s_availableSpace)(const char* path);
  // Store repair, reset and extra stores: 0 (or the store's result) on
  // success. The store's own implementations are wired in where they exist;
  // until then they refuse with -1.
  static int32_t (*s_storeRecover)(dazSqlite* db, const std::string& dumpPath);
  static int32_t (*s_storeReset)(dazSqlite* db);
  static int32_t (*s_storeLoadExtra)(dazSqlite* db, const std::string& file,
                                     const std::string& downloadPath, int32_t flag,
                                     std::map<uint64_t, dazTask*>& map);

  std::map<uint64_t, dazTask*> m_taskMap;
  std::map<uint64_t, std::list<dazTask*>> m_groupMap;
  std::unordered_map<uint64_t, uint64_t> m_engineIdMap;
  std::map<std::string, dazTask*> m_querySizeMap;
  std::unique_ptr<dazTaskIndex> m_taskIndex;
  bool m_inCreateBatch = false;
  bool m_listFolders = false;  // the batch reads each folder's names once
  // The names in each download folder a batch of creations looked in.
  std::unordered_map<std::string, std::unordered_set<std::string>> m_batchFolderNames;
  std::unordered_map<uint64_t, std::unordered_set<uint64_t>> m_queryingSubtaskList;
  bool m_isQueryingUrl = false;
  dazSqlite* m_pDB = nullptr;
  std::function<void(std::function<void()>)> m_storeNotify;
  std::string m_strDBFile;

  std::string m_sysPath, m_preDownloadPath, m_migrateDstPath, m_peerId, m_osName, m_appVersion;
  std::string m_reserved1, m_reserved2, m_appKey, m_appName, m_guid;
  uint32_t m_reservedValue = 0;
  bool m_autoStart = false;
  daz_platform m_platform = 0;
  uint64_t m_initCost = 0;
  uint32_t m_initTaskCount = 0;

  // Configuration (replaced by setConfig).
  daz_set_config_param m_config{};
  bool m_allowResource = true;
  std::set<std::string> m_refusedSuffixes;
  bool m_allowTaskType[4] = {true, true, true, true};

  int64_t m_userId = 0, m_vipType = 0;
  std::string m_localHostJson, m_localHostFormat;
  // Running limits per from-type (1, 2, 4) and per group.
  std::map<daz_task_from_type, int32_t> m_maxRunning;
  int32_t m_groupSubMaxRunning = 10;
  int32_t m_autoStartOrStopCalls = 0;  // runs of the message form, for the API's tests
  uint64_t m_minAvailableSize = 524288000;
  daz_event_callback m_callbacks[3] = {nullptr, nullptr, nullptr};
  void* m_groupCallback = nullptr;
  std::string m_bweDetection;
  uint32_t m_bweTimeout = 0;
  dazBackup* m_backup = nullptr;
  dazQuery* m_query = nullptr;

 private:
  int32_t initDB();
  // Clears, on a worker of its own, the save temporaries a killed process
  // left beside the files of the stored tasks; joined before the next.
  void sweepLeftTemporaries();
  void joinSweeper();
  void dropTask(dazTask* task);
  void dropAllTasks();
  void startUpdateTimer();
  void stopUpdateTimer();

  std::atomic<bool> m_init{false};
  int32_t m_updateTick = 0;
  int32_t m_failTick = 0;
  uv_timer_t m_timer{};
  bool m_timerActive = false;
  // The id counter: a new id is the counter plus one, so a fresh store's
  // first task gets 2. One manager lives in the process, so the counter is
  // the manager's (tests run several managers side by side).
  uint64_t m_newTaskId = 1;
  dazTaskIdMark m_idMark;
  bool m_rowBatchOpen = false;
  std::vector<dazTask*> m_rowBatch;
  std::unordered_set<const dazTask*> m_rowBatchSet;
  bool m_storeWait = false;
  int32_t m_storeWaitRc = 0;
  std::thread m_sweeper;
};

extern dazTaskManager g_dazTaskMgr;
