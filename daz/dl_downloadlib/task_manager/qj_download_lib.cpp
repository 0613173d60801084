// The QJ functions: each checks its arguments, takes the API lock and calls
// the facade, which runs the work on the engine main thread.
#include "task_manager/qj_download_lib.h"

#include <json/writer.h>

#include <cerrno>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "cid_store/cid_store.h"
#include "data_checker/file_content_ids.h"
#include "data_manager/data_file_owner.h"
#include "data_manager/config_saves.h"
#include "data_manager/download_file.h"
#include "utility/http_content_type.h"
#include "utility/url_util.h"
#include "vod_play/vod_play_server.h"
#include "dns_parser/dns_wrap.h"
#include "setting/external_setting.h"
#include "setting/setting_manager.h"
#include "task_manager/download_lib.h"
#include "task_manager/download_main_thread.h"
#include "task_manager/omni_play_manager.h"
#include "task_manager/p2sp_task.h"
#include "task_manager/sbase64_url.h"
#include "utility/speed_manager.h"
#include "task_manager/task.h"
#include "task_manager/task_manager.h"
#include "bwe_http/bwe_http.h"
#include "task_stat/task_stat_module.h"
#include "utility/global_info.h"
#include "utility/singleton_ex.h"
#include "task_manager/api_text.h"
#include "utility/qj_errno.h"
#include "utility/slog.h"
#include "resource/p2p_resource.h"
#include "utility/pal_socket.h"

namespace {

SLogId g_log("qj_api");

// Both sizes are part of the contract with callers: QJParserSBase64Url and QJGetVersion take no
// buffer length, so whoever calls them must provide 2048 and 64 bytes. Raising either constant
// would overrun the buffers of callers already built to the old size.
constexpr size_t kSBase64UrlBufferSize = 2048;
constexpr size_t kVersionBufferSize = 64;

using ApiLock = std::lock_guard<std::recursive_mutex>;

// Runs fn on the engine main thread under the API lock.
int32_t OnEngine(const std::function<int32_t()>& fn) {
  // The lock stays held until Run returns. Many callers capture locals by reference or pass raw
  // caller pointers, which relies on fn having finished by then. The mutex is recursive for its
  // own thread only, so work inside fn must not call a QJ function that takes this lock: on the
  // engine thread it would wait for a caller that is itself waiting for fn.
  ApiLock lock(QJApiMutex());
  return DownloadLib::Instance().Run(fn);
}

// Same locking and waiting as OnEngine, but the closure receives the TaskManager. Use it for work
// on tasks, so that a Task pointer is looked up and used within one visit to the engine thread and
// never leaves the closure.
int32_t OnTasks(const std::function<int32_t(TaskManager&)>& fn) {
  ApiLock lock(QJApiMutex());
  return DownloadLib::Instance().RunOnTaskManager(fn);
}

// The singleton may be absent, so callers test the pointer. The setters below then skip the store
// and still return QJ_API_SUCCESS.
GlobalInfo* Info() { return SingletonEx<GlobalInfo>::GetInstance(); }

DownloadMainThread* MainThread() { return SingletonEx<DownloadMainThread>::GetInstance(); }

// Copies `text` into a buffer of `*capacity` bytes, cut to capacity - 1 and
// NUL-terminated, and replaces the capacity by the copied length. A capacity
// of 0 (or no buffer) copies nothing.
void CopyAppText(const std::string& text, char* buffer, uint32_t* capacity) {
  if (buffer == nullptr || *capacity == 0) {
    *capacity = 0;
    return;
  }
  // The zero check above keeps capacity - 1 from wrapping to a huge value. With "abcdef" and a
  // capacity of 4, n is 3: the buffer gets "abc", the terminator goes to index 3 and the capacity
  // becomes 3.
  const size_t n = std::min<size_t>(text.size(), *capacity - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  *capacity = static_cast<uint32_t>(n);
}

}  // namespace

extern "C" {

// Init and UnInit hold the same lock as the other calls for their whole run, so starting or
// stopping the engine cannot overlap a QJ call that takes it.
int32_t QJInit(TAG_QJ_DOWNLOAD_LIB_INIT_PARAM* param) {
  ApiLock lock(QJApiMutex());
  return DownloadLib::Instance().Init(param);
}

int32_t QJUnInit(void) {
  ApiLock lock(QJApiMutex());
  return DownloadLib::Instance().UnInit();
}

// Needs neither the lock nor an initialised library. strncpy pads with zeros, so all 64 bytes of
// the buffer are written even for a short version text.
int32_t QJGetVersion(char* buffer) {
  if (buffer == nullptr) return QJ_API_PARAM_ERROR;
  std::strncpy(buffer, SettingManager::kSdkVersion, kVersionBufferSize - 1);
  buffer[kVersionBufferSize - 1] = '\0';
  return QJ_API_SUCCESS;
}

// The length fields go in as buffer sizes and come back as text lengths, so a caller that reuses
// the struct has to set them again before each call. A 64-byte field that received 5 characters
// comes back as 5, and a second call would then copy only 4.
int32_t QJGetTaskAppInfo(SDK_APP_INFO* info) {
  if (info == nullptr) return QJ_API_PARAM_ERROR;
  ApiLock lock(QJApiMutex());
  // Checked under the lock, so QJUnInit cannot run between this test and the copies below. The
  // info is read on the calling thread, without a visit to the engine thread.
  if (!DownloadLib::Instance().IsInit()) return QJ_API_NOT_INIT;
  const DownloadLib::AppInfo& app = DownloadLib::Instance().GetAppInfo();
  CopyAppText(app.peerId, info->szPeerId, &info->nPeerIdLen);
  CopyAppText(app.appKey, info->szAppKey, &info->nAppKeyLen);
  CopyAppText(app.appName, info->szAppName, &info->nAppNameLen);
  CopyAppText(app.appVersion, info->szAppVersion, &info->nAppVersionLen);
  CopyAppText(app.guid, info->szGuid, &info->nGuidLen);
  CopyAppText(app.statSavePath, info->szStatSavePath, &info->nStatSavePathLen);
  CopyAppText(app.statCfgSavePath, info->szStatCfgSavePath, &info->nStatCfgSavePathLen);
  CopyAppText(app.logSavePath, info->szLogSavePath, &info->nLogSavePathLen);
  CopyAppText(app.reserved, info->szReserved, &info->nReservedLen);
  return QJ_API_SUCCESS;
}

int32_t QJSetReleaseLog(int32_t turn_on, TAG_SET_RELEASE_LOG_PARAM* param) {
  // The parameters matter only for turning the log on; turning it off accepts a null param. That
  // is why the later code may read param without another test once turn_on is known to be nonzero.
  if (turn_on != 0 &&
      (param == nullptr || param->szLogPath == nullptr || param->nLogPathLen == 0)) {
    return QJ_API_PARAM_ERROR;
  }
  ApiLock lock(QJApiMutex());
  if (turn_on == 0) {
    slog_release_log(false, nullptr, 0, 0);
    return QJ_API_SUCCESS;
  }
  // Built from pointer and length, so the caller's path needs no terminator; c_str() then supplies
  // the one that slog_release_log gets.
  const std::string path(param->szLogPath, param->nLogPathLen);
  const int ret = slog_release_log(true, path.c_str(), static_cast<int>(param->nMaxFileCount),
                                   static_cast<int>(param->nMaxFileSizeMB));
  return ret == 0 ? QJ_API_SUCCESS : QJ_API_LOG_START_FAILED;
}

int32_t QJWatchLog(QJ_LOG_WATCHER watcher) {
  ApiLock lock(QJApiMutex());
  slog_set_watcher(watcher);
  return QJ_API_SUCCESS;
}

// Reads the log state without the API lock, so it answers at once even while another thread is
// inside a long QJ call.
int32_t QJIsLogTurnOn(void) { return slog_is_init() ? 1 : 0; }

int32_t QJSetTaskStatusCallback(QJ_TASK_STATUS_CALLBACK callback) {
  return OnTasks([callback](TaskManager& m) {
    m.SetTaskStatusCallback(callback);
    return QJ_API_SUCCESS;
  });
}

int32_t QJSetTaskStatusInfoCallback(QJ_TASK_STATUS_INFO_CALLBACK callback) {
  return OnTasks([callback](TaskManager& m) {
    m.SetTaskStatusInfoCallback(callback);
    return QJ_API_SUCCESS;
  });
}

// The new type is stored in both the global info and the statistics module before the upload
// conditions are evaluated again. Keep that order: a check triggered first could still decide on
// the previous network type.
int32_t QJNotifyNetWorkType(int32_t net_type) {
  return OnEngine([net_type] {
    if (GlobalInfo* info = Info()) info->SetNetWorkType(net_type);
    if (auto* stats = SingletonEx<qjdownloadlib::TaskStatModule>::GetInstance())
      stats->SetCurrentNetWorkType(net_type);
    MainThread()->OnUploadModuleUploadConditionsChanged(DownloadMainThread::kTriggerNetworkType);
    return QJ_API_SUCCESS;
  });
}

// A length of 0 is accepted here, unlike in QJSetUserId and QJSetVipType, and stores an empty
// BSSID. A null pointer is refused even with length 0.
int32_t QJNotifyWifiBSSID(const char* bssid, uint32_t length) {
  if (bssid == nullptr) return QJ_API_PARAM_ERROR;
  const std::string text(bssid, length);
  return OnEngine([&text] {
    if (GlobalInfo* info = Info()) info->SetWifiBssid(text);
    return QJ_API_SUCCESS;
  });
}

// Domain and key must not be empty, but an empty value is allowed and passed on to Set. No lengths
// are taken, so all three texts must be NUL-terminated.
int32_t QJSetExternalSetting(const char* domain, const char* key, const char* value) {
  if (domain == nullptr || key == nullptr || value == nullptr || *domain == '\0' || *key == '\0')
    return QJ_API_PARAM_ERROR;
  const std::string d(domain), k(key), v(value);
  return OnEngine([&] {
    if (ExternalSetting* external = SingletonEx<ExternalSetting>::GetInstance())
      external->Set(d, k, v);
    return QJ_API_SUCCESS;
  });
}

// Goes straight to the facade: unlike the neighbouring notifications, it takes no API lock here
// and does not pass through OnEngine. Any nonzero open counts as open.
int32_t QJNotifyPlayOpenState(int32_t open, int32_t playType) {
  return DownloadLib::Instance().NotifyPlayOpenState(open != 0, playType);
}

int32_t QJSetUserId(const char* user_id, uint32_t length) {
  if (user_id == nullptr || length == 0) return QJ_API_PARAM_ERROR;
  return OnEngine([=] {
    if (GlobalInfo* info = Info()) info->SetUserId(user_id, length);
    return QJ_API_SUCCESS;
  });
}

int32_t QJSetVipType(const char* vip_type, uint32_t length) {
  if (vip_type == nullptr || length == 0) return QJ_API_PARAM_ERROR;
  const std::string text(vip_type, length);
  return OnEngine([&text] {
    if (GlobalInfo* info = Info()) info->SetVipType(text);
    return QJ_API_SUCCESS;
  });
}

int32_t QJSetTaskCfgPath(const char* path, uint32_t length) {
  if (path == nullptr || length == 0) return QJ_API_PARAM_ERROR;
  std::string text(path, length);
  // The stored path ends in a slash: "/data/cfg" becomes "/data/cfg/", while "/data/cfg/" is left
  // alone. back() is valid because a length of 0 was refused above.
  if (text.back() != '/') text += '/';
  return OnEngine([&text] {
    if (GlobalInfo* info = Info()) info->SetTaskCfgPath(text);
    return QJ_API_SUCCESS;
  });
}

// Only the JSON is required; format and its length go to the resolver as given, null included. A
// nonzero resolver result is returned unchanged, so callers can see codes that are not from the QJ
// set.
int32_t QJSetLocalHostResolve(const char* json, uint32_t json_length, const char* format,
                              uint32_t format_length) {
  if (json == nullptr || json_length == 0) return QJ_API_PARAM_ERROR;
  return OnEngine([=] {
    const int ret = qj_set_local_host_resolve(json, json_length, format, format_length);
    return ret == 0 ? QJ_API_SUCCESS : ret;
  });
}

int32_t QJGetUploadInfo(TAG_QJ_UPLOAD_INFO* info) {
  if (info == nullptr) return QJ_API_PARAM_ERROR;
  return OnEngine([info] {
    // The upload service answers first if there is one and fills the values itself. The upload
    // module is asked only when there is no service, and its seven results are then laid out by
    // hand in the order of the array below.
    if (UploadService* service = MainThread()->GetUploadService()) {
      service->GetUploadInfo(info->values);
      return QJ_API_SUCCESS;
    }
    UploadModule* module = MainThread()->GetUploadModule();
    int64_t bytes = 0, cost = 0, maxBytes = -1, maxCost = -1, interval = -1;
    uint64_t start = 0, speed = 0;
    if (module != nullptr)
      module->GetUploadInfo(bytes, cost, start, maxBytes, maxCost, interval, speed);
    // The slot order is what callers index by. Values that start at -1 turn into the largest
    // uint64_t when cast, so with no module, slots 3, 4 and 5 read 18446744073709551615 and the
    // others 0. A caller gets the -1 back by casting to int64_t.
    const uint64_t values[7] = {static_cast<uint64_t>(bytes),
                                static_cast<uint64_t>(cost),
                                start,
                                static_cast<uint64_t>(maxBytes),
                                static_cast<uint64_t>(maxCost),
                                static_cast<uint64_t>(interval),
                                speed};
    for (int i = 0; i < 7; ++i) info->values[i] = values[i];
    return QJ_API_SUCCESS;
  });
}

// Carries a stored content record over to a file's new path, so the ids need not be computed
// again. Success means only that the request was handled: a closed store, or no record for the old
// path and size, also returns QJ_API_SUCCESS.
int32_t QJNotifyUploadFileChanged(const char* new_path, const char* old_path, uint64_t file_size) {
  if (new_path == nullptr || old_path == nullptr || *new_path == '\0' || *old_path == '\0' ||
      file_size == 0) {
    return QJ_API_PARAM_ERROR;
  }
  const std::string to(new_path), from(old_path);
  return OnEngine([to, from, file_size] {
    CidStoreDBManager* store = SingletonEx<CidStoreDBManager>::GetInstance();
    std::string cid, gcid;
    uint8_t hub = 0;
    CRcInfo record;
    // The order of the tests matters: the lookup by old path and size yields the gcid that the
    // second query needs to load the full record. Only the path is then changed before the record
    // is inserted, so its other fields survive the move.
    if (store != nullptr && store->IsOpened() &&
        store->QueryByPathAndSize(from, file_size, cid, gcid, hub) &&
        store->QueryByGcid(gcid, record)) {
      record.m_path = to;
      store->InsertRes(record);
    }
    return QJ_API_SUCCESS;
  });
}

int32_t QJSetSpeedLimit(int64_t max_download_speed, int64_t max_upload_speed) {
  // -1 is the lowest value let through for either direction; -2 and below are refused before the
  // engine is involved. The result is whatever SetSpeedLimit returns.
  if (max_download_speed < -1 || max_upload_speed < -1) return QJ_API_PARAM_ERROR;
  return OnEngine(
      [=] { return MainThread()->SetSpeedLimit(max_download_speed, max_upload_speed); });
}

int32_t QJStartEstimateBandWidth(const char* info, int32_t length, int32_t timeout_ms) {
  // The sign checks come before the casts to unsigned below: a length of -1 would otherwise become
  // 4294967295. A timeout of 0 is allowed.
  if (info == nullptr || length <= 0 || timeout_ms < 0) return QJ_API_PARAM_ERROR;
  return OnEngine([=] {
    return StartEstimateBandWidth(info, static_cast<unsigned int>(length),
                                  static_cast<unsigned int>(timeout_ms));
  });
}

int32_t QJGetEstimateBandWidthInfo(char** info, uint32_t* length) {
  if (info == nullptr || length == nullptr) return QJ_API_PARAM_ERROR;
  return OnEngine([=] { return GetEstimateBandWidth(info, length); });
}

int32_t QJReleaseEstimateBandWidthInfo(char* info) {
  if (info == nullptr) return QJ_API_PARAM_ERROR;
  return OnEngine([=] { return ReleaseEstimateBandWidthInfo(info); });
}

int32_t QJUpdateExternalSpeed(uint64_t speed) {
  return OnEngine([=] { return UpdateExternalSpeed(speed); });
}

// Without a speed manager the call still succeeds and reports 0, so the return code does not tell
// the two cases apart.
int32_t QjGetMaxDownloadSpeed(int64_t* max_download_speed) {
  if (max_download_speed == nullptr) return QJ_API_PARAM_ERROR;
  return OnEngine([max_download_speed] {
    SpeedManager* speed = SingletonEx<SpeedManager>::GetInstance();
    *max_download_speed = speed != nullptr ? static_cast<int64_t>(speed->GetMaxDownloadSpeed()) : 0;
    return QJ_API_SUCCESS;
  });
}

int32_t QJSetDownloadBufferSize(uint32_t single_task_max_mb, uint32_t single_task_reserve_mb,
                                uint32_t overall_share_max_mb) {
  return OnEngine([=] {
    if (GlobalInfo* info = Info()) {
      info->ChangeAllocBufferSet(single_task_max_mb, single_task_reserve_mb, overall_share_max_mb);
    }
    return QJ_API_SUCCESS;
  });
}

int32_t QJCreateP2spTask(TAG_TASK_PARAM* param, uint64_t* task_id) {
  if (param == nullptr || task_id == nullptr) return QJ_API_PARAM_ERROR;
  // Only the pointers are copied into the closure, not the struct. The caller's param and task_id
  // must therefore stay valid until this call returns, which is enough because OnTasks waits. The
  // other create functions work the same way.
  return OnTasks([=](TaskManager& m) { return m.CreateP2spTask(param, task_id); });
}

namespace {
// Atomic because QJSetPlayTaskHandler stores it without the API lock, possibly while RUDoraTask
// reads it on another thread.
std::atomic<QJ_PLAY_TASK_HANDLER> g_playTaskHandler{nullptr};
}  // namespace

// Passing null removes the handler, after which RUDoraTask goes back to the task manager's own
// PlayVodTask.
void QJSetPlayTaskHandler(QJ_PLAY_TASK_HANDLER handler) { g_playTaskHandler = handler; }

int32_t RUDoraTask(TAG_TASK_PARAM* param, const char* trace_id, uint64_t* task_id, char* url_buffer,
                   uint32_t buffer_length) {
  if (param == nullptr || task_id == nullptr || url_buffer == nullptr || buffer_length == 0) {
    return QJ_API_PARAM_ERROR;
  }
  // Loaded once into a local, so the test and the call use the same pointer even if the handler is
  // replaced in between. With a handler set, the task manager is not used by this function: the
  // handler gets the raw arguments, including a possibly null trace_id.
  if (QJ_PLAY_TASK_HANDLER handler = g_playTaskHandler.load()) {
    // The handler runs on the calling thread, not on the engine thread. As the mutex is recursive,
    // it may call other QJ functions from that same thread while the lock is held.
    std::lock_guard<std::recursive_mutex> lock(QJApiMutex());
    return handler(param, trace_id, task_id, url_buffer, buffer_length);
  }
  const std::string trace = trace_id != nullptr ? trace_id : "";
  return OnTasks([=](TaskManager& m) {
    return m.PlayVodTask(param, trace, task_id, url_buffer, buffer_length);
  });
}

int32_t QJCreateAdaptiveTask(TAG_TASK_PARAM_ADAPTIVE* param, uint64_t* batch_id) {
  if (param == nullptr || batch_id == nullptr) return QJ_API_PARAM_ERROR;
  return OnTasks([=](TaskManager& m) { return m.CreateAdaptiveTask(param, batch_id); });
}

int32_t QJGetSubTaskStatus(uint64_t batch_id, int32_t* status, uint32_t start, uint32_t count) {
  if (status == nullptr) return QJ_API_PARAM_ERROR;
  return OnTasks(
      [=](TaskManager& m) { return m.GetSubTaskStatus(batch_id, status, start, count); });
}

int32_t QJGetSubTaskInfo(uint64_t batch_id, const uint64_t* positions, uint32_t count,
                         TAG_QJ_TASK_INFO_EX** infos) {
  if (positions == nullptr || infos == nullptr) return QJ_API_PARAM_ERROR;
  return OnTasks(
      [=](TaskManager& m) { return m.GetSubTaskInfo(batch_id, positions, count, infos); });
}

int32_t QJCreateVodTask(TAG_TASK_PARAM* param, int32_t player_mode, uint64_t* task_id) {
  if (param == nullptr || task_id == nullptr) return QJ_API_PARAM_ERROR;
  return OnTasks([=](TaskManager& m) { return m.CreateVodTask(param, player_mode, task_id); });
}

int32_t QJCreateCIDTask(TAG_TASK_PARAM_CID* param, uint64_t* task_id) {
  if (param == nullptr || task_id == nullptr) return QJ_API_PARAM_ERROR;
  return OnTasks([=](TaskManager& m) { return m.CreateCIDTask(param, task_id); });
}

namespace {
// QJStartTask's work on the engine's thread.
int32_t StartOnManager(TaskManager& m, uint64_t task_id) {
  // Shared by the three start functions so that they trigger the same follow-up. It takes no lock
  // and touches tasks directly, so call it only from inside an OnTasks closure.
  const int32_t ret = m.StartTask(task_id);
  Task* task = m.GetTaskById(task_id);
  // Only a successful start of a type 14 task triggers a new check of the upload conditions. The
  // result of the start is returned unchanged either way, so this step cannot turn it into a
  // failure.
  if (ret == QJ_API_SUCCESS && task != nullptr && task->GetTaskType() == 14) {
    MainThread()->OnUploadModuleUploadConditionsChanged(DownloadMainThread::kTriggerVodStarted);
  }
  return ret;
}
}  // namespace

int32_t QJStartTask(uint64_t task_id) {
  return OnTasks([=](TaskManager& m) { return StartOnManager(m, task_id); });
}

// Starts the task and reads both info structs in one visit to the engine thread, instead of three
// separate calls. The return value is the start's own code. Both info codes are preset to
// QJ_API_PARAM_ERROR and keep it when the start fails; the structs are then not filled.
int32_t QJStartTaskAndGetInfo(uint64_t task_id, TAG_QJ_TASK_INFO_EX* info, TAG_QJ_TASK_INFO_EEX* ex,
                              int32_t* info_code, int32_t* ex_code) {
  if (info == nullptr || ex == nullptr || info_code == nullptr || ex_code == nullptr) {
    return QJ_API_PARAM_ERROR;
  }
  *info_code = *ex_code = QJ_API_PARAM_ERROR;
  return OnTasks([=](TaskManager& m) {
    const int32_t ret = StartOnManager(m, task_id);
    if (ret == QJ_API_SUCCESS) {
      *info_code = m.GetTaskInfo(task_id, info);
      *ex_code = m.GetTaskInfoEx(task_id, ex);
    }
    return ret;
  });
}

// Creates, configures, starts and queries a task in one engine visit. The return value speaks for
// the creation only: if the start fails, the call still returns QJ_API_SUCCESS, with the failure
// in start_code. The task then exists under task_id, and the caller still has to release it.
int32_t QJCreateAndStartP2spTask(TAG_TASK_PARAM* param, const char* origin, uint32_t origin_length,
                                 const char* user_agent, uint32_t user_agent_length,
                                 uint64_t* task_id, int32_t* start_code, TAG_QJ_TASK_INFO_EX* info,
                                 TAG_QJ_TASK_INFO_EEX* ex, int32_t* info_code, int32_t* ex_code) {
  if (param == nullptr || task_id == nullptr || start_code == nullptr || info == nullptr ||
      ex == nullptr || info_code == nullptr || ex_code == nullptr) {
    return QJ_API_PARAM_ERROR;
  }
  *start_code = *info_code = *ex_code = QJ_API_PARAM_ERROR;
  const std::string originText = origin != nullptr ? std::string(origin, origin_length) : "";
  const std::string ua = user_agent != nullptr ? std::string(user_agent, user_agent_length) : "";
  return OnTasks([&](TaskManager& m) {
    const int32_t created = m.CreateP2spTask(param, task_id);
    // Nothing after a failed creation runs, so start_code and both info codes keep their preset
    // QJ_API_PARAM_ERROR and task_id is not used.
    if (created != QJ_API_SUCCESS) return created;
    // Origin and user agent are set between creation and start, so both are in place when the task
    // begins.
    if (auto* p2sp = dynamic_cast<P2spTask*>(m.GetTaskById(*task_id))) {
      // The two tests differ on purpose of input: the origin is set whenever a pointer was given,
      // even for an empty text, while an empty user agent is skipped. This matches the single
      // setters, where QJSetDownloadTaskOrigin accepts length 0 and QJSetOriginUserAgent refuses
      // it.
      if (origin != nullptr) p2sp->SetDownloadTaskOrigin(originText);
      if (!ua.empty()) p2sp->SetUserAgent(ua);
    }
    *start_code = StartOnManager(m, *task_id);
    if (*start_code == QJ_API_SUCCESS) {
      *info_code = m.GetTaskInfo(*task_id, info);
      *ex_code = m.GetTaskInfoEx(*task_id, ex);
    }
    return created;
  });
}

int32_t QJStopTask(uint64_t task_id) { return QJStopTaskWithReason(task_id, 0); }

int32_t QJStopTaskWithReason(uint64_t task_id, uint32_t reason) {
  return OnTasks([=](TaskManager& m) { return m.StopTask(task_id, reason); });
}

int32_t QJReleaseTask(uint64_t task_id) {
  return OnTasks([=](TaskManager& m) { return m.ReleaseTask(task_id); });
}

// Queues the release instead of waiting for it. The return value covers the posting only; the
// result of ReleaseTask is dropped, so an unknown id goes unnoticed. The id is captured by value
// because the closure may run after this function has returned.
int32_t QJPostReleaseTask(uint64_t task_id) {
  ApiLock lock(QJApiMutex());
  return DownloadLib::Instance().PostOnTaskManager(
      [task_id](TaskManager& m) { m.ReleaseTask(task_id); });
}

namespace {
std::atomic<QJ_PREMIUM_RES_INFO_HANDLER> g_premiumHandler{nullptr};
}  // namespace

void QJSetPremiumResInfoHandler(QJ_PREMIUM_RES_INFO_HANDLER handler) { g_premiumHandler = handler; }

int32_t QJGetPremiumResInfo(uint64_t task_id, int32_t index, struct TAG_QJ_PREMIUM_RES_INFO* info) {
  // Read once, as in RUDoraTask, so the pointer that passed the null test is the one that gets
  // called. The handler also runs on the calling thread under the API lock.
  QJ_PREMIUM_RES_INFO_HANDLER handler = g_premiumHandler.load();
  if (handler == nullptr) return QJ_API_LOG_START_FAILED;
  std::lock_guard<std::recursive_mutex> lock(QJApiMutex());
  return handler(task_id, index, info);
}

int32_t QJGetTaskInfo(uint64_t task_id, TAG_QJ_TASK_INFO_EX* info) {
  if (info == nullptr) return QJ_API_PARAM_ERROR;
  return OnTasks([=](TaskManager& m) { return m.GetTaskInfo(task_id, info); });
}

int32_t QJGetTaskInfoEx(uint64_t task_id, TAG_QJ_TASK_INFO_EEX* info) {
  if (info == nullptr) return QJ_API_PARAM_ERROR;
  return OnTasks([=](TaskManager& m) { return m.GetTaskInfoEx(task_id, info); });
}

// Both queries run in the same engine visit, and the second runs even if the first fails. The
// return value belongs to info and ex_code to ex, so check each code before reading its struct.
int32_t QJGetTaskInfoAndEx(uint64_t task_id, TAG_QJ_TASK_INFO_EX* info, TAG_QJ_TASK_INFO_EEX* ex,
                           int32_t* ex_code) {
  if (info == nullptr || ex == nullptr || ex_code == nullptr) return QJ_API_PARAM_ERROR;
  return OnTasks([=](TaskManager& m) {
    const int32_t rc = m.GetTaskInfo(task_id, info);
    *ex_code = m.GetTaskInfoEx(task_id, ex);
    return rc;
  });
}

int32_t QJGetUrlQuickInfo(uint64_t task_id, TAG_URL_QUICK_INFO* info) {
  if (info == nullptr) return QJ_API_PARAM_ERROR;
  return OnTasks([=](TaskManager& m) { return m.GetUrlQuickInfo(task_id, info); });
}

int32_t QJGetFirstMediaState(uint64_t task_id, int32_t file_index, _FirstMediaState* state) {
  if (state == nullptr) return QJ_API_PARAM_ERROR;
  return OnTasks([=](TaskManager& m) {
    Task* task = m.GetTaskById(task_id);
    return task != nullptr ? task->GetFirstMediaState(state, file_index)
                           : static_cast<int32_t>(QJ_API_UNKNOWN_TASK);
  });
}

int32_t QJSetTaskAllowUseResource(uint64_t task_id, int32_t mask) {
  return OnTasks([=](TaskManager& m) { return m.SetTaskAllowUseResource(task_id, mask); });
}

int32_t QJSetFileName(uint64_t task_id, const char* full_path, uint32_t length) {
  // The length must match the terminated text exactly: "a.mp4" passes with 5 and is refused with
  // 4. This also rejects a length that counts the terminator.
  if (full_path == nullptr || length == 0 || std::strlen(full_path) != length) {
    return QJ_API_PARAM_ERROR;
  }
  return OnTasks([=](TaskManager& m) { return m.SetFileName(task_id, full_path, length); });
}

namespace {
// Runs `fn` on a task of the engine: 9104 for an unknown id.
int32_t OnTask(uint64_t task_id, const std::function<int32_t(Task&)>& fn) {
  // The Task reference is good only inside fn, on the engine thread; fn must not store it, since a
  // later release can end the task.
  return OnTasks([&](TaskManager& m) {
    Task* task = m.GetTaskById(task_id);
    return task != nullptr ? fn(*task) : static_cast<int32_t>(QJ_API_UNKNOWN_TASK);
  });
}

// The same for operations only the P2SP kinds have: 9113 for the others.
int32_t OnP2spTask(uint64_t task_id, const std::function<int32_t(P2spTask&)>& fn) {
  // Built on OnTask, so an unknown id is reported before the kind is looked at. The cast is done
  // on a pointer because a failed pointer cast gives null, where a reference cast would throw.
  return OnTask(task_id, [&](Task& task) {
    auto* p2sp = dynamic_cast<P2spTask*>(&task);
    return p2sp != nullptr ? fn(*p2sp) : static_cast<int32_t>(QJ_API_NOT_SUPPORT);
  });
}
}  // namespace

int32_t QJSetOriginUserAgent(uint64_t task_id, const char* user_agent, uint32_t length) {
  if (user_agent == nullptr || length == 0) return QJ_API_PARAM_ERROR;
  const std::string ua(user_agent, length);
  return OnP2spTask(task_id, [&](P2spTask& t) {
    t.SetUserAgent(ua);
    return static_cast<int32_t>(QJ_API_SUCCESS);
  });
}

int32_t QJSetDownloadTaskOrigin(uint64_t task_id, const char* origin, uint32_t length) {
  if (origin == nullptr) return QJ_API_PARAM_ERROR;
  const std::string text(origin, length);
  return OnP2spTask(task_id, [&](P2spTask& t) {
    t.SetDownloadTaskOrigin(text);
    return static_cast<int32_t>(QJ_API_SUCCESS);
  });
}

// The queued form of QJSetDownloadTaskOrigin. The text is copied into the closure, so the caller
// may free its buffer as soon as this returns. The code returned covers the posting only.
int32_t QJPostSetDownloadTaskOrigin(uint64_t task_id, const char* origin, uint32_t length) {
  if (origin == nullptr) return QJ_API_PARAM_ERROR;
  ApiLock lock(QJApiMutex());
  return DownloadLib::Instance().PostOnTaskManager(
      [task_id, text = std::string(origin, length)](TaskManager& m) {
        // The task is looked up when the closure runs, not when it is posted, because it may have
        // been released in between. An id that is gone or belongs to another kind of task is
        // skipped without a report.
        if (auto* p2sp = dynamic_cast<P2spTask*>(m.GetTaskById(task_id)))
          p2sp->SetDownloadTaskOrigin(text);
      });
}

// The request is handed over by pointer and user_data is passed through untouched. Without an
// OmniPlayManager the answer is QJ_API_NOT_INIT.
int32_t QJQueryAccelerateInfo(const OMNI_PLAY_QUERY_REQUEST* request,
                              OMNI_PLAY_QUERY_CALLBACK callback, void* user_data) {
  if (request == nullptr || callback == nullptr) {
    SLOG_ERROR(g_log, "QJQueryAccelerateInfo request or callback is null");
    return QJ_API_PARAM_ERROR;
  }
  return OnEngine([&] {
    auto* manager = SingletonEx<OmniPlayManager>::GetInstance();
    return manager != nullptr ? manager->QueryAccelerateInfo(request, callback, user_data)
                              : QJ_API_NOT_INIT;
  });
}

int32_t QJSetAccelerateToken(uint64_t task_id, int32_t file_index,
                             TAG_ACCELERATE_TOKEN_PARAM* token) {
  if (token == nullptr) return QJ_API_PARAM_ERROR;
  return OnTask(task_id, [&](Task& t) { return t.SetAccelerateToken(token, file_index); });
}

int32_t QJRemoveAccelerateToken(uint64_t task_id, int32_t file_index) {
  return OnTask(task_id, [&](Task& t) { return t.RemoveAccelerateToken(file_index); });
}

int32_t QJChangeOriginRes(uint64_t task_id, const char* url, int32_t length) {
  // A zero or negative length is refused before the cast to size_t, where -1 would turn into the
  // largest size.
  if (url == nullptr || length <= 0) return QJ_API_PARAM_ERROR;
  const std::string u(url, static_cast<size_t>(length));
  return OnP2spTask(task_id, [&](P2spTask& t) { return t.ChangeOriginResource(u); });
}

int32_t QJStatExternalInfo(uint64_t task_id, int32_t file_index, const char* key,
                           const char* value) {
  if (key == nullptr || value == nullptr) return QJ_API_PARAM_ERROR;
  const std::string k(key), v(value);
  return OnTask(task_id, [&](Task& t) {
    t.StatExternalInfo(k, v, 0, 0);
    return static_cast<int32_t>(QJ_API_SUCCESS);
  });
}

int32_t QJPostStatExternalInfo(uint64_t task_id, int32_t file_index, const char* key,
                               const char* value) {
  (void)file_index;  // as in QJStatExternalInfo, the whole task's record
  if (key == nullptr || value == nullptr) return QJ_API_PARAM_ERROR;
  ApiLock lock(QJApiMutex());
  // Key and value are copied into the closure, so the caller's buffers may go away at once. As
  // with the other posted calls, a task that no longer exists when the closure runs is skipped.
  return DownloadLib::Instance().PostOnTaskManager(
      [task_id, k = std::string(key), v = std::string(value)](TaskManager& m) {
        if (Task* task = m.GetTaskById(task_id)) task->StatExternalInfo(k, v, 0, 0);
      });
}

int32_t QJCreateHLSTask(TAG_TASK_PARAM_HLS* param, uint64_t* task_id) {
  if (param == nullptr || task_id == nullptr) return QJ_API_PARAM_ERROR;
  return OnTasks([=](TaskManager& m) { return m.CreateHLSTask(param, task_id); });
}

// Removes a download's leftovers on the calling thread, without the API lock. A directory is
// removed with everything in it, and a failure there is reported. For a file, the result is
// success whether or not each of its side files could be removed.
int32_t QJClearTaskFile(const char* path) {
  if (path == nullptr || *path == '\0') return QJ_API_PARAM_ERROR;
  namespace fs = std::filesystem;
  const std::string p(path);
  std::error_code ec;
  // symlink_status does not follow links. A link to a directory therefore takes the file branch,
  // where the link itself is removed and the directory it points to keeps its content.
  if (fs::is_directory(fs::symlink_status(p, ec))) {
    fs::remove_all(p, ec);
    return ec ? QJ_API_REMOVE_DIR_FAILED : QJ_API_SUCCESS;
  }
  // The file, its unfinished data file, its config and its tail side files.
  // The config goes with any save of it still waiting for its sync.
  const std::string cfg = DownloadFile::GetConfigName(p);
  if (!cfg.empty()) ConfigSaves::Remove(cfg);
  for (const std::string& name :
       {p, DownloadFile::GetDataFileNameWithSuffix(p), DataFileOwner::GetTailFileName(p),
        DataFileOwner::GetTailFileName(DownloadFile::GetDataFileNameWithSuffix(p))}) {
    // The error_code overload does not throw, and a missing file is no error for it. That matters
    // here because usually only some of these four names exist. The code in ec is not looked at
    // afterwards.
    if (!name.empty()) fs::remove(name, ec);
  }
  return QJ_API_SUCCESS;
}

int32_t QJCalcFileContentIds(const char* path, uint8_t* cid, uint8_t* gcid) {
  return QJCalcFileContentIdsCancellable(path, cid, gcid, nullptr, nullptr);
}

// Runs on the calling thread without the API lock, so hashing a large file does not hold up other
// QJ calls. The cid and gcid buffers must hold the full size of the matching FileContentIds
// fields; they are written only on success.
int32_t QJCalcFileContentIdsCancellable(const char* path, uint8_t* cid, uint8_t* gcid,
                                        int32_t (*cancelled)(void* user), void* user) {
  if (path == nullptr || *path == '\0' || cid == nullptr || gcid == nullptr)
    return QJ_API_PARAM_ERROR;
  // Calc takes a plain function pointer and one void*, so the caller's function and its user value
  // travel together in this struct. It lives on the stack, which is enough because Calc has
  // finished before this function goes on.
  struct Ask {
    int32_t (*cancelled)(void*);
    void* user;
  } ask{cancelled, user};
  FileContentIds ids;
  // The plus turns the lambda into a plain function pointer; without it the two branches of the
  // conditional would have no common type. With no cancel function Calc gets null, which is how
  // QJCalcFileContentIds uses this.
  const int rc = ids.Calc(
      path, cancelled == nullptr ? nullptr : +[](void* a) {
        const Ask* q = static_cast<const Ask*>(a);
        return q->cancelled(q->user) != 0;
      },
      &ask);
  // Cancelling gets its own code so that callers can tell it from a failure. Any other nonzero
  // result comes back as QJ_ERR_OPEN_FILE, whatever its errno value was.
  if (rc == ECANCELED) return QJ_ERR_CANCELLED;
  if (rc != 0) return QJ_ERR_OPEN_FILE;
  std::memcpy(cid, ids.cid, sizeof(ids.cid));
  std::memcpy(gcid, ids.gcid, sizeof(ids.gcid));
  return QJ_API_SUCCESS;
}

int32_t QJSetTaskSpeedLimit(uint64_t task_id, int64_t max_download_speed) {
  return OnTasks([=](TaskManager& m) { return m.SetTaskSpeedLimit(task_id, max_download_speed); });
}

int32_t QJAddServerResource(uint64_t task_id, int32_t file_index, uint32_t url_length,
                            const char* url, uint32_t ref_length, const char* ref_url,
                            uint32_t cookie_length, const char* cookie, uint32_t app_type,
                            int32_t strategy, int32_t come_from) {
  // Only the URL is required. Referrer and cookie go through ApiText with their lengths and are
  // passed on as strings.
  if (url == nullptr || url_length == 0) return QJ_API_PARAM_ERROR;
  const std::string u(url, url_length), r = ApiText(ref_url, ref_length),
                                        c = ApiText(cookie, cookie_length);
  return OnTasks([&](TaskManager& m) {
    return m.AddServerResource(task_id, file_index, u, r, c, app_type, strategy, come_from);
  });
}

// Helpers of C++ linkage: they return C++ types.
extern "C++" {
namespace {

// The caller's peers reach P2SP tasks only; a task of another kind (or a
// file index of a group) takes none.
int32_t AddPeersToTask(uint64_t task_id, std::vector<P2PResourceInfo> peers, uint32_t comeFrom,
                       uint32_t type, uint64_t value, bool dcdn) {
  return OnTasks([&](TaskManager& m) -> int32_t {
    Task* task = m.GetTaskById(task_id);
    if (task == nullptr) return QJ_API_UNKNOWN_TASK;
    auto* p2sp = dynamic_cast<P2spTask*>(task);
    // This differs from the 9113 that OnP2spTask returns for the wrong kind of task, so that
    // helper cannot replace this lookup without changing the code callers see.
    if (p2sp == nullptr) return 9122;
    if (dcdn) {
      // The batch call takes pointers, which point into peers. The vector must not grow while the
      // list is in use, as that could move its elements. comeFrom and type are not used on this
      // path.
      std::vector<P2PResourceInfo*> list;
      for (P2PResourceInfo& info : peers) list.push_back(&info);
      return p2sp->AddBatchDcdnPeerRes(5, value, list);
    }
    // The code of the last peer is the one returned. Both callers on this path pass exactly one
    // peer, so it is that peer's result.
    int32_t rc = QJ_API_SUCCESS;
    for (P2PResourceInfo& info : peers)
      rc = p2sp->AddPeerResource(&info, comeFrom, type, value, "");
    return rc;
  });
}

PAL_IPADDR IPv4FromText(const char* text, int32_t length) {
  // A negative length is treated as 0 before the cast, so it cannot turn into a huge unsigned
  // length.
  const std::string t = ApiText(text, length > 0 ? static_cast<uint32_t>(length) : 0);
  uint32_t address = 0;
  // pal_inet_aton returns 0 on success here, the reverse of the usual inet_aton. Empty or
  // unreadable text gives the zero address instead of an error, so a peer with a bad address text
  // is still passed on.
  if (t.empty() || pal_inet_aton(t.c_str(), &address) != 0) return PAL_IPADDR(0u);
  return PAL_IPADDR(address);
}

PAL_IPADDR IPv6FromText(const char* text, int32_t length) {
  const std::string t = ApiText(text, length > 0 ? static_cast<uint32_t>(length) : 0);
  uint8_t bytes[16] = {};
  // The buffer is cleared again after a failed parse, since the parser may already have written
  // part of it. The result is either the full address or all zeros.
  if (!t.empty() && pal_inet6_pton(t.c_str(), bytes) != 0) std::memset(bytes, 0, sizeof(bytes));
  return PAL_IPADDR(bytes);
}

PAL_IPADDR IPv4FromBytes(const uint8_t* bytes) {
  uint32_t address = 0;
  // memcpy reads the four bytes at any alignment and keeps them in the order they have in memory;
  // no byte swap takes place.
  std::memcpy(&address, bytes, 4);
  return PAL_IPADDR(address);
}

}  // namespace
}  // extern "C++"

int32_t QJAddPeerResource(uint64_t task_id, const char* peer_id, uint32_t peer_id_len,
                          uint64_t value48, const char* text16, int32_t value24, const char* text32,
                          int32_t value40, int32_t value56, uint16_t value76, uint16_t value78,
                          uint8_t flag84, uint8_t flag85, int32_t value88, uint32_t app_type) {
  if (peer_id == nullptr || peer_id_len == 0) return QJ_API_PARAM_ERROR;
  P2PResourceInfo info;
  // At most 16 bytes of the peer id are kept: of 20 given, the last 4 are dropped. The id is taken
  // by length and needs no terminator.
  info.peerId.assign(peer_id, std::min<uint32_t>(peer_id_len, 16));
  info.ipv4 = IPv4FromText(text16, value24);
  info.ipv6 = IPv6FromText(text32, value40);
  info.capabilityFlag = static_cast<uint32_t>(value56);
  // This call has one TCP and one UDP port, so the same pair serves both IPv4 and IPv6.
  // QJAddExternalPeerResource has separate ports for each.
  info.tcpPortV4 = value76;
  info.udpPortV4 = value78;
  info.tcpPortV6 = value76;
  info.udpPortV6 = value78;
  info.resLevel = flag84;
  info.resPriority = flag85;
  info.hubType = static_cast<uint32_t>(value88);
  return AddPeersToTask(task_id, {info}, P2spTask::kFromAddPeer, app_type, value48, false);
}

int32_t QJAddExternalPeerResource(uint64_t task_id, uint32_t /*file_index*/,
                                  _P2PExternalResource* peer) {
  // The size field must equal this library's struct size, so a caller built with a different
  // layout is refused before the fields behind it are read.
  if (peer == nullptr || peer->size != sizeof(_P2PExternalResource) || peer->peer_id == nullptr) {
    return QJ_API_PARAM_ERROR;
  }
  P2PResourceInfo info;
  // An id may fill all 16 characters without a terminator; strnlen stops there. A shorter id ends
  // at its terminator, and an empty one is refused on the next line.
  info.peerId.assign(peer->peer_id, strnlen(peer->peer_id, 16));
  if (info.peerId.empty()) return QJ_API_PARAM_ERROR;
  info.capabilityFlag = static_cast<uint32_t>(peer->value40);
  info.ipv6 = PAL_IPADDR(peer->bytes44);
  // The eight bytes hold four 16-bit ports in the host's byte order: IPv4 TCP at offset 0, IPv4
  // UDP at 2, IPv6 TCP at 4 and IPv6 UDP at 6.
  uint16_t ports[4];
  std::memcpy(ports, peer->bytes60, sizeof(ports));
  info.tcpPortV4 = ports[0];
  info.udpPortV4 = ports[1];
  info.tcpPortV6 = ports[2];
  info.udpPortV6 = ports[3];
  info.resLevel = peer->flag68;
  info.resPriority = peer->flag69;
  info.hubType = static_cast<uint32_t>(peer->value72);
  info.ipv4 = IPv4FromBytes(peer->bytes80);
  return AddPeersToTask(task_id, {info}, P2spTask::kFromAddPeer, peer->resource_type, 0, false);
}

int32_t QJAddBatchDcdnPeerRes(uint64_t task_id, int32_t /*file_index*/, uint64_t p2p_id,
                              _TaskParamDcdnPeerRes* peers, int32_t count) {
  if (peers == nullptr || count <= 0) return QJ_API_PARAM_ERROR;
  std::vector<P2PResourceInfo> list;
  // At most 1024 peers are taken from one call. With a count of 3000 the first 1024 are passed on
  // and the rest are left out, with no sign of it in the return code.
  for (int32_t i = 0; i < count && i < 1024; ++i) {
    const _TaskParamDcdnPeerRes& r = peers[i];
    P2PResourceInfo info;
    // The id is 16 raw bytes and may contain zeros, so it is copied by length and not as a C
    // string.
    info.peerId.assign(reinterpret_cast<const char*>(r.peer), 16);
    info.capabilityFlag = static_cast<uint32_t>(r.value16);
    // One 32-bit value carries both ports, TCP in the low half and UDP in the high half:
    // 0x1F901F91 gives TCP 8081 and UDP 8080.
    info.tcpPortV4 = static_cast<uint16_t>(static_cast<uint32_t>(r.value20) & 0xFFFFu);
    info.udpPortV4 = static_cast<uint16_t>(static_cast<uint32_t>(r.value20) >> 16);
    info.resLevel = r.flag24;
    info.resPriority = r.flag25;
    info.hubType = static_cast<uint32_t>(r.value28);
    info.ipv4 = IPv4FromBytes(r.tail);
    list.push_back(info);
  }
  // The last argument selects the batch call. On that path AddPeersToTask passes its own constant
  // 5 and ignores the source and type given here, so changing them in this line has no effect.
  return AddPeersToTask(task_id, std::move(list), P2spTask::kFromDcdn, 5, p2p_id, true);
}

int32_t QJParserSBase64Url(const char* link, int32_t length, char* url_buffer) {
  if (link == nullptr || length <= 0 || url_buffer == nullptr) return QJ_API_PARAM_ERROR;
  TAG_SBASE64_URL_INFO info;
  const int32_t ret = GetReallyUrlFromSBase64Url(link, static_cast<uint32_t>(length), &info);
  if (ret != QJ_API_SUCCESS) {
    SLOG_DEBUG(g_log, "QJParserSBase64Url failed: %d", ret);
    return ret;
  }
  // The comparison leaves room for the terminator: with a 2048-byte buffer the longest URL
  // accepted has 2047 characters.
  if (info.strRealUrl.size() >= kSBase64UrlBufferSize) return QJ_API_URL_TOO_LONG;
  std::memcpy(url_buffer, info.strRealUrl.data(), info.strRealUrl.size());
  url_buffer[info.strRealUrl.size()] = '\0';
  return QJ_API_SUCCESS;
}

int32_t QJGetFileNameFromUrl(const char* url, int32_t length, char* buffer, int32_t buffer_size) {
  if (url == nullptr || length <= 0 || buffer == nullptr || buffer_size <= 0) {
    return QJ_API_PARAM_ERROR;
  }
  std::string name;
  url::GetFileNameByUrl(std::string(url, static_cast<size_t>(length)), name);
  if (name.empty()) return QJ_API_SBASE64_PARSE_FAILED;
  // A name of 10 characters needs a buffer of 11, so a size equal to the name's length is already
  // too small. The copy below then takes the terminator along.
  if (name.size() >= static_cast<size_t>(buffer_size)) return QJ_API_BUFFER_TOO_SMALL;
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  return QJ_API_SUCCESS;
}

int32_t QJGetDownloadInfo(QJDownloadInfoIndex* indices, int32_t count, char** text,
                          uint32_t* length) {
  // *text must be null on entry, which keeps an earlier result from being overwritten and lost.
  // QJFreeDownloadInfo gets the pointer by value and cannot reset it, so the caller has to set it
  // to null before asking again.
  if (indices == nullptr || count <= 0 || text == nullptr || length == nullptr ||
      *text != nullptr) {
    return QJ_API_PARAM_ERROR;
  }
  return OnTasks([=](TaskManager& m) {
    Json::Value root(Json::objectValue);
    root["version"] = 1;
    Json::Value& list = root["download_info"] = Json::Value(Json::arrayValue);
    for (int32_t i = 0; i < count; ++i) {
      Task* task = m.GetTaskById(indices[i].nTaskId);
      // Unknown tasks, and those whose info is null, are left out. The array can therefore be
      // shorter than count, and its positions do not have to match those in indices. If nothing is
      // found the text is {"download_info":[],"version":1}.
      if (task == nullptr) continue;
      Json::Value one = task->GetTaskDownloadInfo(indices[i].nFileIndex);
      if (!one.isNull()) list.append(one);
    }
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    const std::string out = Json::writeString(builder, root);
    char* copy = static_cast<char*>(std::malloc(out.size() + 1));
    // The casts give both returns the same type, which a lambda without a stated return type
    // requires. On this path text and length are left as they were.
    if (copy == nullptr) return static_cast<int32_t>(QJ_ERR_NO_MEMORY);
    std::memcpy(copy, out.c_str(), out.size() + 1);
    *text = copy;
    *length = static_cast<uint32_t>(out.size());
    return static_cast<int32_t>(QJ_API_SUCCESS);
  });
}

int32_t QJFreeDownloadInfo(char* text) {
  if (text == nullptr) return QJ_API_PARAM_ERROR;
  // The text came from malloc in this library and must be freed here too, as the caller may be
  // linked to a different C runtime. Pass only pointers obtained from QJGetDownloadInfo.
  std::free(text);
  return QJ_API_SUCCESS;
}

}  // extern "C"

namespace {

// Video by the engine's media-type table; a playlist counts as video.
bool IsVideoFile(const std::string& path) {
  const size_t sep = path.find_last_of("/\\");
  const size_t dot = path.rfind('.');
  // A dot before the last separator belongs to a directory: "/a.b/movie" has no extension and is
  // no video, while "/a.b/movie.MP4" goes on with ".MP4", lowered to ".mp4" below.
  if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return false;
  std::string ext = path.substr(dot);
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // char can hold for non-ASCII bytes.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".m3u8") return true;
  // rfind with start position 0 can match only at the beginning, so this is a prefix test that
  // does not search the rest of the string.
  return http_content_type::get_content_type(ext).rfind("video/", 0) == 0;
}

}  // namespace

int32_t QJGetLocalUrl(const char* path, int32_t length, char* url_buffer, int32_t buffer_size) {
  if (path == nullptr || length <= 0 || url_buffer == nullptr || buffer_size <= 0) {
    return QJ_API_PARAM_ERROR;
  }
  const std::string file(path, static_cast<size_t>(length));
  std::string url;
  // The media-type table is filled on eng_main, where it is read.
  const int32_t ret = OnTasks([&](TaskManager& m) {
    return IsVideoFile(file) ? m.GetLocalUrl(file, url) : QJ_TASK_FILE_NOT_VEDIO;
  });
  if (ret != QJ_API_SUCCESS) return ret;
  // The size is known only after the manager has produced the URL. A caller told that its buffer
  // is too small can call again with a larger one; url_buffer has not been touched.
  if (url.size() >= static_cast<size_t>(buffer_size)) return QJ_API_BUFFER_TOO_SMALL;
  std::memcpy(url_buffer, url.c_str(), url.size() + 1);
  return QJ_API_SUCCESS;
}

namespace {

// The player's state goes to the play server on eng_main.
int32_t OnPlayServer(uint64_t taskId, const std::function<int32_t(VodPlayServer&)>& fn) {
  // The id goes to SynPlay and is also captured in each closure below, so both must name the same
  // task. The result is the one SynPlay returns.
  return OnTasks([&](TaskManager& m) { return m.SynPlay(taskId, fn); });
}

}  // namespace

int32_t QJSynPlayPos(uint64_t task_id, uint64_t position) {
  return OnPlayServer(task_id, [=](VodPlayServer& s) { return s.SynPlayPos(task_id, position); });
}

int32_t QJSynPlayCached(uint64_t task_id, int32_t time) {
  return OnPlayServer(task_id, [=](VodPlayServer& s) { return s.SynPlayCached(task_id, time); });
}

int32_t QJSynPlayState(uint64_t task_id, int32_t state) {
  return OnPlayServer(task_id, [=](VodPlayServer& s) { return s.SynPlayState(task_id, state); });
}

int32_t QJSynPlayBitrate(uint64_t task_id, uint32_t bitrate) {
  return OnPlayServer(task_id,
                      [=](VodPlayServer& s) { return s.SynPlayBitrate(task_id, bitrate); });
}

int32_t QJSynPlaySpeed(uint64_t task_id, float speed) {
  return OnPlayServer(task_id, [=](VodPlayServer& s) { return s.SynPlaySpeed(task_id, speed); });
}
