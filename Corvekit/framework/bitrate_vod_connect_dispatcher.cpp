#include "Corvekit/framework/bitrate_vod_connect_dispatcher.h"

#include "data_manager/vod_dispatch_define.h"
#include "task_stat/strategy_pipe_stat.h"

namespace corvekit {

BitrateVodConnectDispatcher::BitrateVodConnectDispatcher(DispatchInfo* info,
                                                         ResourceManager* manager,
                                                         IDataPipeEvents* events, uint64_t taskId,
                                                         uint32_t reportId)
    : VodConnectDispatcher(info, manager, events, taskId, reportId), m_regulation(*this) {}

void BitrateVodConnectDispatcher::UpdateDispatchInfo() {
  m_regulation.Update();
  ReportPipeLimitStats();
}

uint32_t BitrateVodConnectDispatcher::GetMaxOriginPipeCountLimit(bool) const {
  // The origin limit is moved by UpdateMaxPipeCount alone; the common step
  // must find it unchanged.
  return VodConnectDispatcher::GetMaxOriginPipeCountLimit(true);
}

void BitrateVodConnectDispatcher::UpdateMaxPipeCount() {
  const uint64_t bitrate = m_pDispatchInfo->m_ullVideoBitrate != 0
                               ? m_pDispatchInfo->m_ullVideoBitrate
                               : gVD.defaultMediaByteRate;
  const uint64_t extra = m_nPerBitratePlus == 0 ? 0 : bitrate / m_nPerBitratePlus;
  const uint32_t before = m_nOriginMaxPipeCount;
  if (extra != m_appliedExtra) {
    const int64_t moved = (int64_t)m_nOriginMaxPipeCount + (int64_t)extra - (int64_t)m_appliedExtra;
    m_nOriginMaxPipeCount = moved < 0 ? 0 : (uint32_t)moved;
    m_appliedExtra = extra;
  }
  // The common step keeps the limit (its own figure is the start value) and
  // updates the mirror limits.
  const uint32_t kept = m_nOriginMaxPipeCount;
  CommonConnectDispatcher::UpdateMaxPipeCount();
  const bool commonMoved = m_nOriginMaxPipeCount != kept;
  m_nOriginMaxPipeCount = kept;
  if (kept != before || commonMoved)
    StrategyPipeStat::AddTaskStat(m_reportId, "OriginResourceMaxPipeCount", kept);
}

}  // namespace corvekit
