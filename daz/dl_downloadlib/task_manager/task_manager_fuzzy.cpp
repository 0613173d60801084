// TaskManager: the fuzzy route. A URL that may be a file or an HLS stream
// becomes a FuzzyTask of the kind its URL suggests.
#include <string>

#include "data_pipe/http_log_text.h"
#include "task_manager/api_text.h"
#include "task_manager/fuzzy_task.h"
#include "task_manager/task_manager.h"
#include "utility/global_info.h"
#include "utility/global_stat_info.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"

namespace {
SLogId g_log("task_manager");
}  // namespace

int32_t TaskManager::CreateFuzzyTask(const TAG_TASK_PARAM* param, uint64_t* taskId) {
  if (param == nullptr || taskId == nullptr) return QJ_API_PARAM_ERROR;
  const std::string url = ApiText(param->szUrl, param->nUrlLen);
  if (url.empty()) return QJ_API_PARAM_ERROR;
  const int32_t kind = FuzzyTask::GetTaskTypeFromUrl(url);
  if (kind == 0) {
    SLOG_WARN(g_log, "task type not support");
    return QJ_API_NOT_SUPPORT;
  }
  if (IsReachedMaxTaskNum()) return QJ_API_TOO_MUCH_TASK;
  std::string path = ApiText(param->szFilePath, param->nFilePathLen);
  std::string name = ApiText(param->szFileName, param->nFileNameLen);
  // The task's files (and what a switch removes) live under this name: it
  // must stay one entry inside the requested folder.
  if ((kind == 16 || !name.empty()) && !FuzzyTask::IsPlainName(name)) {
    SLOG_WARN(g_log, "fuzzy task file name not usable");
    return QJ_API_PARAM_ERROR;
  }
  if (kind == 16) {
    if (!path.empty() && path.back() != '/') path += '/';
    path += name + "/";
    name = HLS_FILE_NAME;
  }
  const uint64_t fuzzyId = GetNewTaskId();
  FuzzyTask* task = m_factory != nullptr ? m_factory->CreateFuzzyTask(fuzzyId) : nullptr;
  if (task == nullptr) task = new FuzzyTask(fuzzyId);
  task->SetSubType(static_cast<uint32_t>(kind));
  task->SetUrl(url);
  task->SetSeqId(param->nSeqId);
  task->SetUserPassword(ApiText(param->szUser, param->nUserLen),
                        ApiText(param->szPass, param->nPassLen));
  task->SetCookie(ApiText(param->szCookie, param->nCookieLen));
  task->SetReferer(ApiText(param->szRefUrl, param->nRefUrlLen));
  if (const GlobalInfo* info = SingletonEx<GlobalInfo>::GetInstance()) {
    task->SetUserAgent(info->GetUserAgent());
  }
  task->SetCreateMode(param->nCreateMode);
  int32_t ret = task->SetPath(path);
  if (ret == Task::kOk && !name.empty()) ret = task->SetFileName(name);
  if (ret != Task::kOk) {
    delete task;
    return ret;
  }
  if (auto* global = SingletonEx<GlobalStatInfo>::GetInstance()) {
    global->AddTaskType(task->GetTaskId(), STAT_TASK_FUZZY);
  }
  return AdoptTask(task->GetTaskId(), task, url, taskId);
}

int32_t TaskManager::SetHttpProxyInfo(uint64_t id, uint16_t type, const std::string& host,
                                      const std::string& user, const std::string& password) {
  auto* task = dynamic_cast<FuzzyTask*>(GetTaskById(id));
  if (task == nullptr) return QJ_API_UNKNOWN_TASK;
  task->SetProxy(FuzzyTask::Proxy{type, host, user, password});
  return QJ_API_SUCCESS;
}

int32_t TaskManager::ChangeDomainToIP(uint64_t id, const std::string& text) {
  auto* task = dynamic_cast<FuzzyTask*>(GetTaskById(id));
  if (task == nullptr) return QJ_API_UNKNOWN_TASK;
  task->SetDomainToIp(text);
  return QJ_API_SUCCESS;
}
