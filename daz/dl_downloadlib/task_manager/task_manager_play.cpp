// TaskManager: the player's play route. A play URL ("u": the media link in
// URL-safe Base64, "g": the media's GCID) becomes a VOD task in player mode
// 2 that stores the media in the record's folder while the loopback play
// server hands the player what it reads.
#include <cstring>

#include "utility/url_util.h"
#include "vod_play/vod_play_server.h"
#include "task_manager/api_text.h"
#include "task_manager/dop_task.h"
#include "task_manager/task_manager.h"
#include "task_manager/vod_task.h"
#include "utility/qj_errno.h"
#include "utility/slog.h"
#include "utility/ufs.h"

namespace {

SLogId g_log("task_manager");

// A name that stays inside its folder: no separator, not "." or "..".
bool IsPlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\") == std::string::npos && name.find('\0') == std::string::npos;
}

bool IsHex40(const std::string& text) {
  if (text.size() != 40) return false;
  for (char c : text) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

// The file the media is stored in: the GCID when it is 40 hex digits (the
// player's cache marks name it so), else the caller's plain name, else the
// link's, else a fixed one.
std::string PlayFileName(const std::string& gcid, const std::string& given,
                         const std::string& link) {
  if (IsHex40(gcid)) return gcid;
  if (IsPlainFileName(given)) return given;
  std::string fromUrl;
  url::GetFileNameByUrl(link, fromUrl);
  return IsPlainFileName(fromUrl) ? fromUrl : std::string("vod_play_data");
}

}  // namespace

std::string TaskManager::PlayUrlGcid(const std::string& playUrl) {
  const size_t query = playUrl.find('?');
  if (query == std::string::npos) return {};
  size_t at = query + 1;
  while (at <= playUrl.size()) {
    size_t end = playUrl.find_first_of("&#", at);
    if (end == std::string::npos) end = playUrl.size();
    const std::string item = playUrl.substr(at, end - at);
    if (item.compare(0, 2, "g=") == 0) return item.substr(2);
    if (end >= playUrl.size() || playUrl[end] == '#') break;
    at = end + 1;
  }
  return {};
}

int32_t TaskManager::PlayVodTask(const TAG_TASK_PARAM* param, const std::string& traceId,
                                 uint64_t* taskId, char* urlBuffer, uint32_t urlBufferLength) {
  if (param == nullptr || taskId == nullptr || urlBuffer == nullptr || urlBufferLength == 0) {
    return QJ_API_PARAM_ERROR;
  }
  std::string folder = ApiText(param->szFilePath, param->nFilePathLen);
  if (folder.empty() || param->nCreateMode == QJ_CREATE_PREFETCH) return QJ_API_PARAM_ERROR;
  if (folder.back() != '/') folder += '/';
  const std::string playUrl = ApiText(param->szUrl, param->nUrlLen);
  std::string link;
  unsigned subIndex = 0;
  int32_t kind = 0;
  if (!DopTask::ParseDopUrl(playUrl, link, subIndex, kind)) return QJ_API_PARAM_ERROR;
  const std::string name =
      PlayFileName(PlayUrlGcid(playUrl), ApiText(param->szFileName, param->nFileNameLen), link);

  auto writeUrl = [&](Task* task) -> int32_t {
    std::string url;
    const int32_t ret = GetLocalUrl(folder + name, url);
    if (ret != QJ_API_SUCCESS) return ret;
    if (url.size() + 1 > urlBufferLength) return QJ_API_BUFFER_TOO_SMALL;
    std::memcpy(urlBuffer, url.c_str(), url.size() + 1);
    *taskId = task->GetTaskId();
    return QJ_API_SUCCESS;
  };

  if (param->nCreateMode == QJ_CREATE_CONTINUE) {
    for (const auto& entry : m_tasks) {
      auto* vod = dynamic_cast<VodTask*>(entry.second);
      if (vod == nullptr || !vod->IsPlayRequest()) continue;
      if (vod->GetUrl() == link && vod->GetFileFullPath() == folder + name) return writeUrl(vod);
    }
  }

  ufs::mkpath(folder.c_str(), 0700);
  TaskCreateParam p;
  p.createMode = param->nCreateMode;
  p.seqId = param->nSeqId;
  p.playerMode = 2;
  p.url = link;
  p.refUrl = ApiText(param->szRefUrl, param->nRefUrlLen);
  p.cookie = ApiText(param->szCookie, param->nCookieLen);
  p.user = ApiText(param->szUser, param->nUserLen);
  p.password = ApiText(param->szPass, param->nPassLen);
  p.filePath = folder;
  p.fileName = name;
  uint64_t id = 0;
  int32_t ret = CreateTask(TaskKind::kVod, p, &id, [&](Task* task) {
    task->SetTraceId(traceId, traceId.empty());
    if (auto* vod = dynamic_cast<VodTask*>(task)) {
      vod->SetPlayRequest(true);
      vod->SetContentNamed(IsHex40(PlayUrlGcid(playUrl)));
    }
  });
  if (ret != QJ_API_SUCCESS) return ret;
  ret = StartTask(id);
  Task* task = GetTaskById(id);
  if (ret == QJ_API_SUCCESS && task != nullptr) ret = writeUrl(task);
  if (ret != QJ_API_SUCCESS) {
    SLOG_WARN(g_log, "play task failed id=%llu ret=%d", static_cast<unsigned long long>(id), ret);
    ReleaseTask(id);
    return ret;
  }
  return QJ_API_SUCCESS;
}
