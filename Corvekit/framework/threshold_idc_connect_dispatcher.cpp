#include "Corvekit/framework/threshold_idc_connect_dispatcher.h"

#include <algorithm>
#include <vector>

#include "data_pipe/data_pipe.h"
#include "download_dispatcher/dispatch_setting.h"
#include "download_dispatcher/p2sp_download_dispatcher.h"
#include "utility/slog.h"
#include "utility/speed_controller.h"

namespace corvekit {

namespace {
SLogId s_logId("IdcConnectDispatcher");
}

ThresholdIdcConnectDispatcher::ThresholdIdcConnectDispatcher(
    DispatchInfo* info, ResourceManager* manager, IDataPipeEvents* events,
    SpeedController* originTask, SpeedController* originGlobal, uint64_t taskId, uint32_t reportId)
    : RegulatedConnectDispatcher(info, manager, events, taskId, reportId),
      m_originTask(originTask),
      m_originGlobal(originGlobal) {}

uint32_t ThresholdIdcConnectDispatcher::GetMaxOriginPipeCountLimit(bool initial) const {
  const uint32_t common = CommonConnectDispatcher::GetMaxOriginPipeCountLimit(initial);
  return std::min(common, DispatchSetting().GetUInt32("idc_res", "idc_res_max_pipe_count", 2));
}

void ThresholdIdcConnectDispatcher::SetIdcSpeedThreshold(uint64_t task, uint64_t global) {
  m_taskThreshold = task;
  m_globalThreshold = global;
  auto limit = [](uint64_t v) {
    return v == kNoThreshold ? (int64_t)-1 : (int64_t)std::min<uint64_t>(v, INT64_MAX);
  };
  if (m_originTask != nullptr) m_originTask->SetSpeedLimit(limit(task), false);
  if (m_originGlobal != nullptr) m_originGlobal->SetSpeedLimit(limit(global), false);
}

void ThresholdIdcConnectDispatcher::DispatchOriginResource() {
  if (m_taskThreshold == 0) return;
  RegulatedConnectDispatcher::DispatchOriginResource();
}

void ThresholdIdcConnectDispatcher::HandleClosePipe() {
  RegulatedConnectDispatcher::HandleClosePipe();
  if (m_pOriginRes == nullptr || m_taskThreshold == kNoThreshold ||
      m_globalThreshold == kNoThreshold || m_pDispatchInfo->m_ePrior != 0)
    return;
  if (m_taskThreshold == 0 && m_globalThreshold == 0)
    CloseOriginPipe((uint32_t)m_pOriginRes->m_pipeCount);
}

void ThresholdIdcConnectDispatcher::CloseOriginPipe(uint32_t count) {
  std::vector<IDataPipe*> order;
  IDataPipe* first = m_pDispatchInfo->m_pOriginFirstPipe;
  std::vector<IDataPipe*> others;
  for (auto& entry : m_pDispatchInfo->m_mapPipeInfo) {
    IDataPipe* pipe = entry.first;
    if ((pipe->m_resComeFrom & RCF_ORIGIN) == 0) continue;
    if (pipe == first)
      order.insert(order.begin(), pipe);
    else
      others.push_back(pipe);
  }
  std::stable_sort(others.begin(), others.end(),
                   [](IDataPipe* a, IDataPipe* b) { return a->GetAvgSpeed() > b->GetAvgSpeed(); });
  order.insert(order.end(), others.begin(), others.end());
  for (size_t i = 0; i < order.size() && i < count; ++i) {
    SLOG_INFO(s_logId, "close pipe PipeId=[%llu] TaskId=[%llu], reason: save IDC flow",
              (unsigned long long)order[i]->m_ullPipeId, (unsigned long long)m_taskId);
    ClosePipe(order[i]);
  }
}

uint64_t ThresholdIdcConnectDispatcher::GetNotOriginResSpeed() const {
  return m_ullMirrorSpeed + m_ullDcdnSpeed + m_ullPhubSpeed + m_ullLanSpeed;
}

ThresholdIdcConnectDispatcher* IdcConnectDispatcherOf(P2spDownloadDispatcher* dispatcher) {
  if (dispatcher == nullptr || dispatcher->GetStrategyType() != DS_IDC) return nullptr;
  return dynamic_cast<ThresholdIdcConnectDispatcher*>(dispatcher->GetConnectDispatcher());
}

}  // namespace corvekit
