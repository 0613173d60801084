// dazTaskManager: the one task manager of the daz task layer (g_dazTaskMgr).
// It owns the tasks (top-level tasks in the task map, group sub-tasks in
// their group's list) and the task store, and lives on the daz thread.
//
// This file carries what start-up, the task record and the task store need
// of the manager: init/uninit open, load and close the store; lookups by id,
// URL and CID; unique file names; the task-id counter; and the settings the
// daz_ API forwards, kept as values.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <string>

#include "task/daz.h"

class dazTask;
class dazSqlite;

class dazTaskManager {
 public:
  dazTaskManager() = default;
  ~dazTaskManager();
  dazTaskManager(const dazTaskManager&) = delete;
  dazTaskManager& operator=(const dazTaskManager&) = delete;

  // Opens the store "<sysPath>/daz_map.db" and loads it. 0, or -2 when the
  // store cannot be opened.
  int32_t init(const std::string& sysPath, const std::string& preDownloadPath,
               const std::string& migrateDstPath, bool autoStart, const std::string& peerId,
               const std::string& osName, const std::string& appVersion,
               const std::string& reserved1, const std::string& reserved2, uint32_t reservedValue,
               const std::string& appKey, const std::string& appName, const std::string& guid,
               daz_platform platform);
  // Closes the store and releases every task.
  int32_t uninit();
  bool isInit() const { return m_init.load(std::memory_order_acquire); }

  // --- lookups (daz thread) ---
  dazTask* getTaskByUrl(const std::string& url) const;
  dazTask* getTaskByCid(const std::string& cid) const;
  dazTask* getTask(uint64_t id) const;
  bool IsGroupSubTask(const dazTask* task) const;
  // Group id of a sub-task id held in a group list, else 0.
  uint64_t getGroupTaskIdBySubTaskId(uint64_t id) const;
  std::list<dazTask*>* getGroupSubTasks(uint64_t groupId);

  // Makes the task's file name unique among the tasks of its folder:
  // "name.ext" becomes "name(1).ext", "name(2).ext", ...
  void setTaskFileName(dazTask* task);
  std::string getFullFileName(const std::string& dir, const std::string& name) const;
  const std::string& getMigrateDstPath() const { return m_migrateDstPath; }
  const std::string& getSysPath() const { return m_sysPath; }
  uint32_t platform() const { return (uint32_t)m_platform; }

  // --- task ids ---
  void initTaskId(uint64_t highest);
  uint64_t newTaskId() { return ++m_taskIdCounter; }
  uint64_t taskIdCounter() const { return m_taskIdCounter; }

  // Stops the listed tasks (state 2) and writes their rows; 0 or -3.
  int32_t stopTask(const uint64_t* ids, uint32_t count, int32_t reason);
  int32_t checkFileAndRestart(bool) { return 0; }

  // --- settings forwarded by the daz_ API ---
  int32_t setReleaseLog(bool on, const std::string& path, uint32_t maxSizeMb, uint32_t maxCount);
  void setConfig(const daz_set_config_param& flags, const std::set<std::string>& suffixes);
  void setUserInfo(int64_t userId, int64_t vipType);
  int32_t setLocalHostResolve(const std::string& json, const std::string& format);
  void setMaxRunningTaskCount(daz_task_from_type fromType, int32_t count);
  void autoStartOrStop() { ++m_autoStartOrStopCalls; }
  void setGroupSubMaxRunningTaskCount(int32_t count) { m_groupSubMaxRunning = count; }
  void setMinAvailableSize(uint64_t bytes) { m_minAvailableSize = bytes; }
  void setCallback(daz_event_callback callback, daz_callback_type type);
  void setMigrateDstPath(const std::string& path) { m_migrateDstPath = path; }
  int32_t startEstimateBandwidth(const std::string& detection, uint32_t timeout);
  int32_t getEstimateBandwidthInfo(char** info, uint32_t* len);
  void freeEstimateBandwidthInfo(char* info);
  void notifyTaskStatusChanged(uint64_t engineTaskId, int32_t event);

  std::map<uint64_t, dazTask*> m_taskMap;
  std::map<uint64_t, std::list<dazTask*>> m_groupMap;
  dazSqlite* m_pDB = nullptr;

  // Values the forwarded settings leave behind (read by tests and by the
  // parts of the manager that use them).
  std::string m_sysPath, m_preDownloadPath, m_migrateDstPath, m_peerId, m_osName, m_appVersion;
  std::string m_reserved1, m_reserved2, m_appKey, m_appName, m_guid;
  uint32_t m_reservedValue = 0;
  bool m_autoStart = false;
  daz_platform m_platform = 0;
  bool m_releaseLogOn = false;
  std::string m_releaseLogPath;
  int32_t m_releaseLogResult = 0;  // what setReleaseLog reports
  daz_set_config_param m_config{};
  std::set<std::string> m_refusedSuffixes;
  int64_t m_userId = 0, m_vipType = 0;
  std::string m_localHostJson, m_localHostFormat;
  std::map<daz_task_from_type, int32_t> m_maxRunning;
  int32_t m_autoStartOrStopCalls = 0;
  int32_t m_groupSubMaxRunning = 0;
  uint64_t m_minAvailableSize = 0;
  daz_event_callback m_callbacks[3] = {nullptr, nullptr, nullptr};
  std::string m_bweDetection;
  uint32_t m_bweTimeout = 0;
  std::list<std::pair<uint64_t, int32_t>> m_statusNotices;

 private:
  void releaseTasks();
  std::atomic<bool> m_init{false};
  uint64_t m_taskIdCounter = 0;
};

extern dazTaskManager g_dazTaskMgr;
