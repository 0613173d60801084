#include "Corvekit/framework/im_connect_dispatcher.h"

#include <algorithm>

#include "data_pipe/data_pipe.h"
#include "download_dispatcher/dispatch_setting.h"
#include "task_stat/strategy_pipe_stat.h"

namespace corvekit {

IMConnectDispatcher::IMConnectDispatcher(DispatchInfo* info, ResourceManager* manager,
                                         IDataPipeEvents* events, uint64_t taskId,
                                         uint32_t reportId)
    : RegulatedConnectDispatcher(info, manager, events, taskId, reportId) {
  m_pDispatchInfo->m_bSmallFilePhase = true;
}

uint32_t IMConnectDispatcher::GetMaxOriginPipeCountLimit(bool initial) const {
  const uint32_t common = CommonConnectDispatcher::GetMaxOriginPipeCountLimit(initial);
  return m_pDispatchInfo->m_bSmallFilePhase ? std::min<uint32_t>(common, 3) : common;
}

void IMConnectDispatcher::UpdateMaxPipeCount() {
  DispatchInfo& d = *m_pDispatchInfo;
  const uint64_t small = DispatchSetting().GetUInt64("task", "small_file_size", 10485760);
  if (d.m_bSmallFilePhase && d.HasFileSize() && d.FileSize() > small) {
    d.m_bSmallFilePhase = false;
    m_nOriginMaxPipeCount = DispatchSetting().GetUInt32("origin", "origin_max_pipe_count", 4);
  }
  CommonConnectDispatcher::UpdateMaxPipeCount();
}

void IMConnectDispatcher::HandleOpenPipe() {
  if (!m_pDispatchInfo->m_bSmallFilePhase) return RegulatedConnectDispatcher::HandleOpenPipe();
  if (IsReachGlobalPipeLimit()) return;
  DispatchOriginResource();
}

bool IMConnectDispatcher::CanCloseOriginFirstPipe() {
  DispatchInfo& d = *m_pDispatchInfo;
  if (d.m_bSmallFilePhase && d.m_rqUncomplete.RangeQueueSize() != 0 &&
      d.m_pOriginFirstPipe != nullptr &&
      d.m_pOriginFirstPipe->m_totalRecvBytes >= d.m_rqUncomplete.Ranges().front().pos)
    return false;
  return RegulatedConnectDispatcher::CanCloseOriginFirstPipe();
}

uint64_t IMDispatchStrategy::SmallFileThird() const {
  DispatchInfo& d = *m_pDispatchInfo;
  if (!d.m_bSmallFilePhase || !d.HasFileSize() || d.FileSize() == 0) return 0;
  return d.FileSize() / 3;
}

bool IMDispatchStrategy::DispatchNormalRange(IDataPipe* pipe) {
  const DATA_PIPE_STATE state = pipe->GetPipeState();
  if (state != DPS_CONNECTED && state != DPS_IDLE) return false;
  if (DispatchErrorRange(pipe)) return true;
  m_rqNeedDownload = m_pDispatchInfo->m_rqNeedDownload;
  if (m_pDispatchInfo->m_pOriginFirstPipe != nullptr) {
    const uint64_t third = SmallFileThird();
    m_rqNeedDownload -= range(0, third != 0 ? third : m_pDispatchInfo->m_nAssignRangeSize);
  }
  if (m_rqNeedDownload.RangeQueueSize() != 0) return DispatchUncompleteRange(pipe);
  return DispatchOverlapAssignRange(pipe);
}

uint32_t IMDispatchStrategy::CalcRangeLengthForAssign(IDataPipe* pipe, bool& isPrioRes) {
  const uint64_t third = SmallFileThird();
  if (third != 0) return (uint32_t)std::min<uint64_t>(third, UINT32_MAX);
  return CommonDispatchStrategy::CalcRangeLengthForAssign(pipe, isPrioRes);
}

bool MakeFrameworkExtraStrategy(int32_t type, DispatchInfo* info, ResourceManager* manager,
                                IDataPipeEvents* events, uint64_t taskId, uint32_t reportId,
                                bool external, IConnectDispatcher** connect,
                                IDispatchStrategy** strategy) {
  if (type != kImStrategyType) return false;
  *connect = new IMConnectDispatcher(info, manager, events, taskId, reportId);
  *strategy = new IMDispatchStrategy(info, *connect, taskId, reportId, external);
  return true;
}

}  // namespace corvekit
