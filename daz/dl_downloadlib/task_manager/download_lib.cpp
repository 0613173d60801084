#include "task_manager/download_lib.h"

#include "task_manager/command_list.h"
#include "task_manager/download_main_thread.h"
#include "net_reactor/net_reactor.h"
#include "task_manager/task.h"
#include "task_manager/task_manager.h"
#include "utility/global_info.h"
#include "utility/global_stat_info.h"
#include "utility/permission_control.h"
#include "utility/singleton_ex.h"
#include "task_manager/api_text.h"
#include "utility/qj_errno.h"
#include "utility/slog.h"
#include "utility/thread_manager.h"

namespace {

SLogId g_log("download_lib");

constexpr uint32_t kMaxIdentityTextLen = 1048576;

// The start-up record's rules: the identity texts within 1 MiB, the
// required texts present.
bool InitParamValid(const TAG_QJ_DOWNLOAD_LIB_INIT_PARAM* p) {
  if (p == nullptr) return false;
  if (p->nAppKeyLen > kMaxIdentityTextLen || p->nAppNameLen > kMaxIdentityTextLen ||
      p->nAppVersionLen > kMaxIdentityTextLen) {
    return false;
  }
  return !ApiTextEmpty(p->szAppKey, p->nAppKeyLen) && !ApiTextEmpty(p->szAppName, p->nAppNameLen) &&
         !ApiTextEmpty(p->szPeerId, p->nPeerIdLen) &&
         !ApiTextEmpty(p->szStatSavePath, p->nStatSavePathLen) &&
         !ApiTextEmpty(p->szStatCfgSavePath, p->nStatCfgSavePathLen) &&
         !ApiTextEmpty(p->szLogSavePath, p->nLogSavePathLen);
}

}  // namespace

std::recursive_mutex& QJApiMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

DownloadLib& DownloadLib::Instance() {
  static DownloadLib lib;
  return lib;
}

int32_t DownloadLib::Init(const TAG_QJ_DOWNLOAD_LIB_INIT_PARAM* p) {
  if (!InitParamValid(p)) {
    SLOG_WARN(g_log, "QJInit: invalid start-up record");
    return QJ_API_PARAM_ERROR;
  }
  if (m_refs > 0) {
    ++m_refs;
    return QJ_API_SUCCESS;
  }

  GlobalInfo* info = SingletonEx<GlobalInfo>::CreateInstance();
  PermissionCtrl* permission = SingletonEx<PermissionCtrl>::CreateInstance();
  if (info == nullptr || permission == nullptr) {
    if (info != nullptr) SingletonEx<GlobalInfo>::DestroyInstance();
    if (permission != nullptr) SingletonEx<PermissionCtrl>::DestroyInstance();
    return QJ_ERR_NO_MEMORY;
  }
  permission->SetPermissionLevel(p->nPermissionLevel);
  info->SetSystemInfo(p->szAppKey, p->nAppKeyLen, p->szAppName, p->nAppNameLen, p->szAppVersion,
                      p->nAppVersionLen, p->szPeerId, p->nPeerIdLen, p->szGuid, p->nGuidLen,
                      p->szStatSavePath, p->nStatSavePathLen, p->szStatCfgSavePath,
                      p->nStatCfgSavePathLen, p->szLogSavePath, p->nLogSavePathLen, p->nNetType,
                      !permission->ActiveNetworkOnInit());
  m_appInfo = AppInfo{ApiText(p->szPeerId, p->nPeerIdLen),
                      ApiText(p->szAppKey, p->nAppKeyLen),
                      ApiText(p->szAppName, p->nAppNameLen),
                      ApiText(p->szAppVersion, p->nAppVersionLen),
                      ApiText(p->szGuid, p->nGuidLen),
                      ApiText(p->szStatSavePath, p->nStatSavePathLen),
                      ApiText(p->szStatCfgSavePath, p->nStatCfgSavePathLen),
                      ApiText(p->szLogSavePath, p->nLogSavePathLen),
                      ApiText(p->szReserved, p->nReservedLen)};

  qj_thread_manager_init();
  m_thread = SingletonEx<DownloadMainThread>::CreateInstance();
  int32_t ret = m_thread != nullptr ? m_thread->Start() : QJ_ERR_NO_MEMORY;
  if (ret != 0) {
    SLOG_ERROR(g_log, "QJInit: engine start-up failed: %d", ret);
    if (m_thread != nullptr) SingletonEx<DownloadMainThread>::DestroyInstance();
    m_thread = nullptr;
    qj_thread_manager_uninit();
    SingletonEx<PermissionCtrl>::DestroyInstance();
    SingletonEx<GlobalInfo>::DestroyInstance();
    return ret;
  }
  m_refs = 1;
  SLOG_INFO(g_log, "QJInit: engine started");
  return QJ_API_SUCCESS;
}

int32_t DownloadLib::UnInit() {
  if (m_refs == 0) return QJ_API_NOT_INIT;
  if (--m_refs > 0) return QJ_API_SUCCESS;
  m_thread->Stop();
  SingletonEx<DownloadMainThread>::DestroyInstance();
  m_thread = nullptr;
  qj_thread_manager_uninit();
  SingletonEx<PermissionCtrl>::DestroyInstance();
  SingletonEx<GlobalInfo>::DestroyInstance();
  SLOG_INFO(g_log, "QJUnInit: engine stopped");
  return QJ_API_SUCCESS;
}

int32_t DownloadLib::Run(const std::function<int32_t()>& fn) {
  if (m_refs == 0 || m_thread == nullptr) return QJ_API_NOT_INIT;
  auto* command = new qjdownloadlib::FunctionCommand(fn);
  const bool sent = m_thread->Commands().SendCommand(command);
  // A refused command never ran: its preset result is no answer.
  const int32_t ret = sent ? command->GetErrnoCode() : QJ_API_NOT_INIT;
  command->Release();
  return ret;
}

int32_t DownloadLib::Post(qjdownloadlib::Command* command) {
  const bool queued =
      m_refs > 0 && m_thread != nullptr && m_thread->Commands().PostCommand(command);
  command->Release();
  return queued ? QJ_API_SUCCESS : QJ_API_NOT_INIT;
}

int32_t DownloadLib::Send(qjdownloadlib::Command* command) {
  const bool sent = m_refs > 0 && m_thread != nullptr && m_thread->Commands().SendCommand(command);
  const int32_t ret = sent ? command->GetErrnoCode() : QJ_API_NOT_INIT;
  command->Release();
  return ret;
}

int32_t DownloadLib::NotifyPlayOpenState(bool open, int32_t playType) {
  std::lock_guard<std::recursive_mutex> lock(QJApiMutex());
  return Run([open, playType] {
    if (GlobalInfo* info = SingletonEx<GlobalInfo>::GetInstance())
      info->SetPlayOpenState(open, playType);
    return QJ_API_SUCCESS;
  });
}

int32_t DownloadLib::SetCAFilePath(const char* file, const char* path) {
  std::lock_guard<std::recursive_mutex> lock(QJApiMutex());
  const bool hasFile = file != nullptr, hasPath = path != nullptr;
  const std::string f = hasFile ? file : "", p = hasPath ? path : "";
  return Run([&] {
    set_net_ssl_ca_file_path(hasFile ? f.c_str() : nullptr, hasPath ? p.c_str() : nullptr);
    return QJ_API_SUCCESS;
  });
}

int32_t DownloadLib::EnterUltimateSpeed(uint32_t mode) {
  std::lock_guard<std::recursive_mutex> lock(QJApiMutex());
  // Posted: the caller does not wait for the pool to change.
  return Post(new qjdownloadlib::FunctionCommand([mode] {
    if (GlobalInfo* info = SingletonEx<GlobalInfo>::GetInstance())
      info->SetEnterUltimateSpeed(mode);
    Task::ReloadBufferSetting();
    return QJ_API_SUCCESS;
  }));
}

int32_t DownloadLib::SetSubTaskConcurrency(uint64_t taskId, int32_t concurrency) {
  std::lock_guard<std::recursive_mutex> lock(QJApiMutex());
  return RunOnTaskManager(
      [&](TaskManager& m) { return m.SetSubTaskConcurrency(taskId, concurrency); });
}

int32_t DownloadLib::SetTaskOriginResNeedVerifyPeer(uint64_t taskId, void* context) {
  std::lock_guard<std::recursive_mutex> lock(QJApiMutex());
  return RunOnTaskManager(
      [&](TaskManager& m) { return m.SetTaskOriginResNeedVerifyPeer(taskId, context); });
}

int32_t DownloadLib::GetGlobalDownloadSpeed(int64_t* speed) {
  if (speed == nullptr) return QJ_API_PARAM_ERROR;
  std::lock_guard<std::recursive_mutex> lock(QJApiMutex());
  return Run([speed] {
    GlobalStatInfo* stat = SingletonEx<GlobalStatInfo>::GetInstance();
    *speed = stat != nullptr ? static_cast<int64_t>(stat->GetAllTaskDownloadSpeedLastSeconds()) : 0;
    return QJ_API_SUCCESS;
  });
}

int32_t DownloadLib::PostOnTaskManager(std::function<void(TaskManager&)> fn) {
  DownloadMainThread* thread = m_thread;
  return Post(new qjdownloadlib::FunctionCommand([thread, fn = std::move(fn)] {
    if (TaskManager* manager = thread->GetTaskManager()) fn(*manager);
    return QJ_API_SUCCESS;
  }));
}

int32_t DownloadLib::RunOnTaskManager(const std::function<int32_t(TaskManager&)>& fn) {
  DownloadMainThread* thread = m_thread;
  return Run([thread, &fn] {
    TaskManager* manager = thread->GetTaskManager();
    return manager != nullptr ? fn(*manager) : QJ_API_NOT_INIT;
  });
}
