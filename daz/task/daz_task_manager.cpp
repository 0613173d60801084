#include "task/daz_task_manager.h"

#include <stdlib.h>
#include <string.h>

#include "common/daz_common.h"
#include "task/daz_sqlite.h"
#include "task/daz_task.h"
#include "utility/slog.h"

namespace {
SLogId g_log("DAZ");

std::string fileNameOf(const dazTask* task) {
  return task->m_subInfo ? daz_str_text(task->m_subInfo->daz_file_name) : std::string();
}
// The store reports (event, code); the host's store callback takes the
// task-event form. The store runs on the daz thread, like the manager.
dazTaskManager* g_dbEventOwner = nullptr;
int32_t forwardDbEvent(int32_t event, void* data) {
  daz_event_callback cb = g_dbEventOwner ? g_dbEventOwner->m_callbacks[DAZ_CALLBACK_DB] : nullptr;
  return cb ? cb(0, 0, event, data) : 0;
}

std::string folderOf(const dazTask* task) {
  return task->m_create_param ? daz_str_text(task->m_create_param->download_path) : std::string();
}
}  // namespace

dazTaskManager g_dazTaskMgr;

dazTaskManager::~dazTaskManager() {
  delete m_pDB;
  m_pDB = nullptr;
  releaseTasks();
}

void dazTaskManager::releaseTasks() {
  for (auto& entry : m_taskMap) delete entry.second;
  m_taskMap.clear();
  for (auto& group : m_groupMap)
    for (dazTask* sub : group.second) delete sub;
  m_groupMap.clear();
}

int32_t dazTaskManager::init(const std::string& sysPath, const std::string& preDownloadPath,
                             const std::string& migrateDstPath, bool autoStart, const std::string& peerId,
                             const std::string& osName, const std::string& appVersion,
                             const std::string& reserved1, const std::string& reserved2,
                             uint32_t reservedValue, const std::string& appKey,
                             const std::string& appName, const std::string& guid, daz_platform platform) {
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
  m_taskIdCounter = 0;
  delete m_pDB;
  m_pDB = new dazSqlite(this, sysPath + "/daz_map.db");
  if (m_pDB->createOrOpen() != 0) {
    SLOG_ERROR(g_log, "dazTaskManager::init open store failed");
    delete m_pDB;
    m_pDB = nullptr;
    return DAZ_ERR_NO_MEMORY;
  }
  m_pDB->loadAllTask(m_taskMap);
  m_init.store(true, std::memory_order_release);
  return 0;
}

int32_t dazTaskManager::uninit() {
  m_init.store(false, std::memory_order_release);
  if (m_pDB) {
    m_pDB->close();
    delete m_pDB;
    m_pDB = nullptr;
  }
  releaseTasks();
  return 0;
}

dazTask* dazTaskManager::getTask(uint64_t id) const {
  auto it = m_taskMap.find(id);
  return it == m_taskMap.end() ? nullptr : it->second;
}

dazTask* dazTaskManager::getTaskByUrl(const std::string& url) const {
  if (url.empty()) return nullptr;
  auto matches = [&](const dazTask* t) {
    return t->m_create_param && t->m_create_param->type != DAZ_TASK_TYPE_CID &&
           daz_str_text(t->m_create_param->url) == url;
  };
  for (auto& entry : m_taskMap)
    if (matches(entry.second)) return entry.second;
  for (auto& group : m_groupMap)
    for (dazTask* sub : group.second)
      if (matches(sub)) return sub;
  return nullptr;
}

dazTask* dazTaskManager::getTaskByCid(const std::string& cid) const {
  if (cid.empty()) return nullptr;
  for (auto& entry : m_taskMap) {
    const dazTask* t = entry.second;
    if (t->m_create_param && t->m_create_param->type == DAZ_TASK_TYPE_CID &&
        daz_str_text(t->m_create_param->cid_info.cid) == cid)
      return entry.second;
  }
  return nullptr;
}

bool dazTaskManager::IsGroupSubTask(const dazTask* task) const { return task && task->m_group_taskid != 0; }

uint64_t dazTaskManager::getGroupTaskIdBySubTaskId(uint64_t id) const {
  for (auto& group : m_groupMap)
    for (dazTask* sub : group.second)
      if (sub->m_taskid == id) return group.first;
  return 0;
}

std::list<dazTask*>* dazTaskManager::getGroupSubTasks(uint64_t groupId) {
  auto it = m_groupMap.find(groupId);
  return it == m_groupMap.end() ? nullptr : &it->second;
}

std::string dazTaskManager::getFullFileName(const std::string& dir, const std::string& name) const {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

void dazTaskManager::setTaskFileName(dazTask* task) {
  if (!task || !task->m_subInfo) return;
  const std::string name = fileNameOf(task);
  if (name.empty()) return;
  const std::string folder = folderOf(task);
  auto taken = [&](const std::string& candidate) {
    auto clash = [&](const dazTask* other) {
      return other != task && folderOf(other) == folder && fileNameOf(other) == candidate;
    };
    for (auto& entry : m_taskMap)
      if (clash(entry.second)) return true;
    for (auto& group : m_groupMap)
      for (dazTask* sub : group.second)
        if (clash(sub)) return true;
    return false;
  };
  size_t dot = name.rfind('.');
  std::string base = dot == std::string::npos ? name : name.substr(0, dot);
  std::string suffix = dot == std::string::npos ? "" : name.substr(dot);
  std::string candidate = name;
  for (int n = 1; taken(candidate); ++n) candidate = base + "(" + std::to_string(n) + ")" + suffix;
  if (candidate != name) daz_STR_DUP(&task->m_subInfo->daz_file_name, candidate.c_str());
}

void dazTaskManager::initTaskId(uint64_t highest) {
  if (highest > m_taskIdCounter) m_taskIdCounter = highest;
}

int32_t dazTaskManager::stopTask(const uint64_t* ids, uint32_t count, int32_t reason) {
  int32_t rc = 0;
  for (uint32_t i = 0; ids && i < count; ++i) {
    dazTask* task = getTask(ids[i]);
    if (!task) {
      rc = DAZ_ERR_NO_TASK;
      continue;
    }
    task->m_state = DAZ_TASK_STATE_STOPPED;
    if (m_pDB) m_pDB->saveTaskToDB(task);
  }
  return rc;
}

int32_t dazTaskManager::setReleaseLog(bool on, const std::string& path, uint32_t, uint32_t) {
  if (m_releaseLogResult == 0) {
    m_releaseLogOn = on;
    m_releaseLogPath = path;
  }
  return m_releaseLogResult;
}

void dazTaskManager::setConfig(const daz_set_config_param& flags, const std::set<std::string>& suffixes) {
  m_config = flags;
  m_config.suffixes = nullptr;
  m_refusedSuffixes = suffixes;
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

void dazTaskManager::setMaxRunningTaskCount(daz_task_from_type fromType, int32_t count) {
  m_maxRunning[fromType] = count;
}

void dazTaskManager::setCallback(daz_event_callback callback, daz_callback_type type) {
  if (type < 0 || type > 2) return;
  m_callbacks[type] = callback;
  if (type == DAZ_CALLBACK_DB) {
    if (!m_pDB) {
      SLOG_ERROR(g_log, "dazTaskManager::setCallback failed, m_pDB Invalid!");
      return;
    }
    // The store reports (event, code); the host callback takes the task form.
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

void dazTaskManager::notifyTaskStatusChanged(uint64_t engineTaskId, int32_t event) {
  m_statusNotices.emplace_back(engineTaskId, event);
}
