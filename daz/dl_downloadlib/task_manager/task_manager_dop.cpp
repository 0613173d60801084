// TaskManager: the play-request route. A play URL becomes a DOP task that
// downloads, through its own P2SP sub-task, only what the player reads.
#include <stdlib.h>

#include <cstring>

#include "data_pipe/http_log_text.h"
#include "utility/url_util.h"
#include "vod_play/vod_play_server.h"
#include "task_manager/api_text.h"
#include "task_manager/dop_task.h"
#include "task_manager/p2sp_task.h"
#include "task_manager/task_manager.h"
#include "utility/global_info.h"
#include "utility/qj_errno.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"
#include "utility/ufs.h"

namespace {

SLogId g_log("task_manager");

// A name that stays inside its folder: no separator, not "." or "..".
bool IsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\") == std::string::npos && name.find('\0') == std::string::npos;
}

// The name the task's file gets: the caller's when it is plain, else the
// URL's, else a fixed one.
std::string DopFileName(const std::string& given, const std::string& url) {
  if (IsPlainName(given)) return given;
  std::string fromUrl;
  url::GetFileNameByUrl(url, fromUrl);
  return IsPlainName(fromUrl) ? fromUrl : std::string("dop_play_data");
}

}  // namespace

Task* TaskManager::GetDopSubTaskFromFileName(const std::string& name) const {
  for (const auto& entry : m_tasks) {
    if (entry.second->GetTaskType() != DopTask::kTaskType) continue;
    if (P2spTask* sub = static_cast<DopTask*>(entry.second)->GetSubTaskFromFileName(name)) {
      return sub;
    }
  }
  return nullptr;
}

int32_t TaskManager::PlayDopTask(const TAG_TASK_PARAM* param, const std::string& traceId,
                                 uint64_t* taskId, char* urlBuffer, uint32_t urlBufferLength) {
  if (param == nullptr || taskId == nullptr || urlBuffer == nullptr || urlBufferLength == 0) {
    return QJ_API_PARAM_ERROR;
  }
  const std::string folder = ApiText(param->szFilePath, param->nFilePathLen);
  if (folder.empty() || param->nCreateMode == QJ_CREATE_PREFETCH) return QJ_API_PARAM_ERROR;
  const std::string playUrl = ApiText(param->szUrl, param->nUrlLen);
  std::string realUrl;
  unsigned subIndex = 0;
  int32_t kind = 0;
  if (!DopTask::ParseDopUrl(playUrl, realUrl, subIndex, kind)) return QJ_API_PARAM_ERROR;

  auto writeUrl = [&](Task* task) -> int32_t {
    std::string url;
    const int32_t ret = GetLocalUrl(task->GetPath() + task->GetFileName(), url);
    if (ret != QJ_API_SUCCESS) return ret;
    if (url.size() + 1 > urlBufferLength) return QJ_API_BUFFER_TOO_SMALL;
    std::memcpy(urlBuffer, url.c_str(), url.size() + 1);
    *taskId = task->GetTaskId();
    return QJ_API_SUCCESS;
  };

  if (param->nCreateMode == QJ_CREATE_CONTINUE) {
    for (const auto& entry : m_tasks) {
      if (entry.second->GetTaskType() != DopTask::kTaskType) continue;
      auto* dop = static_cast<DopTask*>(entry.second);
      if (dop->GetUrl() == realUrl && dop->GetSubTaskIndex() == subIndex) return writeUrl(dop);
    }
  }
  if (IsReachedMaxTaskNum()) return QJ_API_TOO_MUCH_TASK;

  // A fresh directory of its own: the task removes it, and only it, when
  // it goes.
  ufs::mkpath(folder.c_str(), 0700);
  std::string scratch = folder;
  if (scratch.back() != '/') scratch += '/';
  scratch += "dop_XXXXXX";
  if (::mkdtemp(scratch.data()) == nullptr) {
    SLOG_WARN(g_log, "cannot make the play directory below %s", folder.c_str());
    return QJ_API_PARAM_ERROR;
  }

  const uint64_t dopId = GetNewTaskId();
  DopTask* task = m_factory != nullptr ? m_factory->CreateDopTask(dopId) : nullptr;
  if (task == nullptr) task = new DopTask(dopId);
  task->SetSeqId(param->nSeqId);
  task->SetTraceId(traceId, traceId.empty());
  task->SetUrl(realUrl);
  task->SetCookie(ApiText(param->szCookie, param->nCookieLen));
  task->SetReferer(ApiText(param->szRefUrl, param->nRefUrlLen));
  task->SetUserPassword(ApiText(param->szUser, param->nUserLen),
                        ApiText(param->szPass, param->nPassLen));
  if (const GlobalInfo* info = SingletonEx<GlobalInfo>::GetInstance()) {
    task->SetUserAgent(info->GetUserAgent());
  }
  task->SetSubTaskIndex(subIndex);
  task->SetSubType(static_cast<uint32_t>(kind));
  task->SetScratchDir(scratch);
  task->SetCreateMode(param->nCreateMode);
  int32_t ret = task->SetPath(scratch);
  if (ret == Task::kOk) {
    ret = task->SetFileName(DopFileName(ApiText(param->szFileName, param->nFileNameLen), realUrl));
  }
  if (ret != Task::kOk) {
    delete task;  // removes the scratch directory
    return ret;
  }
  const uint64_t id = task->GetTaskId();
  uint64_t adopted = 0;
  ret = AdoptTask(id, task, realUrl, &adopted);
  if (ret != QJ_API_SUCCESS) return ret;
  ret = task->StartTask();
  if (ret == QJ_API_SUCCESS) ret = writeUrl(task);
  if (ret != QJ_API_SUCCESS) {
    SLOG_WARN(g_log, "play task failed id=%llu ret=%d", static_cast<unsigned long long>(id), ret);
    ReleaseTask(id);
    return ret;
  }
  if (VodPlayServer* server = VodPlayServer::Instance()) {
    if (P2spTask* sub = task->GetSubTask()) server->NoticeTaskStart(sub);
  }
  return QJ_API_SUCCESS;
}
