#include "Corvekit/framework/framework_play_task.h"

#include <cstring>
#include <map>
#include <string>

#include "Corvekit/framework/hls_play_url.h"
#include "utility/uri.h"
#include "task_manager/api_text.h"
#include "task_manager/download_lib.h"
#include "task_manager/download_main_thread.h"
#include "task_manager/hls_task.h"
#include "hls_task/hls_task_playlists.h"
#include "task_manager/task_manager.h"
#include "utility/qj_errno.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"

namespace qjdownloadlib {

PlayTaskCommand::PlayTaskCommand(TAG_TASK_PARAM* param, const char* traceId,
                                 unsigned long long* taskId, char* buffer, int length)
    : m_param(param), m_traceId(traceId), m_taskId(taskId), m_buffer(buffer), m_length(length) {
  if (m_buffer != nullptr && m_length > 0) std::memset(m_buffer, 0, static_cast<size_t>(m_length));
}

void PlayTaskCommand::Execute() {
  DownloadMainThread* thread = SingletonEx<DownloadMainThread>::GetInstance();
  TaskManager* manager = thread != nullptr ? thread->GetTaskManager() : nullptr;
  if (manager == nullptr) {
    m_errno = QJ_API_NOT_INIT;
    return;
  }
  uint64_t id = 0;
  m_errno = corvekit::PlayTask(*manager, m_param, m_traceId, &id, m_buffer, m_length);
  if (m_taskId != nullptr && m_errno == QJ_API_SUCCESS) *m_taskId = id;
}

}  // namespace qjdownloadlib

namespace corvekit {
namespace {

SLogId g_playTaskLog("task_manager");

}  // namespace

bool IsHlsPlayUrl(const char* url, uint32_t length) {
  Uri uri;
  if (!Uri::ParseUrl(ApiText(url, length), uri)) return false;
  std::map<std::string, std::string> query;
  uri.query(query);
  return query.count("ur") != 0;
}

int32_t PlayTask(TaskManager& manager, TAG_TASK_PARAM* param, const char* traceId, uint64_t* taskId,
                 char* buffer, int size) {
  if (param == nullptr || taskId == nullptr || buffer == nullptr || size <= 0) {
    return QJ_API_PARAM_ERROR;
  }
  if (IsHlsPlayUrl(param->szUrl, param->nUrlLen)) {
    return PlayHLSTask(manager, param, traceId, taskId, buffer, size);
  }
  return manager.PlayVodTask(param, traceId != nullptr ? traceId : "", taskId, buffer,
                             static_cast<uint32_t>(size));
}

int32_t PlayHLSTask(TaskManager& manager, TAG_TASK_PARAM* param, const char* traceId,
                    uint64_t* taskId, char* buffer, int size) {
  if (param == nullptr || taskId == nullptr || buffer == nullptr || size <= 0) {
    return QJ_API_PARAM_ERROR;
  }
  const std::string playUrl = ApiText(param->szUrl, param->nUrlLen);
  ParsePlayUrlInfo info;
  if (!HlsPlayUrl::ParseVodPlayUrl(playUrl, info)) {
    SLOG_ERROR(g_playTaskLog, "ParseVodPlayUrl failed.");
    return QJ_API_PARAM_ERROR;
  }
  std::string folder = ApiText(param->szFilePath, param->nFilePathLen);
  if (folder.empty() || param->nCreateMode == QJ_CREATE_PREFETCH) return QJ_API_PARAM_ERROR;
  if (folder.back() != '/') folder += '/';

  // The stream's local copy lies in a folder named by its key (32 hex
  // digits), so the same playlist URL finds the same copy again.
  TAG_TASK_PARAM_HLS hls{};
  hls.nCreateMode = param->nCreateMode;
  hls.nSeqId = param->nSeqId;
  hls.nMaxConcurrent = info.concurrency;
  hls.szUrl = info.url.data();
  hls.nUrlLen = static_cast<uint32_t>(info.url.size());
  hls.szRefUrl = info.refUrl.data();
  hls.nRefUrlLen = static_cast<uint32_t>(info.refUrl.size());
  hls.szCookie = info.cookie.data();
  hls.nCookieLen = static_cast<uint32_t>(info.cookie.size());
  hls.szUser = info.user.data();
  hls.nUserLen = static_cast<uint32_t>(info.user.size());
  hls.szPass = info.password.data();
  hls.nPassLen = static_cast<uint32_t>(info.password.size());
  hls.szFilePath = folder.data();
  hls.nFilePathLen = static_cast<uint32_t>(folder.size());
  hls.szFileName = info.key.data();
  hls.nFileNameLen = static_cast<uint32_t>(info.key.size());
  uint64_t id = 0;
  int32_t ret = manager.CreateHLSTask(&hls, &id);
  if (ret != QJ_API_SUCCESS) return ret;
  Task* task = manager.GetTaskById(id);
  if (auto* hlsTask = dynamic_cast<HLSTask*>(task)) hlsTask->SetPlayTask(true);
  if (task != nullptr) {
    const std::string trace = traceId != nullptr ? traceId : "";
    task->SetTraceId(trace, trace.empty());
  }
  ret = manager.StartTask(id);
  if (ret != QJ_API_SUCCESS) {
    SLOG_WARN(g_playTaskLog, "hls play task start failed id=%llu ret=%d",
              static_cast<unsigned long long>(id), ret);
    manager.ReleaseTask(id);
    return ret;
  }
  std::string url;
  ret = manager.GetLocalUrl(folder + info.key + "/" + HLS_FILE_NAME, url);
  // A cut URL would lead the player elsewhere: one that does not fit is
  // refused like the shared play route refuses it.
  if (ret == QJ_API_SUCCESS && url.size() + 1 > static_cast<size_t>(size))
    ret = QJ_API_BUFFER_TOO_SMALL;
  if (ret != QJ_API_SUCCESS) {
    SLOG_WARN(g_playTaskLog, "hls play url failed id=%llu ret=%d",
              static_cast<unsigned long long>(id), ret);
    manager.StopTask(id, 0);
    manager.ReleaseTask(id);
    return ret;
  }
  std::memcpy(buffer, url.c_str(), url.size() + 1);
  *taskId = id;
  return QJ_API_SUCCESS;
}

int32_t FacadePlayTask(TAG_TASK_PARAM* param, const char* traceId, unsigned long long* taskId,
                       char* buffer, int length) {
  DownloadLib& lib = DownloadLib::Instance();
  if (!lib.IsInit()) return QJ_API_NOT_INIT;
  return lib.Send(new qjdownloadlib::PlayTaskCommand(param, traceId, taskId, buffer, length));
}

}  // namespace corvekit
