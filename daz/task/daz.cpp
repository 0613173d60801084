// The daz_ C API: how each call reaches the daz thread (send, post or
// direct) and the start-up, shut-down and global-settings functions.
#include "task/daz.h"

#include <string.h>

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "common/daz_thread_helper.h"
#include "task/daz_content_checks.h"
#include "task/daz_engine_ext.h"
#include "task/daz_engine_reading.h"
#include "task/daz_internal.h"
#include "task/daz_log_route.h"
#include "task/daz_task_manager.h"
#include "task_manager/qj_download_lib.h"
#include "utility/slog.h"
#include "utility/string_helper.h"

namespace {
SLogId g_log("DAZ");

bool g_isReleaseLogTurnOn = false;

std::string textOf(const daz_str& s) {
  return s.str && s.len ? std::string(s.str, s.len) : std::string();
}

struct InitCopy {
  std::string preDownloadPath, sysPath, migrateDstPath, appKey, appName, appVersion, osName;
  std::string peerId, guid, dataDir, statCfgDir, reserved1, reserved2;
  int32_t autoStart, netType;
  uint32_t reservedValue;
  daz_platform platform;
};

int32_t startOnDazThread(const InitCopy& c) {
  TAG_QJ_DOWNLOAD_LIB_INIT_PARAM p;
  memset(&p, 0, sizeof(p));
  auto set = [](const std::string& s, const char*& ptr, uint32_t& len) {
    ptr = s.c_str();
    len = (uint32_t)s.size();
  };
  set(c.appKey, p.szAppKey, p.nAppKeyLen);
  set(c.appName, p.szAppName, p.nAppNameLen);
  set(c.appVersion, p.szAppVersion, p.nAppVersionLen);
  set(c.peerId, p.szPeerId, p.nPeerIdLen);
  set(c.guid, p.szGuid, p.nGuidLen);
  set(c.dataDir, p.szStatSavePath, p.nStatSavePathLen);
  set(c.statCfgDir, p.szStatCfgSavePath, p.nStatCfgSavePathLen);
  set(c.dataDir, p.szLogSavePath, p.nLogSavePathLen);
  p.nNetType = daz_mapNetType(c.netType);
  p.nPermissionLevel = 3;
  if (QJInit(&p) != QJ_API_SUCCESS) {
    SLOG_ERROR(g_log, "daz_main_init QJInit failed");
    return DAZ_ERR_PARAM;
  }
  QJSetTaskStatusCallback(&eng_task_callback);
  // Where the engine can, a task's end comes with its information: the
  // daz thread need not wait for the engine's to read it.
  if (&QJSetTaskStatusInfoCallback != nullptr) QJSetTaskStatusInfoCallback(&eng_task_info_callback);
  QJNotifyNetWorkType(daz_mapNetType(c.netType));
  if (g_dazTaskMgr.isInit()) {
    SLOG_DEBUG(g_log, "daz has inited");
    return DAZ_ERR_PARAM;
  }
  // The store's writer hands its results back to this thread.
  g_dazTaskMgr.setStoreNotify([](std::function<void()> fn) { DAZ_POST(std::move(fn)); });
  int32_t rc = g_dazTaskMgr.init(c.sysPath, c.preDownloadPath, c.migrateDstPath, c.autoStart != 0,
                                 c.peerId, c.osName, c.appVersion, c.reserved1, c.reserved2,
                                 c.reservedValue, c.appKey, c.appName, c.guid, c.platform);
  if (rc != 0) {
    // The engine runs but the task store could not be opened: the layer
    // is not usable, and the host must hear so.
    SLOG_ERROR(g_log, "daz_main_init task manager init failed, rc=[%d]", rc);
    // Nothing of the failed start stays behind: no timer, no engine.
    g_dazTaskMgr.uninit();
    QJUnInit();
    return DAZ_ERR_PARAM;
  }
  SLOG_INFO(g_log, "daz_main_init QJInit rc=[%d]", 0);
  return 0;
}
}  // namespace

bool daz_sendToDaz(std::function<void()> fn, const char* file, int line) {
  dazThreadHelper::MsgPtr msg(new dazFuncMsg(std::move(fn)));
  return g_dazThreadHelper.SEND(msg, file, line) > 0;
}

void daz_postToDaz(std::function<void()> fn, const char* file, int line) {
  dazThreadHelper::MsgPtr msg(new dazFuncMsg(std::move(fn)));
  g_dazThreadHelper.POST(msg, file, line);
}

std::string boundedText(const char* text, uint32_t length) {
  return text ? std::string(text, strnlen(text, length)) : std::string();
}

int32_t daz_mapNetType(int32_t netType) {
  static const int32_t kEngineTypes[] = {1, 2, 3, 4, 9, 10, 11};
  return netType >= 1 && netType <= 7 ? kEngineTypes[netType - 1] : QJ_NET_TYPE_NONE;
}

int32_t eng_task_callback(uint64_t engineTaskId, int32_t subIndex, int32_t event, void*) {
  SLOG_DEBUG(g_log, "eng_task_callback taskid:%llu, subIndex:%d, event:%d",
             (unsigned long long)engineTaskId, subIndex, event);
  if (event == 1 || event == 3) {
    DAZ_POST([engineTaskId, event] { g_dazTaskMgr.notifyTaskStatusChanged(engineTaskId, event); });
  } else if (event != 2 && event != 11) {
    SLOG_ERROR(g_log, "invalid event:%d", event);
  }
  return 0;
}

int32_t eng_task_info_callback(uint64_t engineTaskId, int32_t subIndex, int32_t event,
                               QJ_TASK_INFO_READER read, void* reader) {
  SLOG_DEBUG(g_log, "eng_task_info_callback taskid:%llu, subIndex:%d, event:%d",
             (unsigned long long)engineTaskId, subIndex, event);
  if (event != 1 && event != 3) return eng_task_callback(engineTaskId, subIndex, event, nullptr);
  std::shared_ptr<const dazEngineReading> reading;
  if (read != nullptr) {
    auto fresh = std::make_shared<dazEngineReading>();
    fresh->etid = engineTaskId;
    fresh->code = read(reader, &fresh->info, &fresh->ex, &fresh->exCode);
    reading = std::move(fresh);
  }
  DAZ_POST([engineTaskId, event, reading] {
    g_dazTaskMgr.notifyTaskStatusChanged(engineTaskId, event, reading.get());
  });
  return 0;
}

extern "C" {

int32_t daz_init(const daz_init_param* param) {
  if (!param) {
    SLOG_ERROR(g_log, "daz_init param is null");
    return DAZ_ERR_PARAM;
  }
  int32_t threadRc = g_dazThreadHelper.init();
  if (threadRc != 0 && threadRc != dazThreadHelper::kAlreadyInit) {
    SLOG_ERROR(g_log, "daz_init thread start failed, rc=[%d]", threadRc);
    return DAZ_ERR_PARAM;
  }
  InitCopy c;
  c.preDownloadPath = textOf(param->pre_download_path);
  c.sysPath = textOf(param->sys_path);
  c.migrateDstPath = textOf(param->migrate_dst_path);
  c.autoStart = param->auto_start;
  c.appKey = textOf(param->app_key);
  c.appName = textOf(param->app_name);
  c.appVersion = textOf(param->app_version);
  c.osName = textOf(param->os_name);
  c.peerId = textOf(param->peer_id);
  c.guid = textOf(param->guid);
  c.dataDir = textOf(param->data_dir);
  c.statCfgDir = textOf(param->stat_cfg_dir);
  c.netType = param->net_type;
  c.reserved1 = textOf(param->reserved_text_1);
  c.reserved2 = textOf(param->reserved_text_2);
  c.reservedValue = param->reserved_value;
  c.platform = param->platform;
  int32_t result = DAZ_ERR_PARAM;  // stays when the message does not run
  DAZ_SEND([&] { result = startOnDazThread(c); });
  return result;
}

int32_t daz_uninit(void) {
  if (g_dazThreadHelper.onWorkerThread()) return DAZ_ERR_PARAM;
  // The content checks stop first: none hashes once the engine and the
  // store are gone (nor while the process's exit tears the crypto library
  // down); when the thread is not running the same is done below.
  DAZ_SEND([] {
    daz_contentChecks().cancelAll();
    QJUnInit();
    g_dazTaskMgr.uninit();
  });
  g_dazThreadHelper.uninit();
  daz_contentChecks().cancelAll();
  if (daz_after_uninit_func hook = daz_after_uninit_hook()) hook();
  return 0;
}

const char* daz_version(void) { return "5.1020.7310.4 - 5.1020.7rc"; }

int32_t daz_set_net_type(daz_net_type netType) {
  int32_t mapped = daz_mapNetType(netType);
  DAZ_POST([mapped] {
    int32_t err = QJNotifyNetWorkType(mapped);
    SLOG_DEBUG(g_log, "err:%d\n", err);
  });
  return 0;
}

int32_t daz_set_release_log(uint32_t turnOn, const char* logPath, uint32_t pathLen,
                            uint32_t maxSizeMb, uint32_t maxCount) {
  if (turnOn > 1) return DAZ_ERR_PARAM;
  int32_t result = DAZ_ERR_PARAM;
  if (turnOn == 1) {
    if (!logPath) {
      SLOG_ERROR(g_log, "daz_set_release_log: log_path is null when turnOn=1");
      return DAZ_ERR_PARAM;
    }
    if (pathLen < 1 || pathLen > 1024) {
      SLOG_ERROR(g_log, "daz_set_release_log: invalid path_len=%u", pathLen);
      return DAZ_ERR_PARAM;
    }
    if (g_isReleaseLogTurnOn) {
      SLOG_INFO(g_log, "Already turn on release log");
      return 0;
    }
    std::string path = boundedText(logPath, pathLen);
    DAZ_SEND([&] { result = g_dazTaskMgr.setReleaseLog(true, path, maxSizeMb, maxCount); });
    if (result == 0) g_isReleaseLogTurnOn = true;
  } else {
    if (!g_isReleaseLogTurnOn) {
      SLOG_INFO(g_log, "Already turn off release log");
      return 0;
    }
    DAZ_SEND(
        [&] { result = g_dazTaskMgr.setReleaseLog(false, std::string(), maxSizeMb, maxCount); });
    if (result == 0) g_isReleaseLogTurnOn = false;
  }
  SLOG_DEBUG(g_log, "daz_set_release_log rc=%d", result);
  return result;
}

int32_t daz_set_config(const daz_set_config_param* param) {
  if (!param) return 0;
  daz_set_config_param flags = *param;
  flags.suffixes = nullptr;
  std::set<std::string> suffixes;
  for (int32_t i = 0; param->suffixes && i < param->suffix_count; ++i) {
    const char* slot = param->suffixes[i];
    suffixes.insert(StringHelper::Lower(std::string(slot, strnlen(slot, 15))));
  }
  DAZ_POST([flags, suffixes] { g_dazTaskMgr.setConfig(flags, suffixes); });
  return 0;
}

int32_t daz_set_user_info(int64_t userId, int64_t vipType) {
  SLOG_DEBUG(g_log, "daz_set_user_info userId=[%lld] vipType=[%lld]", (long long)userId,
             (long long)vipType);
  DAZ_POST([userId, vipType] { g_dazTaskMgr.setUserInfo(userId, vipType); });
  return 0;
}

int32_t daz_set_wifi_bssid(const char* bssid) {
  if (!bssid || !*bssid) {
    SLOG_WARN(g_log, "daz_set_wifi_bssid failed, szBssid is invlaid");
    return DAZ_ERR_PARAM;
  }
  QJNotifyWifiBSSID(bssid, (uint32_t)strlen(bssid));
  return 0;
}

int32_t daz_set_local_host_resolve(const char* json, uint32_t jsonLen, const char* format,
                                   uint32_t formatLen) {
  if (!json || jsonLen == 0) {
    SLOG_ERROR(g_log, "daz_set_local_resolve failed");
    return DAZ_ERR_PARAM;
  }
  std::string jsonCopy = boundedText(json, jsonLen);
  std::string formatCopy = boundedText(format, formatLen);
  int32_t result = DAZ_ERR_PARAM;
  DAZ_SEND([&] { result = g_dazTaskMgr.setLocalHostResolve(jsonCopy, formatCopy); });
  return result;
}

int32_t daz_set_max_running_num(daz_task_from_type fromType, int32_t count) {
  DAZ_POST([fromType, count] {
    g_dazTaskMgr.setMaxRunningTaskCount(fromType, count);
    g_dazTaskMgr.autoStartOrStop();
  });
  return 0;
}

int32_t daz_set_max_group_sub_running_num(int32_t count) {
  DAZ_POST([count] { g_dazTaskMgr.setGroupSubMaxRunningTaskCount(count); });
  return 0;
}

int32_t daz_set_speed_limit(int64_t maxDownloadSpeed, int64_t maxUploadSpeed) {
  if (!g_dazTaskMgr.isInit()) return DAZ_ERR_ENGINE;
  int32_t rc = QJSetSpeedLimit(maxDownloadSpeed, maxUploadSpeed);
  if (rc == QJ_API_PARAM_ERROR) {
    SLOG_WARN(g_log,
              "QJSetSpeedLimit failed param invalid, maxDownloadSpeed=[%lld] maxUploadSpeed=[%lld]",
              (long long)maxDownloadSpeed, (long long)maxUploadSpeed);
    return DAZ_ERR_PARAM;
  }
  if (rc == QJ_API_SUCCESS) {
    SLOG_DEBUG(g_log, "QJSetSpeedLimit success, maxDownloadSpeed=[%lld] maxUploadSpeed=[%lld]",
               (long long)maxDownloadSpeed, (long long)maxUploadSpeed);
    return 0;
  }
  SLOG_WARN(
      g_log,
      "QJSetSpeedLimit failed inner error, maxDownloadSpeed=[%lld] maxUploadSpeed=[%lld] rc=[%d]",
      (long long)maxDownloadSpeed, (long long)maxUploadSpeed, rc);
  return DAZ_ERR_ENGINE;
}

uint64_t daz_get_max_download_speed(void) {
  int64_t speed = 0;
  QjGetMaxDownloadSpeed(&speed);
  return (uint64_t)speed;
}

int32_t daz_set_download_buffersize(int32_t singleMax, int32_t singleReserve, int32_t shareMax) {
  if (!g_dazTaskMgr.isInit()) return DAZ_ERR_ENGINE;
  if (singleMax < 0 || singleReserve < 0 || shareMax < 0) return DAZ_ERR_PARAM;
  int32_t rc =
      QJSetDownloadBufferSize((uint32_t)singleMax, (uint32_t)singleReserve, (uint32_t)shareMax);
  if (rc == QJ_API_SUCCESS) {
    SLOG_DEBUG(g_log,
               "QJSetDownloadBufferSize success, singleTaskMaxMB=%d, singleTaskReserveMB=%d, "
               "overallShareMaxMB=%d",
               singleMax, singleReserve, shareMax);
    return 0;
  }
  SLOG_ERROR(g_log, "QJSetDownloadBufferSize error, errorcode=%d", rc);
  return DAZ_ERR_ENGINE;
}

int32_t daz_set_min_available_size(uint64_t bytes) {
  return DAZ_SEND([bytes] { g_dazTaskMgr.setMinAvailableSize(bytes); }) ? 0 : DAZ_ERR_PARAM;
}

int32_t daz_set_event_callback(daz_event_callback callback, daz_callback_type type) {
  DAZ_POST([callback, type] { g_dazTaskMgr.setCallback(callback, type); });
  return 0;
}

int32_t daz_set_migrate_dst_path(const char* dir) {
  if (!dir) {
    SLOG_ERROR(g_log, "daz_migrate_dst_path dir is null");
    return DAZ_ERR_PARAM;
  }
  size_t len = strnlen(dir, 1024);
  if (len == 0 || len >= 1024) {
    SLOG_ERROR(g_log, "daz_migrate_dst_path dir length invalid, len=%u", (unsigned)len);
    return DAZ_ERR_PATH_TOO_LONG;
  }
  std::string path(dir, len);
  return DAZ_SEND([path] { g_dazTaskMgr.setMigrateDstPath(path); }) ? 0 : DAZ_ERR_PARAM;
}

int32_t daz_remove_migrate_dst_path(void) {
  return DAZ_SEND([] { g_dazTaskMgr.setMigrateDstPath(std::string()); }) ? 0 : DAZ_ERR_PARAM;
}

int32_t daz_start_estimate_bandwidth(const char* detection, uint32_t len, uint32_t timeout) {
  if (!detection || len == 0 || timeout == 0) {
    SLOG_ERROR(g_log, "invalid param");
    return DAZ_ERR_PARAM;
  }
  std::string text(detection, len);
  int32_t result = DAZ_ERR_PARAM;
  DAZ_SEND([&] { result = g_dazTaskMgr.startEstimateBandwidth(text, timeout); });
  return result;
}

int32_t daz_get_estimate_bandwidth_info(char** info, uint32_t* len) {
  int32_t result = DAZ_ERR_PARAM;
  DAZ_SEND([&] { result = g_dazTaskMgr.getEstimateBandwidthInfo(info, len); });
  return result;
}

void daz_free_estimate_bandwidth_info(char* info) {
  // Plain memory: released on the caller's thread, so nothing leaks while
  // the daz thread is down (or when called from a callback on it).
  g_dazTaskMgr.freeEstimateBandwidthInfo(info);
}

}  // extern "C"

bool daz_isReleaseLogTurnOnForTest() { return g_isReleaseLogTurnOn; }
void daz_resetReleaseLogForTest() { g_isReleaseLogTurnOn = false; }
