#include "task_manager/cdn_task.h"

#include "download_dispatcher/level_res_strategy.h"
#include "download_dispatcher/p2sp_download_dispatcher.h"
#include "resource/resource.h"
#include "utility/pal_time.h"
#include "utility/slog.h"

namespace {
SLogId s_logId("cdn_task");
}  // namespace

CDNTask::CDNTask(uint64_t taskId) : P2spTask(taskId, 1) { m_downloadStrategy = kIdcStrategy; }

uint64_t CDNTask::ToBytesPerSecond(int32_t kibps) {
  return kibps < 0 ? kNoThreshold : static_cast<uint64_t>(kibps) * 1024;
}

int32_t CDNTask::SetCandidateResSpeed(int32_t speedKiBps) {
  if (speedKiBps < -1) {
    SLOG_ERROR(s_logId, "CandidateResSpeed MUST large than -1.");
    return 9112;
  }
  m_candidateSpeed = speedKiBps;
  if (m_status == QJ_TASK_RUNNING) InternalSetCandidateResSpeed(speedKiBps, 0);
  return 9000;
}

void CDNTask::InternalSetCandidateResSpeed(int32_t taskSpeed, int32_t globalSpeed) {
  const uint64_t task = ToBytesPerSecond(taskSpeed);
  const uint64_t global = ToBytesPerSecond(globalSpeed);
  SLOG_INFO(s_logId, "reportid: [%u] idc threshold task=%llu global=%llu", m_reportId,
            static_cast<unsigned long long>(task), static_cast<unsigned long long>(global));
  StatInt("IdcSpeedThreshold", static_cast<int64_t>(task));
  StatInt("GlobalIdcSpeedThreshold", static_cast<int64_t>(global));
  if (m_dispatcher == nullptr) return;
  QueryAllPeerLevelStrategy record;
  record.strategyFlag = kIdcStrategyFlag;
  record.globalThreshold = global;
  record.taskThreshold = task;
  record.peerPriority = kIdcPeerPriority;
  SubTaskLevelResStrategy* strategy = m_dispatcher->GetLevelResourceStrategy(kIdcStrategyFlag);
  if (strategy == nullptr) return;
  // The origin's pipes ask the injector for the flag's controller.
  m_speedInjector.SetStrategySpeedController(kIdcStrategyFlag, &strategy->m_controller);
  const uint64_t now = static_cast<uint64_t>(pal_current_tick_ms());
  NotifyTaskHasLevelResStrategy(strategy, now);
  strategy->SetSpeedThreshold(&record, now);
}

void CDNTask::OnPeerResHubThresholds(const PeerResHubThresholds& hub) {
  // The host's threshold, once set, outranks the hub's.
  if (m_candidateSpeed != kUnsetSpeed) return;
  if (hub.originStrategy >= 0 && m_dispatcher != nullptr) {
    m_dispatcher->SetHubOriginStrategy(static_cast<uint32_t>(hub.originStrategy));
  }
  if (hub.candidateSpeed < -1 || hub.globalCandidateSpeed < -1) {
    SLOG_ERROR(s_logId, "CandidateResSpeed MUST large than -1.");
    return;
  }
  m_hubCandidateSpeed = hub.candidateSpeed;
  m_hubGlobalCandidateSpeed = hub.globalCandidateSpeed;
  m_hasHubThresholds = true;
  InternalSetCandidateResSpeed(m_hubCandidateSpeed, m_hubGlobalCandidateSpeed);
}

void CDNTask::OnQuerySuccess(IHubProtocol* protocol, ProtocolResponse* response) {
  // The peer-resource answer is not decoded by this engine yet (no hub
  // client); its thresholds arrive through OnPeerResHubThresholds.
  P2spTask::OnQuerySuccess(protocol, response);
}

int32_t CDNTask::SetFileNameLater(const char* name, uint32_t length) {
  const int32_t ret = P2spTask::SetFileNameLater(name, length);
  if (m_candidateSpeed != kUnsetSpeed) {
    InternalSetCandidateResSpeed(m_candidateSpeed, 0);
  } else if (m_hasHubThresholds) {
    InternalSetCandidateResSpeed(m_hubCandidateSpeed, m_hubGlobalCandidateSpeed);
  }
  return ret;
}

void CDNTask::InitTaskStartTime() {
  Task::InitTaskStartTime();
  InternalSetCandidateResSpeed(m_candidateSpeed, 0);
}

void CDNTask::InitTaskStatData() {
  StatInt("IdcSpeedThreshold", 0);
  StatInt("GlobalIdcSpeedThreshold", 0);
  P2spTask::InitTaskStatData();
}

void CDNTask::InitOriginResource(bool again) {
  P2spTask::InitOriginResource(again);
  if (m_dispatcher == nullptr) return;
  if (IResource* origin = m_dispatcher->GetOriginRes(false))
    origin->m_strategyFlag = kIdcStrategyFlag;
}
