#include "task_manager/task_manager.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include <sys/stat.h>

#include "data_pipe/http_log_text.h"
#include "download_play/hls_file_handler.h"
#include "query/index_query_protocols.h"
#include "task_manager/cdn_task.h"
#include "task_manager/task.h"
#include "upload/dcdn_accounts_manager.h"
#include "task_manager/heap_return.h"
#include "task_manager/hls_task.h"
#include "task_manager/api_text.h"
#include "utility/global_info.h"
#include "utility/pal_time.h"
#include "utility/qj_errno.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"

namespace {

SLogId g_log("task_manager");

std::string Bytes(const uint8_t* bytes, uint32_t length) {
  return bytes != nullptr && length != 0 ? std::string(reinterpret_cast<const char*>(bytes), length)
                                         : std::string();
}

TaskCreateParam FromTaskParam(const TAG_TASK_PARAM& p) {
  TaskCreateParam out;
  out.createMode = p.nCreateMode;
  out.seqId = p.nSeqId;
  out.url = ApiText(p.szUrl, p.nUrlLen);
  out.refUrl = ApiText(p.szRefUrl, p.nRefUrlLen);
  out.cookie = ApiText(p.szCookie, p.nCookieLen);
  out.user = ApiText(p.szUser, p.nUserLen);
  out.password = ApiText(p.szPass, p.nPassLen);
  out.filePath = ApiText(p.szFilePath, p.nFilePathLen);
  out.fileName = ApiText(p.szFileName, p.nFileNameLen);
  return out;
}

// The answer for a task that is no longer idle.
int32_t NotIdleCode(int32_t status) {
  switch (status) {
    case QJ_TASK_RUNNING:
      return QJ_API_TASK_RUNNING;
    case QJ_TASK_STOPPED:
      return QJ_API_TASK_STOPPED;
    default:
      return QJ_API_TASK_FINISHED;
  }
}

}  // namespace

TaskManager::~TaskManager() {
  while (!m_tasks.empty()) ReleaseTask(m_tasks.begin()->first);
}

int32_t TaskManager::CreateTask(TaskKind kind, const TaskCreateParam& param, uint64_t* taskId,
                                const std::function<void(Task*)>& prepare) {
  if (taskId == nullptr) return QJ_API_PARAM_ERROR;
  // A NUL inside a name's length would cut it where it becomes a file.
  if (param.filePath.find('\0') != std::string::npos ||
      param.fileName.find('\0') != std::string::npos) {
    SLOG_WARN(g_log, "file path or name holds a NUL");
    return QJ_API_PARAM_ERROR;
  }
  if (IsReachedMaxTaskNum()) {
    SLOG_WARN(g_log, "too many tasks: %u", GetTaskCount());
    return QJ_API_TOO_MUCH_TASK;
  }
  if (m_factory == nullptr || !m_factory->Supports(kind)) return QJ_API_NOT_SUPPORT;
  const uint64_t id = GetNewTaskId();
  Task* task = m_factory->CreateTask(kind, id, param);
  if (task == nullptr) return QJ_ERR_NO_MEMORY;
  task->SetTaskManager(this);
  if (prepare) prepare(task);
  return AdoptTask(id, task, param.url, taskId);
}

int32_t TaskManager::AdoptTask(uint64_t id, Task* task, const std::string& url, uint64_t* taskId) {
  task->SetTaskManager(this);
  // The engine's own kinds answer 0, as their managers do.
  const int32_t ret = task->InitManager();
  if (ret != QJ_API_SUCCESS && ret != 0) {
    SLOG_WARN(g_log, "task init failed id=%llu ret=%d", static_cast<unsigned long long>(id), ret);
    delete task;
    return ret;
  }
  m_tasks.emplace(id, task);
  SLOG_INFO(g_log, "create task id=%llu type=%d url=%s", static_cast<unsigned long long>(id),
            task->GetTaskType(), UrlForLog(url).c_str());
  *taskId = id;
  if (m_listener != nullptr) m_listener->OnCreateTask(this, task);
  return QJ_API_SUCCESS;
}

int32_t TaskManager::CreateHLSTask(const TAG_TASK_PARAM_HLS* param, uint64_t* taskId) {
  if (param == nullptr || taskId == nullptr) return QJ_API_PARAM_ERROR;
  const std::string url = ApiText(param->szUrl, param->nUrlLen);
  if (url.empty()) return QJ_API_PARAM_ERROR;
  if (!HLSTask::IsUriSchemaSupport(url)) {
    SLOG_WARN(g_log, "hls schema not support, url: %s", UrlForLog(url).c_str());
    return QJ_API_NOT_SUPPORT;
  }
  if (IsReachedMaxTaskNum()) return QJ_API_TOO_MUCH_TASK;
  std::string dir = ApiText(param->szFilePath, param->nFilePathLen);
  if (!dir.empty() && dir.back() != '/') dir += '/';
  dir += ApiText(param->szFileName, param->nFileNameLen);
  if (dir.empty() || dir.find('\0') != std::string::npos) return QJ_API_PARAM_ERROR;
  if (dir.back() != '/') dir += '/';
  // The folders above are the host's; the task's own folder, which will
  // hold its keys, is made for its user alone.
  std::error_code ec;
  const std::string own = dir.substr(0, dir.find_last_not_of('/') + 1);
  const size_t parent = own.rfind('/');
  if (parent != std::string::npos && parent > 0)
    std::filesystem::create_directories(own.substr(0, parent), ec);
  (void)::mkdir(own.c_str(), kHlsFolderMode);
  if (!std::filesystem::is_directory(dir, ec)) return QJ_API_PARAM_ERROR;
  const uint64_t id = GetNewTaskId();
  auto* task = new HLSTask(id, url, dir, param->nBandwidth, param->nMaxConcurrent);
  task->SetProtocolFactory(IndexQueryProtocolFactory::Engine());
  task->SetCreateMode(param->nCreateMode);
  task->SetSeqId(param->nSeqId);
  task->SetRequest(HLSRequestInfo{ApiText(param->szCookie, param->nCookieLen),
                                  ApiText(param->szRefUrl, param->nRefUrlLen), std::string(),
                                  ApiText(param->szUser, param->nUserLen),
                                  ApiText(param->szPass, param->nPassLen)});
  task->SetBufferLimits(param->nBufferSize, param->nBufferDuration);
  return AdoptTask(id, task, url, taskId);
}

int32_t TaskManager::CreateP2spTask(const TAG_TASK_PARAM* param, uint64_t* taskId) {
  if (param == nullptr || taskId == nullptr) return QJ_API_PARAM_ERROR;
  return CreateTask(TaskKind::kP2sp, FromTaskParam(*param), taskId, nullptr);
}

int32_t TaskManager::CreateVodTask(const TAG_TASK_PARAM* param, int32_t playerMode,
                                   uint64_t* taskId) {
  if (param == nullptr || taskId == nullptr) return QJ_API_PARAM_ERROR;
  TaskCreateParam p = FromTaskParam(*param);
  p.playerMode = playerMode;
  return CreateTask(TaskKind::kVod, p, taskId, nullptr);
}

TaskKind TaskManager::CidRouteKind(const TAG_TASK_PARAM_CID& p) {
  const bool noCid = p.pCid == nullptr || p.nCidLen == 0;
  const bool noBcid = p.pBcid == nullptr || p.nBcidLen == 0;
  const bool gcid20 = p.pGcid != nullptr && p.nGcidLen == 20;
  return noCid && noBcid && gcid20 && p.nFileSize != 0 ? TaskKind::kSinglePeer : TaskKind::kCid;
}

int32_t TaskManager::CreateCIDTask(const TAG_TASK_PARAM_CID* param, uint64_t* taskId) {
  if (param == nullptr || taskId == nullptr) return QJ_API_PARAM_ERROR;
  TaskCreateParam p;
  p.createMode = param->nCreateMode;
  p.seqId = param->nSeqId;
  p.filePath = ApiText(param->szFilePath, param->nFilePathLen);
  p.fileName = ApiText(param->szFileName, param->nFileNameLen);
  const std::string cid = Bytes(param->pCid, param->nCidLen);
  const std::string gcid = Bytes(param->pGcid, param->nGcidLen);
  const std::string bcid = Bytes(param->pBcid, param->nBcidLen);
  const uint64_t size = param->nFileSize;
  return CreateTask(CidRouteKind(*param), p, taskId,
                    [&](Task* task) { task->SetIndexDirect(cid, gcid, bcid, true, size, 0); });
}

int32_t TaskManager::SetSubTaskConcurrency(uint64_t id, int32_t concurrency) {
  Task* task = GetTaskById(id);
  if (task == nullptr) return QJ_API_UNKNOWN_TASK;
  auto* hls = dynamic_cast<HLSTask*>(task);
  if (hls == nullptr) return 9121;
  if (concurrency < 1) return 9112;
  hls->SetConcurrency(static_cast<uint32_t>(concurrency));
  return 9000;
}

int32_t TaskManager::SetTaskOriginResNeedVerifyPeer(uint64_t id, void* context) {
  Task* task = GetTaskById(id);
  if (task == nullptr) return QJ_API_UNKNOWN_TASK;
  auto* p2sp = dynamic_cast<P2spTask*>(task);
  if (p2sp == nullptr) return 9121;
  p2sp->SetOriginResNeedVerifyPeer(context);
  return 9000;
}

int32_t TaskManager::SetCandidateResSpeed(uint64_t id, int32_t speed) {
  auto* task = dynamic_cast<CDNTask*>(GetTaskById(id));
  return task != nullptr ? task->SetCandidateResSpeed(speed) : QJ_API_UNKNOWN_TASK;
}

Task* TaskManager::GetTaskById(uint64_t id) const {
  auto it = m_tasks.find(id);
  return it != m_tasks.end() ? it->second : nullptr;
}

Task* TaskManager::GetTaskByGcid(const std::string& gcid) const {
  for (const auto& entry : m_tasks) {
    std::string own;
    if (entry.second->GetGcid(own) == QJ_API_SUCCESS && own == gcid) return entry.second;
  }
  return nullptr;
}

uint32_t TaskManager::GetDownloadTaskCount() const {
  return static_cast<uint32_t>(std::count_if(
      m_tasks.begin(), m_tasks.end(), [](const auto& e) { return e.second->GetTaskType() != 14; }));
}

uint32_t TaskManager::GetVodFetchTaskCount() const {
  return static_cast<uint32_t>(std::count_if(m_tasks.begin(), m_tasks.end(), [](const auto& e) {
    return e.second->GetTaskType() == 14 && e.second->IsVodFetch();
  }));
}

uint32_t TaskManager::GetTotalTaskCount() {
  uint32_t total = 0;
  for (const auto& entry : m_tasks) {
    total += entry.second->GetTaskType() == 16 ? entry.second->GetWorkingTaskCount() : 1;
  }
  return total;
}

int32_t TaskManager::StartTask(uint64_t id) {
  Task* task = GetTaskById(id);
  if (task == nullptr && AdaptiveTaskOfBatch(id) != nullptr) return StartBatch(id);
  if (task == nullptr) return QJ_API_UNKNOWN_TASK;
  const int32_t status = task->GetTaskStatus();
  if (status != QJ_TASK_IDLE) return NotIdleCode(status);
  // A starting task is a moment to hand the DCDN hub the bytes it has not
  // taken yet.
  if (DcdnAccountsManager::Shared().IsInited()) DcdnAccountsManager::Shared().Report();
  // A P2SP task's own listener hands it the play server's readers of its file.
  return task->StartTask();
}

// A finished task is stopped too: its stop ends its statistics record (the
// task's report goes out and the record is freed), renames a finished file
// to its expected name and gives up what the task kept after its end.
bool TaskManager::NeedsStop(const Task& task) {
  const int32_t status = task.GetTaskStatus();
  return status == QJ_TASK_RUNNING || status == QJ_TASK_SUCCESS || status == QJ_TASK_FAILED;
}

int32_t TaskManager::StopTask(uint64_t id, uint32_t reason) {
  Task* task = GetTaskById(id);
  if (task == nullptr && AdaptiveTaskOfBatch(id) != nullptr) return StopBatch(id);
  if (task == nullptr) return QJ_API_UNKNOWN_TASK;
  if (!NeedsStop(*task)) return QJ_API_SUCCESS;
  return task->StopTask(reason);
}

int32_t TaskManager::ReleaseTask(uint64_t id) {
  auto it = m_tasks.find(id);
  if (it == m_tasks.end() && AdaptiveTaskOfBatch(id) != nullptr) return ReleaseBatch(id);
  if (it == m_tasks.end()) return QJ_API_UNKNOWN_TASK;
  Task* task = it->second;
  if (NeedsStop(*task)) task->StopTask(0);
  m_tasks.erase(it);
  DestroyTask(task);
  uint32_t running = 0;
  for (const auto& entry : m_tasks)
    if (entry.second->GetTaskStatus() == QJ_TASK_RUNNING) ++running;
  if (m_heapReturn.Due(static_cast<uint32_t>(m_tasks.size()), running, pal_current_tick_ms()))
    HeapReturn::ReturnFree();
  return QJ_API_SUCCESS;
}

void TaskManager::DestroyTask(Task* task) {
  if (VodPlayServer* server = VodPlayServer::Instance()) server->NoticeTaskRelease(task);
  ForgetAdaptiveBatches(task);
  task->UnInitManager();
  // The listener hears of the release with the task still whole and the
  // list already without it, so that the count it reads is the new one.
  if (m_listener != nullptr) m_listener->OnReleaseTask(this, task);
  delete task;
}

int32_t TaskManager::GetTaskInfo(uint64_t id, TAG_QJ_TASK_INFO_EX* info) {
  if (info == nullptr) return QJ_API_PARAM_ERROR;
  Task* task = GetTaskById(id);
  if (task == nullptr && AdaptiveTaskOfBatch(id) != nullptr) return GetBatchInfo(id, info);
  return task != nullptr ? task->GetTaskInfo(info) : QJ_API_UNKNOWN_TASK;
}

int32_t TaskManager::GetTaskInfoEx(uint64_t id, TAG_QJ_TASK_INFO_EEX* info) {
  if (info == nullptr) return QJ_API_PARAM_ERROR;
  Task* task = GetTaskById(id);
  return task != nullptr ? task->GetTaskInfoEx(info) : QJ_API_UNKNOWN_TASK;
}

int32_t TaskManager::GetUrlQuickInfo(uint64_t id, TAG_URL_QUICK_INFO* info) {
  if (info == nullptr) return QJ_API_PARAM_ERROR;
  Task* task = GetTaskById(id);
  if (task == nullptr) return QJ_API_UNKNOWN_TASK;
  std::string name, type;
  long long size = -1;
  const int32_t state = task->GetUrlQuickInfo(name, type, size);
  std::memset(info, 0, sizeof(*info));
  info->nState = state;
  const size_t n = std::min(name.size(), sizeof(info->szFileName) - 1);
  std::memcpy(info->szFileName, name.data(), n);
  const size_t t = std::min(type.size(), sizeof(info->szContentType) - 1);
  std::memcpy(info->szContentType, type.data(), t);
  info->nFileSize = static_cast<uint64_t>(size);
  return QJ_API_SUCCESS;
}

int32_t TaskManager::SetTaskAllowUseResource(uint64_t id, int32_t mask) {
  Task* task = GetTaskById(id);
  if (task == nullptr) return QJ_API_UNKNOWN_TASK;
  const int32_t status = task->GetTaskStatus();
  if (status != QJ_TASK_IDLE) return NotIdleCode(status);
  return task->SetAllowUseResource(mask);
}

int32_t TaskManager::SetFileName(uint64_t id, const char* fullPath, uint32_t length) {
  if (fullPath == nullptr || length == 0 || std::strlen(fullPath) != length) {
    return QJ_API_PARAM_ERROR;
  }
  Task* task = GetTaskById(id);
  return task != nullptr ? task->SetFileNameLater(fullPath, length) : QJ_API_UNKNOWN_TASK;
}

int32_t TaskManager::SetTaskSpeedLimit(uint64_t id, long long limit) {
  Task* task = GetTaskById(id);
  return task != nullptr ? task->SetTaskSpeedLimit(limit) : QJ_API_UNKNOWN_TASK;
}

void TaskManager::SetMaxDownloadPipe(int32_t limit) {
  GlobalInfo* info = SingletonEx<GlobalInfo>::GetInstance();
  if (info == nullptr) return;
  info->max_download_pipe = limit < 0 ? -1 : limit;
  SLOG_INFO(g_log, "max download pipe=%d", info->max_download_pipe);
}

int32_t TaskManager::AddServerResource(uint64_t id, int32_t fileIndex, const std::string& url,
                                       const std::string& refUrl, const std::string& cookie,
                                       uint32_t appType, int32_t strategy, int32_t comeFrom) {
  Task* task = GetTaskById(id);
  if (task == nullptr) return QJ_API_UNKNOWN_TASK;
  SLOG_INFO(g_log, "add server resource id=%llu url=%s", static_cast<unsigned long long>(id),
            UrlForLog(url).c_str());
  return task->AddServerResource(url, refUrl, cookie, appType, strategy, comeFrom, fileIndex);
}

int32_t TaskManager::SetHttpHeaderProperty(uint64_t id, KeyValue<std::string, std::string>& pair) {
  Task* task = GetTaskById(id);
  if (task == nullptr) task = AdaptiveTaskOfBatch(id);
  if (task == nullptr) return QJ_API_UNKNOWN_TASK;
  switch (task->GetTaskType()) {
    case 1:
    case 14:
    case 16:
    case 18:
    case 20:
      return task->SetHttpHeaderProperty(pair);
    default:
      return QJ_API_UNKNOWN_TASK;
  }
}

void TaskManager::NotifyTaskStatus(uint64_t id, int32_t subIndex, int32_t event) {
  SLOG_INFO(g_log, "task status id=%llu event=%d", static_cast<unsigned long long>(id), event);
  // The task is ended in the middle of its turn (its stop and final name
  // follow this call): the listener that reads it hears of it afterwards.
  if (m_statusInfoCallback != nullptr && m_listener != nullptr &&
      m_listener->PostToManager(
          [id, subIndex, event](TaskManager& m) { m.CallStatusCallback(id, subIndex, event); })) {
    return;
  }
  CallStatusCallback(id, subIndex, event);
}

void TaskManager::CallStatusCallback(uint64_t id, int32_t subIndex, int32_t event) {
  if (m_statusInfoCallback == nullptr) {
    if (m_statusCallback != nullptr) m_statusCallback(id, subIndex, event, nullptr);
    return;
  }
  struct Reader {
    TaskManager* manager;
    uint64_t id;
  } reader{this, id};
  m_statusInfoCallback(
      id, subIndex, event,
      [](void* self, TAG_QJ_TASK_INFO_EX* info, TAG_QJ_TASK_INFO_EEX* ex,
         int32_t* exCode) -> int32_t {
        if (info == nullptr || ex == nullptr || exCode == nullptr) return QJ_API_PARAM_ERROR;
        const Reader* r = static_cast<const Reader*>(self);
        const int32_t rc = r->manager->GetTaskInfo(r->id, info);
        *exCode = r->manager->GetTaskInfoEx(r->id, ex);
        return rc;
      },
      &reader);
}

Task* TaskManager::GetTaskFromFileName(const std::string& name) {
  if (name.empty()) return nullptr;
  for (const auto& entry : m_tasks) {
    if (entry.second->GetFileFullPath() == name) return entry.second;
  }
  // A play request's file belongs to the DOP task's sub-task.
  return GetDopSubTaskFromFileName(name);
}

Task* TaskManager::GetTaskFetchingFile(const std::string& name) {
  if (name.empty()) return nullptr;
  for (const auto& entry : m_tasks) {
    if (entry.second->WillFetchPlayFile(name)) return entry.second;
  }
  return nullptr;
}

int32_t TaskManager::GetLocalUrl(const std::string& path, std::string& url) {
  VodPlayServer* server = VodPlayServer::Instance();
  url = server != nullptr ? server->GetLocalUrl(path) : std::string();
  return url.empty() ? QJ_API_PARAM_ERROR : QJ_API_SUCCESS;
}

int32_t TaskManager::GetLocalUrlById(uint64_t id, std::string& url) {
  Task* task = GetTaskById(id);
  if (task == nullptr) return QJ_API_UNKNOWN_TASK;
  return GetLocalUrl(task->GetFileFullPath(), url);
}

int32_t TaskManager::SynPlay(uint64_t id, const std::function<int32_t(VodPlayServer&)>& fn) {
  if (GetTaskById(id) == nullptr) return QJ_API_UNKNOWN_TASK;
  VodPlayServer* server = VodPlayServer::Instance();
  return server != nullptr ? fn(*server) : QJ_API_NOT_INIT;
}
