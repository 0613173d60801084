// TaskManager: the adaptive route. The host creates and drives adaptive
// downloads by batch ids; the wrapper maps them onto the adaptive tasks,
// which the task manager lists under their own (internal) ids.
#include <algorithm>
#include <cctype>

#include "data_pipe/http_log_text.h"
#include "utility/uri.h"
#include "query/index_query_protocols.h"
#include "task_manager/adaptive_task.h"
#include "task_manager/adaptive_wrapper.h"
#include "task_manager/api_text.h"
#include "task_manager/task_manager.h"
#include "utility/global_info.h"
#include "utility/global_stat_info.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"

namespace {

SLogId g_log("task_manager");

AdaptiveWrapper* Wrapper() { return SingletonEx<AdaptiveWrapper>::GetInstance(); }

std::string WithSeparator(std::string path) {
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

// The host name of an alternative domain, lower-cased; a domain written
// without a scheme is read as http.
std::string DomainHost(const std::string& domain) {
  Uri uri;
  const std::string text = domain.find("://") == std::string::npos ? "http://" + domain : domain;
  if (!Uri::ParseUrl(text, uri)) return std::string();
  std::string host = uri.host();
  std::transform(host.begin(), host.end(), host.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return host;
}

}  // namespace

Task* TaskManager::AdaptiveTaskOfBatch(uint64_t batchId) const {
  AdaptiveWrapper* wrapper = Wrapper();
  return wrapper != nullptr ? wrapper->GetTaskByBatchId(batchId) : nullptr;
}

void TaskManager::ForgetAdaptiveBatches(Task* task) {
  // Another kind may share the task type number (a host library's own
  // task): only an adaptive task has batches.
  if (task->GetTaskType() != AdaptiveTask::kTaskType ||
      dynamic_cast<AdaptiveTask*>(task) == nullptr)
    return;
  if (AdaptiveWrapper* wrapper = Wrapper()) wrapper->RemoveTaskAllBatch(task);
}

int32_t TaskManager::CreateAdaptiveTask(const TAG_TASK_PARAM_ADAPTIVE* param, uint64_t* batchId) {
  if (param == nullptr || batchId == nullptr) return QJ_API_PARAM_ERROR;
  AdaptiveWrapper* wrapper = Wrapper();
  if (wrapper == nullptr) return QJ_API_NOT_INIT;
  if (param->pSubFiles == nullptr || param->nSubFileCount == 0) return QJ_API_PARAM_ERROR;
  for (uint32_t i = 0; i < param->nSubFileCount; ++i) {
    const TAG_ADAPTIVE_SUB_FILE& f = param->pSubFiles[i];
    const std::string url = ApiText(f.szUrl, f.nUrlLen);
    if (!AdaptiveTask::IsUriSchemaSupport(url)) {
      SLOG_WARN(g_log, "schema not support, url: %s", UrlForLog(url).c_str());
      return QJ_API_NOT_SUPPORT;
    }
  }
  std::vector<ParamTask*> list;
  for (uint32_t i = 0; i < param->nSubFileCount; ++i) {
    const TAG_ADAPTIVE_SUB_FILE& f = param->pSubFiles[i];
    list.push_back(new ParamTask{ApiText(f.szUrl, f.nUrlLen), ApiText(f.szFileName, f.nFileNameLen),
                                 WithSeparator(ApiText(f.szFilePath, f.nFilePathLen)),
                                 ApiText(f.szHash, f.nHashLen)});
  }
  std::vector<std::string> domains;
  for (uint32_t i = 0; param->pDomains != nullptr && i < param->nDomainCount; ++i) {
    const std::string host =
        DomainHost(ApiText(param->pDomains[i].szText, param->pDomains[i].nLen));
    if (!host.empty()) domains.push_back(host);
  }
  const std::string cfgPath = WithSeparator(ApiText(param->szCfgPath, param->nCfgPathLen));
  const std::string cfgName = ApiText(param->szCfgName, param->nCfgNameLen);
  const std::string key = cfgPath + cfgName;

  if (AdaptiveTask* task = wrapper->ExistTask(key)) {
    *batchId = GetNewTaskId();
    wrapper->AddTaskBatch(key, list, *batchId, task);
    return QJ_API_SUCCESS;
  }
  if (IsReachedMaxTaskNum()) {
    for (ParamTask* p : list) delete p;
    return QJ_API_TOO_MUCH_TASK;
  }
  auto* task = new AdaptiveTask(GetNewTaskId(), param->nMaxConcurrent);
  task->SetProtocolFactory(IndexQueryProtocolFactory::Engine());
  const uint64_t batch = GetNewTaskId();
  task->SetSeqId(param->nSeqId);
  std::string userAgent;
  if (const GlobalInfo* info = SingletonEx<GlobalInfo>::GetInstance())
    userAgent = info->GetUserAgent();
  task->AddTaskList(list);
  task->SetDomains(domains);
  task->SetRequest(ApiText(param->szUser, param->nUserLen), ApiText(param->szPass, param->nPassLen),
                   ApiText(param->szCookie, param->nCookieLen),
                   ApiText(param->szRefUrl, param->nRefUrlLen), userAgent);
  task->SetPath(cfgPath);
  task->SetFileName(cfgName);
  task->SetCreateMode(param->nCreateMode);
  uint64_t adopted = 0;
  const int32_t ret =
      AdoptTask(task->GetTaskId(), task, AdaptiveTask::CreateUrlFromFileList(list), &adopted);
  if (ret != QJ_API_SUCCESS) return ret;
  if (auto* global = SingletonEx<GlobalStatInfo>::GetInstance()) {
    global->AddTaskType(task->GetTaskId(), STAT_TASK_ADAPTIVE_SUB);
  }
  wrapper->AddTaskBatch(key, list, batch, task);
  *batchId = batch;
  return QJ_API_SUCCESS;
}

int32_t TaskManager::StartBatch(uint64_t batchId) {
  return Wrapper()->StartTaskBatch(AdaptiveTaskOfBatch(batchId), batchId);
}

int32_t TaskManager::StopBatch(uint64_t batchId) {
  return Wrapper()->StopTaskBatch(AdaptiveTaskOfBatch(batchId), batchId);
}

int32_t TaskManager::ReleaseBatch(uint64_t batchId) {
  Task* task = AdaptiveTaskOfBatch(batchId);
  if (!Wrapper()->RemoveTaskBatch(task, batchId)) return QJ_API_SUCCESS;
  // The last batch is gone: the task goes with it.
  return ReleaseTask(task->GetTaskId());
}

int32_t TaskManager::GetBatchInfo(uint64_t batchId, TAG_QJ_TASK_INFO_EX* info) {
  return Wrapper()->GetTaskBatchInfo(AdaptiveTaskOfBatch(batchId), batchId, info);
}

int32_t TaskManager::GetSubTaskStatus(uint64_t batchId, int32_t* out, uint32_t start,
                                      uint32_t count) {
  Task* task = AdaptiveTaskOfBatch(batchId);
  if (task == nullptr) return QJ_API_UNKNOWN_TASK;
  return Wrapper()->GetSubTaskStatus(task, batchId, out, start, count);
}

int32_t TaskManager::GetSubTaskInfo(uint64_t batchId, const uint64_t* positions, uint32_t count,
                                    TAG_QJ_TASK_INFO_EX** out) {
  Task* task = AdaptiveTaskOfBatch(batchId);
  if (task == nullptr) return QJ_API_UNKNOWN_TASK;
  return Wrapper()->GetSubTaskInfo(task, batchId, positions, count, out);
}
