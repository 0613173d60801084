// dazTask: starting engine tasks through the QJ API: the creation call by
// kind and from-type, the options set before the engine task runs, the
// disk-space test, the engine's file name, the start of a group over its
// sub-tasks, real URLs of dummy tasks, the player sub-task and tokens.
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <memory>
#include <vector>

#include "common/daz_common.h"
#include "task/daz_content_checks.h"
#include "task/daz_engine_ext.h"
#include "task/daz_engine_reading.h"
#include "task/daz_internal.h"
#include "task/daz_task.h"
#include "task/daz_task_manager.h"
#include "utility/slog.h"

namespace {
SLogId g_log("DAZ");
unsigned long long ull(uint64_t v) { return (unsigned long long)v; }

// The texts a URL or HLS creation record carries, as pointer and length.
template <typename Param>
void fillTexts(Param& param, const daz_create_task_param* p, const daz_str& url) {
  param.szUrl = url.str, param.nUrlLen = (uint32_t)url.len;
  param.szRefUrl = p->ref_url.str, param.nRefUrlLen = (uint32_t)p->ref_url.len;
  param.szCookie = p->cookie.str, param.nCookieLen = (uint32_t)p->cookie.len;
  param.szUser = p->user_name.str, param.nUserLen = (uint32_t)p->user_name.len;
  param.szPass = p->password.str, param.nPassLen = (uint32_t)p->password.len;
}
// The folder and the file name of the first file record.
template <typename Param>
void fillPathName(Param& param, const std::string& path, const dazSubTask* s) {
  param.szFilePath = path.c_str(), param.nFilePathLen = (uint32_t)path.size();
  param.szFileName = s->daz_file_name.str, param.nFileNameLen = (uint32_t)s->daz_file_name.len;
}
}  // namespace

uint32_t dazTask::getCreateTaskState() const {
  if (m_create_param && m_create_param->type == DAZ_TASK_TYPE_HLS)
    return m_hlsCreated ? QJ_CREATE_CONTINUE : QJ_CREATE_NEW;
  if (taskFileExist(0)) {
    SLOG_DEBUG(g_log, "taskFileExist");
    return QJ_CREATE_CONTINUE;
  }
  return QJ_CREATE_NEW;
}

int32_t dazTask::checkAvailableSpace() {
  const std::string path = daz_str_text(m_create_param->download_path);
  uint64_t space = dazTaskManager::s_availableSpace(path.c_str());
  SLOG_DEBUG(g_log, "path=%s", path.c_str());
  if ((int64_t)space < 0) {
    SLOG_DEBUG(g_log, "daz_getAvailableSpace failed!");
    return -1;
  }
  const uint64_t minimum = m_manager ? m_manager->m_minAvailableSize : 524288000;
  // Ten seconds of download at the present speed, but never more than the
  // bytes still to come: on a fast link a file that fits is not refused.
  uint64_t ahead = 10 * m_download_speed;
  if (m_file_size != 0)
    ahead = std::min(ahead, m_file_size > m_download_size ? m_file_size - m_download_size : 0);
  if (space >= minimum && space >= ahead) return 0;
  SLOG_DEBUG(g_log, "NO available disk space");
  return DAZ_ERR_NO_SPACE;
}

namespace {
// The content ids the task expects of its file (lower-case hex): a CID
// task's own, else those the engine reported once it had the whole file.
void expectedIds(const dazTask& task, std::string* cid, std::string* gcid) {
  if (task.m_create_param->type == DAZ_TASK_TYPE_CID) {
    *cid = daz_str_text(task.m_create_param->cid_info.cid);
    *gcid = daz_str_text(task.m_create_param->cid_info.gcid);
  }
  if (cid->empty()) *cid = daz_str_text(task.m_subInfo[0].cid);
  if (gcid->empty()) *gcid = daz_str_text(task.m_subInfo[0].gcid);
  for (std::string* id : {cid, gcid})
    for (char& c : *id) c = (char)tolower((unsigned char)c);
}

std::string hex(const uint8_t* digest) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 20; ++i) out += digits[digest[i] >> 4], out += digits[digest[i] & 15];
  return out;
}

std::atomic<uint64_t> g_contentChecks{0};
}  // namespace

bool dazTask::finishedOnDisk(const std::string& full) {
  // Only a single-file task that ended in success before (a stop since
  // leaves its file record succeeded): a file of another size has been
  // damaged since; one of the same size is hashed when its ids are known.
  if (!m_create_param || !m_subInfo || m_subInfo_count != 1 || m_group_taskid != 0 || full.empty())
    return false;
  if (m_state != DAZ_TASK_STATE_SUCCEEDED && m_subInfo[0].state != DAZ_TASK_STATE_SUCCEEDED)
    return false;
  const uint32_t type = m_create_param->type;
  const uint64_t size = m_subInfo[0].file_size != 0 ? m_subInfo[0].file_size : m_file_size;
  if ((type != DAZ_TASK_TYPE_URL && type != DAZ_TASK_TYPE_CID) || size == 0) return false;
  struct stat st;
  if (stat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (uint64_t)st.st_size != size)
    return false;
  std::string cid, gcid;
  expectedIds(*this, &cid, &gcid);
  if (cid.empty() && gcid.empty()) {
    SLOG_INFO(g_log, "file already complete, nothing to fetch: taskid=%llu size=%llu",
              ull(m_taskid), ull(size));
    markFinishedOnDisk(size);
    return true;
  }
  // Hashing a big file takes seconds: a worker does it, and the task runs
  // meanwhile with no engine task.
  const uint64_t token = ++g_contentChecks;
  m_contentCheck = token;
  m_state = DAZ_TASK_STATE_RUNNING;
  m_download_speed = 0;
  SLOG_INFO(g_log, "file complete by size, checking its content ids: taskid=%llu size=%llu",
            ull(m_taskid), ull(size));
  // The layer's check workers do it (daz_uninit cancels them and waits).
  dazTaskManager* manager = m_manager;
  const uint64_t id = m_taskid;
  const bool queued = daz_contentChecks().submit(
      [manager, id, token, full, cid, gcid](const std::atomic<bool>& cancelled) {
        uint8_t gotCid[20], gotGcid[20];
        const int32_t rc = QJCalcFileContentIdsCancellable(
            full.c_str(), gotCid, gotGcid,
            [](void* flag) { return static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0; },
            const_cast<std::atomic<bool>*>(&cancelled));
        if (cancelled.load()) return;  // the layer shuts down: no task is left to hear of it
        const bool match = rc == QJ_API_SUCCESS && (cid.empty() || cid == hex(gotCid)) &&
                           (gcid.empty() || gcid == hex(gotGcid));
        if (rc != QJ_API_SUCCESS)
          SLOG_WARN(g_log, "hashing the finished file failed: taskid=%llu rc=%d", ull(id), rc);
        DAZ_POST([manager, id, token, match, full] {
          if (dazTask* task = manager->getTaskFromId(id))
            task->finishContentCheck(token, match, full);
        });
      });
  if (!queued)
    SLOG_INFO(g_log, "layer shutting down, content check not queued: taskid=%llu", ull(m_taskid));
  return true;
}

void dazTask::markFinishedOnDisk(uint64_t size) {
  dazSubTask& sub = m_subInfo[0];
  sub.state = DAZ_TASK_STATE_SUCCEEDED;
  sub.failed_code = sub.errno_code = 0;
  sub.file_size = sub.download_size = sub.checked_size = size;
  sub.download_speed = 0;
  m_state = DAZ_TASK_STATE_SUCCEEDED;
  m_file_size = m_download_size = m_checked_size = size;
  m_download_speed = 0;
  if (m_finish_time == 0) m_finish_time = dazTaskManager::s_nowSeconds();
}

void dazTask::finishContentCheck(uint64_t token, bool match, const std::string& full) {
  if (token == 0 || m_contentCheck != token) return;
  m_contentCheck = 0;
  if (m_state != DAZ_TASK_STATE_RUNNING || !m_subInfo || m_subInfo->etid != 0) return;
  if (match) {
    SLOG_INFO(g_log, "file already complete, content ids match, nothing to fetch: taskid=%llu",
              ull(m_taskid));
    struct stat st;
    markFinishedOnDisk(stat(full.c_str(), &st) == 0 ? (uint64_t)st.st_size : m_file_size);
  } else {
    // The damaged file and what the engine kept of it go: the download
    // starts afresh.
    SLOG_WARN(g_log, "finished file differs from its content ids, fetching it again: taskid=%llu",
              ull(m_taskid));
    QJClearTaskFile(full.c_str());
    m_state = DAZ_TASK_STATE_WAITING;
    m_subInfo->state = DAZ_TASK_STATE_WAITING;
    m_finish_time = 0;
    m_download_size = m_checked_size = 0;
    m_subInfo->download_size = m_subInfo->checked_size = 0;
    startTask(false);
  }
  m_manager->UpdateSaveThenCallback(this);
}

int32_t dazTask::startTask(bool bySubTask) {
  if (isDummyUrl()) {
    m_manager->eventCallback(this, DAZ_EVENT_GROUP_DUMMY_TASK);
    SLOG_DEBUG(g_log, "dummy etmtask, create et task later");
    return 0;
  }
  if (finishedOnDisk(getFullName(0, false))) return 0;
  if (!m_hasAvailSpace) {
    if (checkAvailableSpace() == DAZ_ERR_NO_SPACE) {
      SLOG_DEBUG(g_log, "NOT have avail space!");
      return DAZ_ERR_NO_SPACE;
    }
    m_state = DAZ_TASK_STATE_WAITING;
    if (m_subInfo) m_subInfo->failed_code = m_subInfo->errno_code = 0;
    m_hasAvailSpace = true;
  }
  for (int32_t i = 0; m_subInfo && i < m_subInfo_count; ++i)
    for (daz_transfer_info& t : m_subInfo[i].transfer) {
      t.size += t.run_size;
      t.run_size = 0;
    }
  const int32_t fromType = m_create_param->from_type;
  int32_t room = m_manager->getCanRunningTaskCount(fromType, -1);
  if (m_group_taskid == 0) {
    if (room < 1) {
      SLOG_DEBUG(g_log, "no enough canrunningtaskcount");
      if (m_state != DAZ_TASK_STATE_RUNNING) m_state = DAZ_TASK_STATE_WAITING;
      return 0;
    }
  } else {
    if (m_manager->getCanRunningTaskCount(DAZ_FROM_TYPE_PLAY_2, (int32_t)m_group_taskid) < 1) {
      SLOG_DEBUG(g_log, "no enough grouptaskcount");
      m_state = DAZ_TASK_STATE_WAITING;
      return 0;
    }
    if (m_manager->getCanRunningGroupSubTaskCount(m_taskid) < 1) {
      SLOG_DEBUG(g_log, "no enough canRunningSubTaskCount");
      if (m_state != DAZ_TASK_STATE_RUNNING) m_state = DAZ_TASK_STATE_WAITING;
      return 0;
    }
  }
  int32_t rc = 0;
  const uint32_t type = m_create_param->type;
  if (type == DAZ_TASK_TYPE_GROUP) {
    rc = startGroupTask(m_manager->m_groupSubMaxRunning, bySubTask);
  } else if (type == DAZ_TASK_TYPE_HLS && m_hlsCreated) {
    rc = startHlsTask();
  } else {
    // A directory in the file's place takes the name: the task moves aside.
    auto moveAsideFromDirectory = [this](const std::string& path, bool* statOk) {
      if (path.empty() || access(path.c_str(), F_OK) != 0) return;
      struct stat st;
      if (stat(path.c_str(), &st) != 0) {
        SLOG_DEBUG(g_log, "stat failed, filename=[%s], errmsg=[%s]", path.c_str(), strerror(errno));
        if (statOk) *statOk = false;
        return;
      }
      if (S_ISDIR(st.st_mode)) {
        fileNameConflictProcess();
        m_manager->SaveTaskToDB(this);
        m_manager->eventCallback(this, DAZ_EVENT_TASK_NAME_CHANGE);
      }
    };
    std::string full = getFullName(0, false);
    SLOG_DEBUG(g_log, "getFullName=%s", full.c_str());
    bool statOk = !full.empty() && access(full.c_str(), F_OK) == 0;
    moveAsideFromDirectory(full, &statOk);
    if (statOk) {
      std::string migrated = getFullName(0, true);
      SLOG_DEBUG(g_log, "strMigrateFullName=%s", migrated.c_str());
      moveAsideFromDirectory(migrated, nullptr);
    }
    switch (type) {
      case DAZ_TASK_TYPE_URL:
        rc = startP2spTask();
        break;
      case DAZ_TASK_TYPE_CID:
        rc = startCidTask();
        break;
      case DAZ_TASK_TYPE_HLS:
        rc = startHlsTask();
        break;
      default:
        SLOG_DEBUG(g_log, "invalid task type=%d", (int)type);
        rc = 0;
    }
  }
  SLOG_DEBUG(g_log, "starttask ret=%d, taskid=%llu, tasktype=%u", rc, ull(m_taskid), type);
  return rc;
}

namespace {
// The steps every created engine task goes through before it runs: the id
// map, a pending token, the origin tag, the resource restriction and (for
// URL and HLS tasks) the user agent.
void afterCreate(dazTask* task, bool userAgent) {
  dazSubTask* s = task->m_subInfo;
  const uint64_t etid = s->etid;
  task->m_manager->setTaskId(etid, task->m_taskid);
  if (etid != 0 && !task->m_subTaskTokenParam.empty() && task->m_subTaskTokenParam[0] &&
      !task->m_subTaskTokenParam[0]->jwt.empty()) {
    AccTokenParam* token = task->m_subTaskTokenParam[0];
    TAG_ACCELERATE_TOKEN_PARAM p{(uint32_t)token->type, token->jwt.c_str(),
                                 (uint32_t)token->jwt.size(), task->m_taskid};
    int32_t rc = QJSetAccelerateToken(etid, 0, &p);
    SLOG_DEBUG(g_log, "taskid=%llu, QJSetAccelerateToken ret=%d nAccelerateType=%d etid=%llu",
               ull(task->m_taskid), rc, token->type, ull(etid));
    delete token;
    task->m_subTaskTokenParam[0] = nullptr;
  }
  const daz_create_task_param* p = task->m_create_param;
  // Nothing waits for the origin's answer, and the engine reaches it before
  // the start that follows: it is queued where the engine can queue it.
  if (&QJPostSetDownloadTaskOrigin == nullptr ||
      (s->failed_code = QJPostSetDownloadTaskOrigin(etid, p->source.str,
                                                    (uint32_t)p->source.len)) != QJ_API_SUCCESS)
    s->failed_code = QJSetDownloadTaskOrigin(etid, p->source.str, (uint32_t)p->source.len);
  if (!task->m_manager->m_allowResource) s->failed_code = QJSetTaskAllowUseResource(etid, -9);
  if (userAgent && p->user_agent.str) {
    s->failed_code = QJSetOriginUserAgent(etid, p->user_agent.str, (uint32_t)p->user_agent.len);
    if (s->failed_code != QJ_API_SUCCESS)
      SLOG_ERROR(g_log,
                 "QJSetOriginUserAgent failed, TaskId=[%llu] url=[%s] etid=[%llu] errcode=[%d]",
                 ull(task->m_taskid), UrlForLog(p->url).c_str(), ull(etid), s->failed_code);
  }
}
}  // namespace

int32_t dazTask::startP2spTask() {
  dazSubTask* s = m_subInfo;
  const daz_create_task_param* p = m_create_param;
  TAG_TASK_PARAM param{};
  param.nCreateMode = getCreateTaskState();
  param.nSeqId = (uint32_t)m_taskid;
  const std::string path = daz_str_text(p->download_path);
  SLOG_DEBUG(g_log, "getFullName=%s", path.c_str());
  fillTexts(param, p, p->url);
  bool passName = true;
  if (param.nCreateMode == QJ_CREATE_CONTINUE) {
    s->file_name_type = 1;
  } else if (s->file_name_type == 0 ||
             (s->file_name_type == 2 && p->from_type != DAZ_FROM_TYPE_PLAY_2)) {
    SLOG_DEBUG(g_log, "P2sp task set filename failed, m_subInfo->file_name_type=%d",
               s->file_name_type);
    if (getFileNameFromET(0) > 0) {
      m_manager->eventCallback(this, DAZ_EVENT_TASK_NAME_CHANGE);
      s->file_name_type = 6;
    }
    passName = false;
  }
  if (passName) fillPathName(param, path, s);
  if (createsAndStartsAtOnce()) return createAndStartP2spTask(param, path);
  uint64_t etid = 0;
  int32_t rc;
  switch (p->from_type) {
    case DAZ_FROM_TYPE_DOWNLOAD:
      rc = QJCreateP2spTask(&param, &etid);
      break;
    case DAZ_FROM_TYPE_PLAY:
      rc = QJCreateVodTask(&param, 0, &etid);
      break;
    case DAZ_FROM_TYPE_PLAY_2:
      rc = QJCreateVodTask(&param, 2, &etid);
      break;
    default:
      rc = QJ_API_PARAM_ERROR;
  }
  s->failed_code = rc;
  if (rc != QJ_API_SUCCESS) return creationFailed(rc, path);
  s->etid = etid;
  SLOG_DEBUG(g_log, "QJCreateP2spTask succ, m_subInfo->etid=%d, m_subInfo_count=%d", (int)etid,
             m_subInfo_count);
  afterCreate(this, p->type == DAZ_TASK_TYPE_URL);
  return startTaskNotSlice();
}

bool dazTask::createsAndStartsAtOnce() const {
  // Only what the engine's one pass does in between (the origin tag and the
  // user agent) may stand between the creation and the start.
  return &QJCreateAndStartP2spTask != nullptr && m_readAtStart && m_create_param &&
         m_create_param->from_type == DAZ_FROM_TYPE_DOWNLOAD && m_max_download_speed == -1 &&
         m_manager->m_allowResource &&
         (m_subTaskTokenParam.empty() || !m_subTaskTokenParam[0] ||
          m_subTaskTokenParam[0]->jwt.empty());
}

int32_t dazTask::creationFailed(int32_t rc, const std::string& path) {
  SLOG_ERROR(g_log,
             "dazTask::startP2spTask QJCreateP2spTask failed, TaskId=[%llu] url=[%s] "
             "filename=[%s/%s] errcode=[%d]",
             ull(m_taskid), UrlForLog(m_create_param->url).c_str(), path.c_str(),
             daz_str_text(m_subInfo->daz_file_name).c_str(), rc);
  m_state = DAZ_TASK_STATE_FAILED;
  m_subInfo->errno_code = 99999;
  return DAZ_ERR_ENGINE;
}

int32_t dazTask::createAndStartP2spTask(TAG_TASK_PARAM& param, const std::string& path) {
  dazSubTask* s = m_subInfo;
  const daz_create_task_param* p = m_create_param;
  const bool userAgent = p->type == DAZ_TASK_TYPE_URL && p->user_agent.str;
  auto reading = std::make_shared<dazEngineReading>();
  uint64_t etid = 0;
  int32_t started = QJ_API_PARAM_ERROR;
  const int32_t rc = QJCreateAndStartP2spTask(
      &param, p->source.str, (uint32_t)p->source.len, userAgent ? p->user_agent.str : nullptr,
      userAgent ? (uint32_t)p->user_agent.len : 0, &etid, &started, &reading->info, &reading->ex,
      &reading->code, &reading->exCode);
  s->failed_code = rc;
  if (rc != QJ_API_SUCCESS) return creationFailed(rc, path);
  s->etid = etid;
  m_manager->setTaskId(etid, m_taskid);
  // The codes the separate calls would have left: the origin's (a missing
  // tag is refused), then the user agent's (an empty one is refused).
  if (!p->source.str) s->failed_code = QJ_API_PARAM_ERROR;
  if (userAgent) s->failed_code = p->user_agent.len > 0 ? QJ_API_SUCCESS : QJ_API_PARAM_ERROR;
  SLOG_DEBUG(g_log, "QJCreateAndStartP2spTask etid:%llu, start err:%d", ull(etid), started);
  if (started == QJ_API_SUCCESS) {
    reading->etid = etid;
    m_startReading = std::move(reading);
    m_state = DAZ_TASK_STATE_RUNNING;
    return 0;
  }
  return startFailed();
}

int32_t dazTask::startCidTask() {
  dazSubTask* s = m_subInfo;
  const daz_create_task_param* p = m_create_param;
  TAG_TASK_PARAM_CID param{};
  param.nCreateMode = getCreateTaskState();
  param.nSeqId = (uint32_t)m_taskid;
  uint8_t* cid = p->cid_info.cid.str ? daz_hex2Byte(p->cid_info.cid.str, &param.nCidLen) : nullptr;
  uint8_t* gcid =
      p->cid_info.gcid.str ? daz_hex2Byte(p->cid_info.gcid.str, &param.nGcidLen) : nullptr;
  uint8_t* bcid =
      p->cid_info.bcid.str ? daz_hex2Byte(p->cid_info.bcid.str, &param.nBcidLen) : nullptr;
  param.pCid = cid, param.pGcid = gcid, param.pBcid = bcid;
  param.nFileSize = p->cid_info.file_size;
  const std::string path = daz_str_text(p->download_path);
  fillPathName(param, path, s);
  uint64_t etid = 0;
  int32_t rc = QJCreateCIDTask(&param, &etid);
  free(cid);
  free(gcid);
  free(bcid);
  s->failed_code = rc;
  if (rc != QJ_API_SUCCESS) {
    SLOG_ERROR(g_log,
               "dazTask::startCidTask QJCreateCIDTask failed, TaskId=[%llu] failed_code=[%d] "
               "cid=[%s] gcid=[%s] "
               "bcid=[%100s] filename=[%s/%s]",
               ull(m_taskid), rc, daz_str_text(p->cid_info.cid).c_str(),
               daz_str_text(p->cid_info.gcid).c_str(), daz_str_text(p->cid_info.bcid).c_str(),
               path.c_str(), daz_str_text(s->daz_file_name).c_str());
    m_state = DAZ_TASK_STATE_FAILED;
    s->errno_code = 99999;
    return DAZ_ERR_ENGINE;
  }
  s->etid = etid;
  SLOG_DEBUG(g_log, "QJCreateCIDTask succ, m_subInfo->etid=%d, m_subInfo_count=%d", (int)etid,
             m_subInfo_count);
  afterCreate(this, false);
  startTaskNotSlice();
  return 0;
}

int32_t dazTask::startHlsTask() {
  dazSubTask* s = m_subInfo;
  const daz_create_task_param* p = m_create_param;
  TAG_TASK_PARAM_HLS param{};
  param.nCreateMode = getCreateTaskState();
  param.nSeqId = (uint32_t)m_taskid;
  param.nMaxConcurrent = (uint32_t)p->max_concurrent;
  param.nBandwidth = p->bandwidth;
  const std::string path = daz_str_text(p->download_path);
  SLOG_DEBUG(g_log, "getFullName=%s", path.c_str());
  fillTexts(param, p, p->hls_url);
  if (param.nCreateMode == QJ_CREATE_CONTINUE) s->file_name_type = 1;
  if (param.nCreateMode == QJ_CREATE_CONTINUE || s->file_name_type != 0)
    fillPathName(param, path, s);
  uint64_t etid = 0;
  int32_t rc = QJCreateHLSTask(&param, &etid);
  s->failed_code = rc;
  if (rc != QJ_API_SUCCESS) {
    SLOG_ERROR(g_log,
               "dazTask::startP2spTask QJCreateHlsTask failed, TaskId=[%llu] url=[%s] "
               "filename=[%s/%s] errcode=[%d]",
               ull(m_taskid), UrlForLog(p->hls_url).c_str(), path.c_str(),
               daz_str_text(s->daz_file_name).c_str(), rc);
    m_state = DAZ_TASK_STATE_FAILED;
    s->errno_code = DAZ_ERR_ENGINE_CREATE;
    return DAZ_ERR_ENGINE;
  }
  s->etid = etid;
  m_hlsCreated = 1;
  SLOG_DEBUG(g_log, "QJCreateHlsTask succ, m_subInfo->etid=%d, m_subInfo_count=%d", (int)etid,
             m_subInfo_count);
  afterCreate(this, true);
  return startTaskNotSlice();
}

int32_t dazTask::startTaskNotSlice() {
  dazSubTask* s = m_subInfo;
  if (m_max_download_speed != -1) {
    int32_t rc = QJSetTaskSpeedLimit(s->etid, m_max_download_speed);
    SLOG_DEBUG(g_log, "etid:%llu, maxdlSp:%lld err:%d\n", ull(s->etid),
               (long long)m_max_download_speed, rc);
  }
  int32_t rc;
  if (m_readAtStart && &QJStartTaskAndGetInfo != nullptr) {
    auto reading = std::make_shared<dazEngineReading>();
    reading->etid = s->etid;
    rc = QJStartTaskAndGetInfo(s->etid, &reading->info, &reading->ex, &reading->code,
                               &reading->exCode);
    if (rc == QJ_API_SUCCESS) m_startReading = std::move(reading);
  } else {
    rc = QJStartTask(s->etid);
  }
  SLOG_DEBUG(g_log, "QJStartTask etid:%llu, err:%d\n", ull(s->etid), rc);
  if (rc == QJ_API_SUCCESS) {
    m_state = DAZ_TASK_STATE_RUNNING;
    return 0;
  }
  return startFailed();
}

int32_t dazTask::startFailed() {
  dazSubTask* s = m_subInfo;
  QJStopTaskWithReason(s->etid, 1004);
  QJReleaseTask(s->etid);
  s->etid = 0;
  m_state = DAZ_TASK_STATE_FAILED;
  s->errno_code = 99999;
  resetVipChannelState();
  return DAZ_ERR_ENGINE;
}

int32_t dazTask::getFileNameFromET(int32_t index) {
  dazSubTask* s = &m_subInfo[index];
  const std::string oldName = daz_str_text(s->daz_file_name);
  SLOG_DEBUG(g_log, "oldFileName=%s", oldName.c_str());
  TAG_URL_QUICK_INFO info{};
  if (QJGetUrlQuickInfo(s->etid, &info) != QJ_API_SUCCESS) {
    SLOG_ERROR(g_log, "dazTask::getFileNameFromET QJGetUrlQuickInfo failed, TaskId=[%llu:%d]",
               ull(m_taskid), index);
    return -1;
  }
  if (info.nState == 2) {
    info.szFileName[sizeof(info.szFileName) - 1] = '\0';
    info.szContentType[sizeof(info.szContentType) - 1] = '\0';
    SLOG_DEBUG(g_log, "dazTask::getFileNameFromET succeed, TaskId=[%llu:%d] fileNameAdvice=[%s]",
               ull(m_taskid), index, info.szFileName);
    std::string advice = info.szFileName;
    char* clean = nullptr;
    uint32_t len = 0;
    if (daz_getValidFileName(&clean, &len, advice.c_str()) > 0 && clean) advice.assign(clean, len);
    free(clean);
    size_t dot = advice.rfind('.');
    std::string suffix = dot == std::string::npos ? "" : advice.substr(dot);
    std::string contentType = info.szContentType;
    size_t slash = contentType.rfind('/');
    std::string subtype = slash == std::string::npos ? "" : contentType.substr(slash + 1);
    std::string name = oldName;
    if (s->file_name_type == 2) {
      if (!suffix.empty())
        name = oldName + suffix;
      else if (!subtype.empty())
        name = oldName + "." + subtype;
    } else {
      if (!suffix.empty())
        name = advice;
      else if (!subtype.empty())
        name = advice + "." + subtype;
    }
    daz_STR_DUP(&s->daz_file_name, name.c_str());
    s->play_url_refresh = 1;
    fileNameConflictProcess();
  } else if (info.nState == 3) {
    SLOG_ERROR(g_log, "dazTask::getFileNameFromET QJGetUrlQuickInfo state failed, TaskId=[%llu:%d]",
               ull(m_taskid), index);
  }
  std::string full = getFullName(index, false);
  SLOG_DEBUG(g_log, "getFullName=%s", full.c_str());
  if (full.empty() || s->daz_file_name.len == 0) {
    SLOG_ERROR(g_log, "getFullName failed, daz_file_name.len == 0");
    return -3;
  }
  int32_t rc = QJSetFileName(s->etid, full.c_str(), (uint32_t)full.size());
  if (rc == QJ_API_SUCCESS) {
    SLOG_DEBUG(g_log, "QJSetFileName succ, taskid=%llu", ull(m_taskid));
    return 1;
  }
  SLOG_ERROR(
      g_log,
      "dazTask::getFileNameFromET QJSetFileName failed, TaskId=[%llu:%d] strFullName=[%s], err=%d, "
      "file_name_type=%d",
      ull(m_taskid), index, full.c_str(), rc, s->file_name_type);
  daz_STR_DUP(&s->daz_file_name, oldName.c_str());
  if (m_manager) m_manager->indexChanged(this);
  return -3;
}

namespace {
bool counts(const dazTask* sub) { return sub->m_subInfo && sub->m_subInfo->is_select != 0; }
bool startable(const dazTask* sub) {
  return sub->m_state == DAZ_TASK_STATE_WAITING || sub->m_state == DAZ_TASK_STATE_STOPPED ||
         (sub->m_state == DAZ_TASK_STATE_FAILED && !sub->m_hasAvailSpace);
}
void resetSpace(dazTask* sub) {
  sub->m_state = DAZ_TASK_STATE_WAITING;
  sub->m_subInfo->failed_code = sub->m_subInfo->errno_code = 0;
  sub->m_hasAvailSpace = true;
}
}  // namespace

int32_t dazTask::getRunningGroupSubTaskCount() {
  auto* list = m_manager->getGroupSubTasks(m_taskid);
  if (!list) return DAZ_ERR_NO_TASK;
  int32_t running = 0;
  for (dazTask* sub : *list)
    if (counts(sub) && sub->m_state == DAZ_TASK_STATE_RUNNING) ++running;
  SLOG_DEBUG(g_log, "getRunningGroupSubTaskCount runningTask:%u", (uint32_t)running);
  return running;
}

int32_t dazTask::startGroupTask(int32_t maxCount, bool bySubTask) {
  m_subInfo->errno_code = QJ_API_SUCCESS;
  m_state = DAZ_TASK_STATE_RUNNING;
  auto* list = m_manager->getGroupSubTasks(m_taskid);
  if (bySubTask) {
    SLOG_DEBUG(g_log, "Start by sub task");
    m_manager->eventCallback(this, DAZ_EVENT_TASK_RUNNING);
    if (!list) {
      SLOG_WARN(g_log, "task not exist [%llu]", ull(m_taskid));
      return DAZ_ERR_NO_TASK;
    }
    SLOG_DEBUG(g_log, "subtask size=%llu", ull(list->size()));
    for (dazTask* sub : *list) {
      if (!counts(sub) || !startable(sub)) continue;
      SLOG_DEBUG(g_log, "taskid=%llu, state=%llu, hasAvailSpace=%u", ull(sub->m_taskid),
                 ull(sub->m_state), (uint32_t)sub->m_hasAvailSpace);
      if (sub->m_hasAvailSpace) continue;
      if (m_hasAvailSpace)
        resetSpace(sub);
      else
        SLOG_DEBUG(g_log, "NOT have avail space! subtask taskid=%llu", ull(sub->m_taskid));
    }
    return 0;
  }
  if (m_dplayerSubTask != -1) {
    SLOG_DEBUG(g_log, "has dplay skip.");
    return 0;
  }
  if (!list) {
    SLOG_WARN(g_log, "task not exist [%llu]", ull(m_taskid));
    return DAZ_ERR_NO_TASK;
  }
  int32_t running = getRunningGroupSubTaskCount();
  SLOG_DEBUG(g_log, "start %d subtask, max_count:%d, running:%d", maxCount - running, maxCount,
             running);
  if (maxCount - running > 0) {
    int32_t started = 0;
    for (dazTask* sub : std::vector<dazTask*>(list->begin(), list->end())) {
      if (!counts(sub) || !startable(sub)) continue;
      if (sub->m_favour == 4) {
        SLOG_DEBUG(g_log, "file removed from the drive, skip subtask [%llu]", ull(sub->m_taskid));
        continue;
      }
      if (!sub->m_hasAvailSpace || sub->m_subInfo->errno_code == DAZ_ERR_NO_SPACE) {
        SLOG_DEBUG(g_log, "subtaskid=%llu NOT has avail space", ull(sub->m_taskid));
        if (!m_hasAvailSpace) {
          SLOG_DEBUG(g_log, "NOT have avail space! subtask taskid=%llu", ull(sub->m_taskid));
          continue;
        }
        resetSpace(sub);
      }
      if (started < maxCount - running) {
        SLOG_DEBUG(g_log, "start subtask [%llu] ", ull(sub->m_taskid));
        int32_t rc = sub->startTask(false);
        m_manager->SaveTaskToDB(sub);
        if (rc != 0) {
          SLOG_DEBUG(g_log, "start subtask failed, err=%d", rc);
        } else {
          SLOG_DEBUG(g_log, "start subtask [%llu] succ", ull(sub->m_taskid));
          m_manager->eventCallback(sub, DAZ_EVENT_TASK_RUNNING);
          ++started;
        }
      } else {
        sub->m_state = DAZ_TASK_STATE_WAITING;
      }
    }
  }
  SLOG_DEBUG(g_log, "StartGroupTask succ, taskid=%llu, m_subInfo->etid=%d, m_subInfo_count=%d",
             ull(m_taskid), (int)m_subInfo->etid, m_subInfo_count);
  return 0;
}

int32_t dazTask::trytoStartDummyTask() {
  if (!m_isDummyTask) return 0;
  if (m_changeOriginUrl.empty()) {
    SLOG_DEBUG(g_log, "dummytask NO valid originurl");
    return 0;
  }
  if (!isDummyUrl()) {
    SLOG_DEBUG(g_log, "create_param url NOT dummy url");
    return 0;
  }
  daz_STR_DUP(&m_create_param->url, m_changeOriginUrl.c_str());
  if (m_manager) m_manager->indexChanged(this);
  int32_t rc = startTask(false);
  if (rc == 0) {
    m_isDummyTask = false;
    SLOG_DEBUG(g_log, "create dummy task succ");
  } else {
    SLOG_ERROR(g_log, "create dummy task failed, err=%d", rc);
  }
  return 0;
}

int32_t dazTask::changeOriginRes(const std::string& url) {
  if (m_isDummyTask) {
    if (!m_changeOriginUrl.empty()) {
      SLOG_ERROR(g_log, "changeOriginRes failed, cur state=%u, m_changeOriginUrl=%s, taskid=%llu",
                 (uint32_t)m_state, UrlForLog(m_changeOriginUrl).c_str(), ull(m_taskid));
      return DAZ_ERR_ORIGIN_STATE;
    }
    SLOG_DEBUG(g_log, "dummytask new url=%s, taskid=%llu, state=%u", UrlForLog(url).c_str(),
               ull(m_taskid), (uint32_t)m_state);
    m_changeOriginUrl = url;
    m_originChanged = true;
    trytoStartDummyTask();
    return 0;
  }
  SLOG_DEBUG(g_log, "old url=%s, changeOriginRes url=%s, taskid=%llu",
             UrlForLog(m_create_param->url).c_str(), UrlForLog(url).c_str(), ull(m_taskid));
  int32_t rc = QJChangeOriginRes(m_subInfo ? m_subInfo->etid : 0, url.c_str(), (int32_t)url.size());
  if (rc != QJ_API_SUCCESS) {
    SLOG_ERROR(g_log, "QJChangeOriginRes failed, ret=%d, taskid=%llu", rc, ull(m_taskid));
    return rc;
  }
  daz_STR_DUP(&m_create_param->url, url.c_str());
  if (m_manager) m_manager->indexChanged(this);
  return 0;
}

int32_t dazTask::setDplayerSubTask(int32_t subTaskId) {
  if (m_create_param && m_create_param->type == DAZ_TASK_TYPE_GROUP)
    setGroupDplayerSubTask(subTaskId);
  return 0;
}

int32_t dazTask::setGroupDplayerSubTask(int32_t subTaskId) {
  SLOG_DEBUG(g_log, "setGroupDplayerSubTask subTaskId:%d", subTaskId);
  if (subTaskId == -1) {
    m_dplayerSubTask = -1;
    startGroupTask(m_manager->m_groupSubMaxRunning, false);
    return 0;
  }
  auto* list = m_manager->getGroupSubTasks(m_taskid);
  if (!list) return DAZ_ERR_NO_TASK;
  const uint64_t wanted = (uint64_t)(int64_t)subTaskId;
  for (dazTask* sub : std::vector<dazTask*>(list->begin(), list->end())) {
    if (!counts(sub)) continue;
    if (sub->m_taskid == wanted) {
      if (sub->m_state == DAZ_TASK_STATE_WAITING || sub->m_state == DAZ_TASK_STATE_STOPPED) {
        sub->startTask(false);
        m_manager->UpdateSaveThenCallback(sub);
      }
    } else if (sub->m_state == DAZ_TASK_STATE_RUNNING) {
      sub->stopTask(1005);
      sub->m_state = DAZ_TASK_STATE_STOPPED;
      m_manager->UpdateSaveThenCallback(sub);
    }
  }
  m_dplayerSubTask = subTaskId;
  return 0;
}

int32_t dazTask::setAccelerateToken(int32_t index, const daz_accelerate_token_param* param) {
  if (!m_subInfo || m_subInfo_count == 0) return DAZ_ERR_NO_TASK;
  if (index < 0 || index >= m_subInfo_count || (size_t)index >= m_subTaskTokenParam.size()) {
    SLOG_ERROR(g_log, "INVALID sub_index");
    return DAZ_ERR_PARAM;
  }
  if (param->type == 1 || param->type == 2) m_subInfo[index].token_applied = 1;
  m_accelerateType = param->type;
  resetVipChannelState();
  auto* token = new AccTokenParam{param->type, daz_str_text(param->token), m_taskid};
  delete m_subTaskTokenParam[index];
  m_subTaskTokenParam[index] = token;
  if (m_state == DAZ_TASK_STATE_RUNNING) {
    TAG_ACCELERATE_TOKEN_PARAM p{(uint32_t)token->type, token->jwt.c_str(),
                                 (uint32_t)token->jwt.size(), m_taskid};
    const uint64_t etid = m_subInfo[index].etid;
    int32_t rc = QJSetAccelerateToken(etid, index, &p);
    SLOG_DEBUG(
        g_log,
        "taskid=%llu, sub_index=%d, QJSetAccelerateToken ret=%d nAccelerateType=%d etid=%llu",
        ull(m_taskid), index, rc, token->type, ull(etid));
    return rc;
  }
  SLOG_DEBUG(g_log, "setAccelerateToken state error, cur state=%d, taskid=%d, etid=%d",
             (int32_t)m_state, (int)m_taskid, (int)m_subInfo[index].etid);
  return DAZ_ERR_TASK_STATE;
}

void dazTask::removeAccelerateToken(int32_t index) {
  if (!m_subInfo || m_subInfo_count == 0 || index < 0 || index >= m_subInfo_count) return;
  m_subInfo[index].token_applied = 0;
  resetVipChannelState();
  m_accelerateType = 0;
  int32_t rc = QJRemoveAccelerateToken(m_subInfo[0].etid, index);
  SLOG_DEBUG(g_log, "taskid=%llu, sub_index=%d, QJRemoveAccelerateToken ret=%d", ull(m_taskid),
             index, rc);
}
