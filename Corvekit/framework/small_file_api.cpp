#include "Corvekit/framework/small_file_api.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "Corvekit/framework/framework_http_proxy.h"
#include "Corvekit/framework/premium_res_info.h"
#include "Corvekit/framework/small_file_task.h"
#include "data_pipe/http_log_text.h"
#include "task_manager/api_text.h"
#include "task_manager/task_manager.h"
#include "task_stat/task_stat_module.h"
#include "utility/global_info.h"
#include "utility/global_stat_info.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"

namespace corvekit {
namespace {

SLogId g_log("task_manager");

constexpr int32_t kHlsTaskType = 16;
constexpr int32_t kFuzzyTaskType = 18;

struct Proxy {
  std::string address;
  uint16_t port = 0;
};

// Engine main thread only (the calls run inside commands).
std::map<uint64_t, Proxy>& Proxies() {
  static std::map<uint64_t, Proxy> proxies;
  return proxies;
}

std::string WithSeparator(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

bool HasNul(const std::string& text) { return text.find('\0') != std::string::npos; }

}  // namespace

int32_t CreateSFTask(TaskManager& manager, const TAG_TASK_PARAM_SF* param, uint64_t* taskId,
                     uint32_t* reportId) {
  if (param == nullptr || taskId == nullptr || param->pSubFiles == nullptr ||
      param->nSubFileCount == 0) {
    SLOG_ERROR(g_log, "CreateSFTask param task not correct...");
    return QJ_API_PARAM_ERROR;
  }
  std::vector<SmallFileTask::ParamTask> list;
  list.reserve(param->nSubFileCount);
  for (uint32_t i = 0; i < param->nSubFileCount; ++i) {
    const TAG_SF_SUB_FILE_PARAM& f = param->pSubFiles[i];
    SmallFileTask::ParamTask p{ApiText(f.szUrl, f.nUrlLen), ApiText(f.szFileName, f.nFileNameLen),
                               WithSeparator(ApiText(f.szFilePath, f.nFilePathLen))};
    if (!SmallFileTask::IsUriSchemaSupport(p.url)) {
      SLOG_ERROR(g_log, "schema not support, url: %s", UrlForLog(p.url).c_str());
      return QJ_SCHEMA_NOT_SUPPORT;
    }
    // The name is joined to the folder: only a plain name stays inside it.
    if (!SmallFileTask::IsPlainFileName(p.fileName) || HasNul(p.filePath) || HasNul(p.url)) {
      SLOG_ERROR(g_log, "file name not plain, index: %u", i);
      return QJ_API_PARAM_ERROR;
    }
    list.push_back(std::move(p));
  }
  const std::string taskPath = ApiText(param->szFilePath, param->nFilePathLen);
  if (HasNul(taskPath)) return QJ_API_PARAM_ERROR;
  if (manager.IsReachedMaxTaskNum()) return QJ_API_TOO_MUCH_TASK;

  const uint64_t id = manager.GetNewTaskId();
  *taskId = id;
  auto* task = new SmallFileTask(id, param->nMaxConcurrent);
  task->SetSeqId(param->nSeqId);
  if (const GlobalInfo* info = SingletonEx<GlobalInfo>::GetInstance()) {
    if (!info->GetUserAgent().empty()) task->SetUserAgent(info->GetUserAgent());
  }
  task->SetFileList(std::move(list));
  task->SetRequest(ApiText(param->szUser, param->nUserLen), ApiText(param->szPass, param->nPassLen),
                   ApiText(param->szCookie, param->nCookieLen),
                   ApiText(param->szRefUrl, param->nRefUrlLen));
  if (!taskPath.empty()) task->SetPath(WithSeparator(taskPath));
  task->SetCreateMode(param->nCreateMode);
  task->SetProtocolFactory(IndexQueryProtocolFactory::Engine());
  const std::string taskUrl = task->GetTaskUrl();
  const uint32_t report = task->GetReportId();
  uint64_t adopted = 0;
  const int32_t ret = manager.AdoptTask(id, task, taskUrl, &adopted);
  if (ret != QJ_API_SUCCESS) {
    SLOG_ERROR(g_log, "InitManager failed, taskid: %llu, errno: %d%s",
               static_cast<unsigned long long>(id), ret, "");
    *taskId = 0;
    return ret;
  }
  if (auto* global = SingletonEx<GlobalStatInfo>::GetInstance()) {
    global->AddTaskType(id, static_cast<StatTaskType>(SmallFileTask::kStatTaskType));
  }
  if (reportId != nullptr) *reportId = report;
  return QJ_API_SUCCESS;
}

int32_t GetSubFileStatus(TaskManager& manager, uint64_t taskId, TAG_SF_TASK_STATUS* status,
                         uint32_t count) {
  Task* task = manager.GetTaskById(taskId);
  if (task == nullptr) {
    SLOG_ERROR(g_log, "task not exist, taskid: %llu", static_cast<unsigned long long>(taskId));
    return QJ_API_UNKNOWN_TASK;
  }
  auto* sf = task->GetTaskType() == SmallFileTask::kTaskType ? dynamic_cast<SmallFileTask*>(task)
                                                             : nullptr;
  if (sf == nullptr) return QJ_API_UNKNOWN_TASK;
  return sf->GetSubFileStatus(status, count);
}

int32_t SetHttpProxy(TaskManager& manager, uint64_t taskId, uint16_t port,
                     const std::string& address) {
  Task* task = manager.GetTaskById(taskId);
  if (task == nullptr) {
    SLOG_ERROR(g_log, "SetHttpProxy task isn't exist");
    return QJ_API_UNKNOWN_TASK;
  }
  const int32_t type = task->GetTaskType();
  if (type != kHlsTaskType && type != kFuzzyTaskType) {
    SLOG_ERROR(g_log, "SetHttpProxy task type invalid, TaskType=[%d]", type);
    return QJ_API_PARAM_ERROR;
  }
  Proxies()[taskId] = Proxy{address, port};
  ApplyHttpProxy(task, address, port);
  if (type == kHlsTaskType) {
    if (auto* s = SingletonEx<qjdownloadlib::TaskStatModule>::GetInstance()) {
      // The statistic names the host, never the proxy's login.
      s->AddTaskStatInfo(task->GetReportId(), "ProxyAddr", SplitProxyAddress(address).host);
      s->AddTaskStatInfo(task->GetReportId(), "ProxyPort", static_cast<int64_t>(port), 0);
    }
  }
  return QJ_API_SUCCESS;
}

bool GetHttpProxy(uint64_t taskId, std::string& address, uint16_t& port) {
  auto it = Proxies().find(taskId);
  if (it == Proxies().end()) return false;
  address = it->second.address;
  port = it->second.port;
  return true;
}

void ForgetHttpProxies() { Proxies().clear(); }

int32_t GetPremiumResInfo(TaskManager& manager, uint64_t taskId, int32_t index,
                          TAG_QJ_PREMIUM_RES_INFO* info) {
  Task* task = manager.GetTaskById(taskId);
  if (task == nullptr) return QJ_API_UNKNOWN_TASK;
  return TaskPremiumResInfo(task, info, index);
}

int32_t CopyLocalUrl(const std::string& url, char* buffer, int32_t size) {
  if (buffer == nullptr || size <= 0) return QJ_API_PARAM_ERROR;
  if (static_cast<uint64_t>(size) < url.size() + 1) {
    if (size > 9) {
      std::snprintf(buffer, static_cast<size_t>(size), "%zu", url.size() + 1);
    } else {
      buffer[0] = '\0';
    }
    return QJ_API_BUFFER_TOO_SMALL;
  }
  std::memcpy(buffer, url.c_str(), url.size() + 1);
  return QJ_API_SUCCESS;
}

}  // namespace corvekit
