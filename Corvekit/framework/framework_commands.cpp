#include "Corvekit/framework/framework_commands.h"

#include <mutex>
#include <new>
#include <string>

#include "Corvekit/framework/framework_http_proxy.h"
#include "Corvekit/framework/framework_upload_service.h"
#include "Corvekit/framework/small_file_api.h"
#include "data_pipe/http_log_text.h"
#include "task_manager/download_lib.h"
#include "task_manager/download_main_thread.h"
#include "task_manager/task_manager.h"
#include "utility/err_names.h"
#include "utility/global_info.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"

namespace qjdownloadlib {

int SetMacCommand::Init(const char* text, unsigned length) {
  m_length = length;
  m_text = new (std::nothrow) char[static_cast<size_t>(length) + 1]();
  if (m_text == nullptr) return -1;
  for (unsigned i = 0; i < length && text[i] != '\0'; ++i) m_text[i] = text[i];
  return 0;
}

void SetMacCommand::Execute() {
  if (GlobalInfo* info = SingletonEx<GlobalInfo>::GetInstance()) info->SetMac(m_text, m_length);
}

void SetImeiCommand::Execute() {
  if (GlobalInfo* info = SingletonEx<GlobalInfo>::GetInstance()) info->SetImei(m_text, m_length);
}

void GetPremiumResInfoCommand::Execute() {
  DownloadMainThread* thread = SingletonEx<DownloadMainThread>::GetInstance();
  TaskManager* manager = thread != nullptr ? thread->GetTaskManager() : nullptr;
  m_errno = manager != nullptr ? corvekit::GetPremiumResInfo(*manager, m_taskId, m_index, m_info)
                               : QJ_API_NOT_INIT;
}

}  // namespace qjdownloadlib

namespace corvekit {
namespace {

SLogId g_log("qj_api");

template <typename C>
int32_t PostIdentity(const char* text, unsigned length) {
  DownloadLib& lib = DownloadLib::Instance();
  if (!lib.IsInit()) return QJ_API_NOT_INIT;
  auto* command = new C();
  if (command->Init(text, length) != 0) {
    command->Release();
    return QJ_API_PARAM_ERROR;
  }
  return lib.Post(command);
}

// At most `length` bytes of a text that need not end in NUL, for a log line.
std::string Bounded(const char* text, uint32_t length) {
  if (text == nullptr) return std::string();
  size_t n = 0;
  while (n < length && text[n] != '\0') ++n;
  return std::string(text, n);
}

}  // namespace

int32_t FacadeSetMac(const char* text, unsigned length) {
  return PostIdentity<qjdownloadlib::SetMacCommand>(text, length);
}

int32_t FacadeSetImei(const char* text, unsigned length) {
  return PostIdentity<qjdownloadlib::SetImeiCommand>(text, length);
}

int32_t FacadeGetPremiumResInfo(unsigned long long taskId, int index,
                                TAG_QJ_PREMIUM_RES_INFO* info) {
  DownloadLib& lib = DownloadLib::Instance();
  if (!lib.IsInit()) return QJ_API_NOT_INIT;
  return lib.Send(new qjdownloadlib::GetPremiumResInfoCommand(taskId, index, info));
}

int32_t FacadeCreateSFTask(TAG_TASK_PARAM_SF* param, unsigned long long* taskId,
                           uint32_t* reportId) {
  DownloadLib& lib = DownloadLib::Instance();
  if (!lib.IsInit()) return QJ_API_NOT_INIT;
  return lib.RunOnTaskManager([&](TaskManager& m) {
    uint64_t id = 0;
    const int32_t ret = CreateSFTask(m, param, &id, reportId);
    *taskId = id;
    return ret;
  });
}

int32_t FacadeGetSubFileStatus(unsigned long long taskId, TAG_SF_TASK_STATUS* status,
                               unsigned count) {
  DownloadLib& lib = DownloadLib::Instance();
  if (!lib.IsInit()) return QJ_API_NOT_INIT;
  return lib.RunOnTaskManager(
      [&](TaskManager& m) { return GetSubFileStatus(m, taskId, status, count); });
}

int32_t FacadeSetHttpProxy(unsigned long long taskId, unsigned short port, const char* address,
                           unsigned length) {
  DownloadLib& lib = DownloadLib::Instance();
  if (!lib.IsInit()) return QJ_API_NOT_INIT;
  const std::string text(address, length);
  return lib.RunOnTaskManager([&](TaskManager& m) { return SetHttpProxy(m, taskId, port, text); });
}

int32_t FacadeGetLocalUrlById(unsigned long long taskId, int fileIndex, char* buffer, int size) {
  (void)fileIndex;
  DownloadLib& lib = DownloadLib::Instance();
  if (!lib.IsInit()) return QJ_API_NOT_INIT;
  return lib.RunOnTaskManager([&](TaskManager& m) {
    std::string url;
    const int32_t ret = m.GetLocalUrlById(taskId, url);
    return ret != QJ_API_SUCCESS ? ret : CopyLocalUrl(url, buffer, size);
  });
}

int32_t FacadeSetPipeLimit(int uploadLimit, int downloadLimit) {
  DownloadLib& lib = DownloadLib::Instance();
  if (!lib.IsInit()) return QJ_API_NOT_INIT;
  return lib.RunOnTaskManager([&](TaskManager& m) {
    DownloadMainThread* main = SingletonEx<DownloadMainThread>::GetInstance();
    auto* service =
        main != nullptr ? dynamic_cast<FrameworkUploadService*>(main->GetUploadService()) : nullptr;
    if (service != nullptr) service->Module().SetMaxUploadPipeNum(uploadLimit);
    m.SetMaxDownloadPipe(downloadLimit);
    return QJ_API_SUCCESS;
  });
}

}  // namespace corvekit

using corvekit::Bounded;

extern "C" {

int32_t QJCreateSFTask(PTaskParamSF param, uint64_t* task_id) {
  if (task_id == nullptr) return QJ_API_PARAM_ERROR;
  unsigned long long id = 0;
  uint32_t reportId = 0;
  int32_t ret;
  {
    std::lock_guard<std::recursive_mutex> lock(QJApiMutex());
    ret = corvekit::FacadeCreateSFTask(param, &id, &reportId);
  }
  *task_id = id;
  const std::string name = eng_errCodeString(ret);
  const uint32_t mode = param != nullptr ? param->nCreateMode : 0;
  const uint32_t seq = param != nullptr ? param->nSeqId : 0;
  const uint32_t conc = param != nullptr ? param->nMaxConcurrent : 0;
  SLOG_INFO(
      corvekit::g_log,
      "]X=QJCreateSFTask,ReportId=%u,TaskId=%llu,ret=%s,create_mode=%u,seq_id=%u,max_concurent=%u",
      reportId, id, name.c_str(), mode, seq, conc);
  // The cookie and the password stay out of the log; the referrer loses its
  // user information and query.
  const std::string ref =
      param != nullptr ? UrlForLog(Bounded(param->szRefUrl, param->nRefUrlLen)) : "";
  const std::string user = param != nullptr ? Bounded(param->szUser, param->nUserLen) : "";
  const std::string path = param != nullptr ? Bounded(param->szFilePath, param->nFilePathLen) : "";
  SLOG_INFO(corvekit::g_log,
            "QJCreateSFTask taskid: %llu, ret: %s, create_mode: %u, seq_id: %u, max_concurent: %u, "
            "refurl: %s, user: %s, file path: %s",
            id, name.c_str(), mode, seq, conc, ref.c_str(), user.c_str(), path.c_str());
  return ret;
}

int32_t QJGetSubFileStatus(uint64_t task_id, TAG_SF_TASK_STATUS* status, uint32_t count) {
  SLOG_INFO(corvekit::g_log, "QJGetSubFileStatus nTaskId:%llu,fileCount:%u",
            static_cast<unsigned long long>(task_id), count);
  std::lock_guard<std::recursive_mutex> lock(QJApiMutex());
  return corvekit::FacadeGetSubFileStatus(task_id, status, count);
}

int32_t QJSetMac(const char* mac, uint32_t length) {
  if (mac == nullptr || length == 0) return QJ_API_PARAM_ERROR;
  // The text need not end in NUL: only its own bytes are logged.
  const std::string shown = Bounded(mac, length);
  SLOG_INFO(corvekit::g_log, "MAC=%s", shown.c_str());
  std::lock_guard<std::recursive_mutex> lock(QJApiMutex());
  return corvekit::FacadeSetMac(mac, length);
}

int32_t QJSetImei(const char* imei, uint32_t length) {
  if (imei == nullptr || length == 0) return QJ_API_PARAM_ERROR;
  const std::string shown = Bounded(imei, length);
  SLOG_INFO(corvekit::g_log, "IMEI=%s", shown.c_str());
  std::lock_guard<std::recursive_mutex> lock(QJApiMutex());
  return corvekit::FacadeSetImei(imei, length);
}

int32_t QJSetHttpProxy(uint64_t task_id, uint16_t port, const char* address, uint32_t length) {
  if (address == nullptr || length == 0 || port == 0) return QJ_API_PARAM_ERROR;
  // Bounded by its length, and without the proxy's login.
  const std::string shown = corvekit::ProxyHostForLog(address, length);
  SLOG_INFO(corvekit::g_log, "nTaskId:%lld, nProxyPort:%d, pstrProxyAddress:%s",
            static_cast<long long>(task_id), static_cast<int>(port), shown.c_str());
  std::lock_guard<std::recursive_mutex> lock(QJApiMutex());
  return corvekit::FacadeSetHttpProxy(task_id, port, address, length);
}

int32_t QJGetLocalUrlById(uint64_t task_id, int32_t file_index, char* buffer, int32_t size) {
  std::lock_guard<std::recursive_mutex> lock(QJApiMutex());
  return corvekit::FacadeGetLocalUrlById(task_id, file_index, buffer, size);
}

}  // extern "C"

namespace corvekit {
namespace {

int32_t PremiumResInfoAnswer(uint64_t taskId, int32_t index, TAG_QJ_PREMIUM_RES_INFO* info) {
  return FacadeGetPremiumResInfo(taskId, index, info);
}

}  // namespace

void InstallFrameworkApi() { QJSetPremiumResInfoHandler(&PremiumResInfoAnswer); }

}  // namespace corvekit
