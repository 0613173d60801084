#include "task_manager/wrapper_task.h"

#include <cstring>

#include "utility/uri.h"
#include "task_manager/qj_download_lib.h"
#include "utility/speed_manager.h"
#include "task_stat/task_stat_module.h"
#include "utility/pal_time.h"
#include "utility/singleton_ex.h"
#include "utility/url_for_log.h"

namespace {

qjdownloadlib::TaskStatModule* Stats() {
  return SingletonEx<qjdownloadlib::TaskStatModule>::GetInstance();
}

}  // namespace

int32_t WrapperTask::BeginStart() {
  switch (m_status) {
    case QJ_TASK_IDLE:
      break;
    case QJ_TASK_RUNNING:
      return QJ_API_TASK_RUNNING;
    case QJ_TASK_STOPPED:
      return QJ_API_TASK_STOPPED;
    default:
      return QJ_API_TASK_FINISHED;
  }
  m_status = QJ_TASK_RUNNING;
  if (auto* s = Stats()) {
    s->StartTask(m_reportId, 0, m_seqId, GetTaskModeName(static_cast<int32_t>(m_createMode)),
                 UrlForLog(), m_path, m_fileName);
  }
  return QJ_API_SUCCESS;
}

void WrapperTask::StatText(const std::string& key, const std::string& value) {
  if (auto* s = Stats()) s->AddTaskStatInfo(m_reportId, key, value);
}

void WrapperTask::StatInt(const std::string& key, int64_t value, int mode) {
  if (auto* s = Stats()) s->AddTaskStatInfo(m_reportId, key, value, mode);
}

void WrapperTask::InitCommonStatData() {
  StatInt("AppSeqId", m_seqId);
  StatText("Url", UrlForLog());
  StatInt("StopReason", 0);
  StatInt("TaskType", GetTaskType());
  StatText("Status", GetTaskStatusName(m_status));
  StatInt("TaskStartTime", static_cast<int64_t>(pal_current_time_ms()));
  StatInt("TaskSpeedLimit", -1);
  StatInt("DownloadSpeedLimit", -1);
}

void WrapperTask::TakeDownSubTask(Task* sub, uint32_t reason) {
  sub->StopTask(reason);
  sub->UnInitManager();
  long long download = -1, upload = -1;
  if (auto* speed = SingletonEx<SpeedManager>::GetInstance())
    speed->GetSpeedLimit(download, upload);
  StatInt("DownloadSpeedLimit", download);
  StatInt("TaskSpeedLimit", GetTaskMaxDownloadSpeedLimit());
}

std::string WrapperTask::UrlForLog() const { return ::UrlForLog(m_strUrl); }

int32_t WrapperTask::OwnTaskInfo(TAG_QJ_TASK_INFO_EX* info) const {
  const uint32_t extraCount = info->nExtraCount;
  const uint32_t* extraKinds = info->pExtraKinds;
  TAG_QJ_SPEED_BYTES* extraStat = info->pExtraStat;
  std::memset(info, 0, sizeof(*info));
  info->nExtraCount = extraCount;
  info->pExtraKinds = extraKinds;
  info->pExtraStat = extraStat;
  info->nLength = sizeof(*info);
  info->nTaskStatus = static_cast<uint32_t>(m_status);
  info->nErrorCode = m_errorCode;
  return kOk;
}

int32_t WrapperTask::StopRefusal() const {
  if (m_status == QJ_TASK_IDLE) return 9107;
  if (m_status == QJ_TASK_STOPPED) return QJ_API_TASK_STOPPED;
  return 0;
}

int32_t WrapperTask::EndStop(uint32_t reason) {
  m_delayed.Clear();
  StatInt("StopReason", reason);
  m_status = QJ_TASK_STOPPED;
  if (auto* s = Stats()) s->StopTask(m_reportId);
  m_reportId = 0;
  return QJ_API_SUCCESS;
}

void WrapperTask::SetTaskFinish(int32_t error) {
  if (m_status == QJ_TASK_SUCCESS || m_status == QJ_TASK_FAILED) return;
  m_errorCode = error;
  m_status = error != 0 ? QJ_TASK_FAILED : QJ_TASK_SUCCESS;
  StatInt("ErrorCode", error);
  StatText("Status", GetTaskStatusName(m_status));
}

int32_t WrapperTask::NameSubTask(Task* sub, SLogId& log, const std::string& path,
                                 const std::string& name) {
  const unsigned long long id = GetTaskId();
  int32_t ret = sub->SetFileName(name);
  if (ret != QJ_API_SUCCESS) {
    SLOG_ERROR(log, "SetFileName failed, TaskId=[%llu] strFilename=[%s] nErrno=[%d] strUrl=[%s]",
               id, name.c_str(), ret, UrlForLog().c_str());
    delete sub;
    return ret;
  }
  ret = sub->SetPath(path);
  if (ret != QJ_API_SUCCESS) {
    SLOG_ERROR(log, "SetPath failed, TaskId=[%llu] path=[%s] nErrno=[%d] strUrl=[%s]", id,
               path.c_str(), ret, UrlForLog().c_str());
    delete sub;
    return ret;
  }
  return QJ_API_SUCCESS;
}

int32_t WrapperTask::InitAndStartSubTask(Task* sub, SLogId& log,
                                         const std::function<void()>& beforeStart,
                                         const std::function<void(Task*, uint32_t)>& stop) {
  const unsigned long long id = GetTaskId();
  int32_t ret = sub->InitManager();
  if (ret != 0 && ret != QJ_API_SUCCESS) {
    sub->UnInitManager();
    SLOG_ERROR(log, "InitManager failed, TaskId=[%llu] nErrno=[%d] strUrl=[%s]", id, ret,
               UrlForLog().c_str());
    delete sub;
    return ret;
  }
  if (beforeStart) beforeStart();
  ret = sub->StartTask();
  if (ret != QJ_API_SUCCESS) {
    stop(sub, static_cast<uint32_t>(ret));
    SLOG_ERROR(log, "StartTask failed, TaskId=[%llu] nErrno=[%d] strUrl=[%s]", id, ret,
               UrlForLog().c_str());
    delete sub;
    return ret;
  }
  return QJ_API_SUCCESS;
}
