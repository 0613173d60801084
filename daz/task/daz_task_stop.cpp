// dazTask: ending the engine side of a task: stop, clean (with the run's
// bytes folded into the stored ones and, when asked, the files removed),
// suspend back to waiting, and completion of one file.
#include <vector>

#include "common/daz_common.h"
#include "task/daz_task.h"
#include "task/daz_task_manager.h"
#include "utility/slog.h"

namespace {
SLogId g_log("DAZ");
unsigned long long ull(uint64_t v) { return (unsigned long long)v; }
}  // namespace

int32_t dazTask::stopTask(uint32_t reason) {
  if (m_subInfo && m_subInfo_count > 0) {
    SLOG_DEBUG(g_log, "try to stop task, taskid=%d, etid=%d", (int)m_taskid, (int)m_subInfo->etid);
    QJStopTaskWithReason(m_subInfo->etid, reason);
    m_stop_time = dazTaskManager::s_nowSeconds();
    QJReleaseTask(m_subInfo->etid);
    m_subInfo->etid = 0;
    resetVipChannelState();
  }
  m_download_speed = 0;
  return 0;
}

void dazTask::resetVipChannelState() {
  if (!m_subInfo || m_subInfo_count == 0) return;
  for (int32_t i = 0; i < m_subInfo_count; ++i) {
    m_subInfo[i].vip_channel_state = 1;
    m_subInfo[i].dcdn_res_state = -1;
  }
  m_vipchannel_state = 1;
}

int32_t dazTask::stopAllSubTask(uint32_t reason) {
  auto* list = (m_create_param && m_create_param->type == DAZ_TASK_TYPE_GROUP &&
                m_group_taskid == 0 && m_manager->getTaskFromId(m_taskid) == this)
                   ? m_manager->getGroupSubTasks(m_taskid)
                   : nullptr;
  if (!list) {
    SLOG_ERROR(g_log, "subtask can not stop all subtask");
    return -1;
  }
  SLOG_DEBUG(g_log, "Try to stop all sub task,group taskid=%llu", ull(m_taskid));
  for (dazTask* sub : std::vector<dazTask*>(list->begin(), list->end())) {
    if (sub->m_state == DAZ_TASK_STATE_SUCCEEDED) continue;
    sub->cleanTask(false, false, reason);
    m_manager->UpdateSaveThenCallback(sub);
  }
  return 0;
}

int32_t dazTask::cleanTask(bool deleteFile, bool failed, uint32_t reason) {
  SLOG_DEBUG(g_log, "try to cleanTask, taskid=%d", (int)m_taskid);
  const uint32_t sent = failed ? 1011 : reason;
  for (int32_t i = 0; m_subInfo && i < m_subInfo_count; ++i) {
    dazSubTask& r = m_subInfo[i];
    if (r.etid != 0) {
      r.failed_code = QJStopTaskWithReason(r.etid, sent);
      if (r.failed_code == QJ_API_SUCCESS) {
        SLOG_DEBUG(g_log, "dazTask::cleanTask QJStopTask success, TaskId=[%llu:%d]", ull(m_taskid),
                   i);
        m_stop_time = dazTaskManager::s_nowSeconds();
      } else {
        SLOG_WARN(g_log, "dazTask::cleanTask QJStopTask failed, TaskId=[%llu:%d] rc=[%d]",
                  ull(m_taskid), i, r.failed_code);
      }
      r.failed_code = QJReleaseTask(r.etid);
      SLOG_DEBUG(g_log, "QJReleaseTask taskid:%llu etid:%llu err:%d\n", ull(m_taskid), ull(r.etid),
                 r.failed_code);
    }
    r.download_speed = 0;
    r.etid = 0;
    for (daz_transfer_info& t : r.transfer) t.speed = 0;
    if (r.state != DAZ_TASK_STATE_SUCCEEDED) {
      if (reason == 1009) {
        r.state = DAZ_TASK_STATE_FAILED;
        r.errno_code = DAZ_ERR_NO_SPACE;
        m_hasAvailSpace = false;
        SLOG_DEBUG(g_log, "stop reason: DAZ_TSR_NOT_DISK_SPACE");
      } else if (failed) {
        r.state = DAZ_TASK_STATE_FAILED;
        r.errno_code = (int32_t)reason;
      } else {
        r.state = DAZ_TASK_STATE_STOPPED;
      }
    }
  }
  resetVipChannelState();
  m_download_speed = 0;
  // A finished task whose file was being checked (it runs no engine task
  // meanwhile) is still finished when the check is cut short: a stop, or the
  // shut-down's, leaves it succeeded. The check's late answer is ignored.
  const bool checkCutShort = m_contentCheck != 0 && !failed && m_subInfo && m_subInfo_count == 1 &&
                             m_subInfo[0].state == DAZ_TASK_STATE_SUCCEEDED;
  m_contentCheck = 0;
  m_state = failed          ? DAZ_TASK_STATE_FAILED
            : checkCutShort ? DAZ_TASK_STATE_SUCCEEDED
                            : DAZ_TASK_STATE_STOPPED;
  m_origin_bytes += m_run_origin_bytes;
  m_server_bytes += m_run_server_bytes;
  m_p2p_bytes += m_run_p2p_bytes;
  m_dcdn_bytes += m_run_dcdn_bytes;
  m_run_origin_bytes = m_run_server_bytes = m_run_p2p_bytes = m_run_dcdn_bytes = 0;
  if (deleteFile && m_create_param) {
    const uint32_t type = m_create_param->type;
    if (type <= DAZ_TASK_TYPE_HLS) {
      std::string full = getFullName(0, false);
      if (!full.empty()) {
        QJClearTaskFile(full.c_str());
        SLOG_DEBUG(g_log, "dazTask::cleanTask remove TaskId=[%llu] strFullFile=[%s]", ull(m_taskid),
                   full.c_str());
      }
    } else {
      SLOG_DEBUG(g_log, "invalid task type=%d", (int)type);
    }
  }
  m_taskVipReported = false;
  if (m_vipReported)
    for (int32_t i = 0; i < m_subInfo_count; ++i) m_vipReported[i] = 0;
  return 1;
}

int32_t dazTask::suspendTask(uint32_t reason) {
  if (m_create_param && m_create_param->type == DAZ_TASK_TYPE_GROUP) {
    m_state = DAZ_TASK_STATE_WAITING;
    m_stop_time = dazTaskManager::s_nowSeconds();
    m_download_speed = 0;
    if (auto* list = m_manager->getGroupSubTasks(m_taskid)) {
      for (dazTask* sub : std::vector<dazTask*>(list->begin(), list->end())) {
        if (sub->m_state != DAZ_TASK_STATE_RUNNING) continue;
        sub->cleanTask(false, false, reason);
        sub->m_state = DAZ_TASK_STATE_WAITING;
        m_manager->UpdateSaveThenCallback(sub);
      }
    }
    return 0;
  }
  if (m_group_taskid != 0) {
    SLOG_ERROR(g_log, "NOT support suspend subtask");
    return -1;
  }
  cleanTask(false, false, reason);
  if (m_subInfo) m_subInfo->etid = 0;
  SLOG_DEBUG(g_log, "cleanTask ret=%d", 1);
  m_stop_time = dazTaskManager::s_nowSeconds();
  m_state = DAZ_TASK_STATE_WAITING;
  return 0;
}

int32_t dazTask::taskComplete(int32_t index) {
  if (m_subInfo && index >= 0 && index < m_subInfo_count) {
    QJStopTask(m_subInfo[index].etid);
    QJReleaseTask(m_subInfo[index].etid);
    m_subInfo[index].etid = 0;
    resetVipChannelState();
  }
  m_download_speed = 0;
  m_finish_time = dazTaskManager::s_nowSeconds();
  return 0;
}
