#include "download_dispatcher/vod_connect_dispatcher.h"

#include <algorithm>

#include "data_pipe/data_pipe.h"
#include "data_manager/vod_dispatch_define.h"
#include "download_dispatcher/dispatch_setting.h"
#include "task_stat/strategy_pipe_stat.h"
#include "utility/pal_time.h"
#include "utility/slog.h"

namespace {
SLogId s_logId("VodConnectDispatcher");

constexpr uint64_t kOriginRetryDelayMs = 500;
constexpr uint64_t kSlowOriginGraceMs = 5000;
}  // namespace

VodConnectDispatcher::VodConnectDispatcher(DispatchInfo* info, ResourceManager* manager,
                                           IDataPipeEvents* events, uint64_t taskId,
                                           uint32_t reportId)
    : CommonConnectDispatcher(info, manager, events, taskId, reportId) {
  const Setting& s = DispatchSetting();
  m_nPerBitratePlus = s.GetUInt32("download_play", "uint32_vodconn_perbitrate_plus", 1888);
  m_bCloseOriginPipeNotUrgent = s.GetBool("download_play", "b_close_origin_pipe_not_urgent", false);
}

uint64_t VodConnectDispatcher::Bitrate() const {
  const uint64_t br = m_pDispatchInfo->m_ullVideoBitrate;
  return br != 0 ? br : gVD.defaultMediaByteRate;
}

uint32_t VodConnectDispatcher::GetMaxOriginPipeCountLimit(bool initial) const {
  if (m_pDispatchInfo->m_nOuterOriginMaxPipeCount != -1)
    return static_cast<uint32_t>(m_pDispatchInfo->m_nOuterOriginMaxPipeCount);
  if (m_pDispatchInfo->m_nHubOriginMaxPipeCount != -1)
    return static_cast<uint32_t>(m_pDispatchInfo->m_nHubOriginMaxPipeCount);
  const uint64_t b = DispatchSetting().GetUInt32("origin", "origin_max_pipe_count", 4);
  const uint64_t base = gVD.idcOriginPipeCount;
  if (initial) return static_cast<uint32_t>(std::min(base, b));
  const uint64_t extra = m_nPerBitratePlus == 0 ? 0 : Bitrate() / m_nPerBitratePlus;
  return static_cast<uint32_t>(std::min(b, base + extra));
}

void VodConnectDispatcher::UpdateDispatchInfo() {
  CommonConnectDispatcher::UpdateDispatchInfo();
  ReportPipeLimitStats();
}

void VodConnectDispatcher::ReportPipeLimitStats() {
  if (m_nOriginMaxPipeCount == m_nLastReportedOriginMax) return;
  StrategyPipeStat::AddTaskStat(m_reportId, "OriginResourceMaxPipeCount", m_nOriginMaxPipeCount);
  StrategyPipeStat::AddTaskStat(m_reportId, "ServerMaxPipeCount", m_nServerMaxPipeCount);
  StrategyPipeStat::AddTaskStat(m_reportId, "MaxPhubPipeCount",
                                m_pDispatchInfo->m_phubResources.m_maxPipeCount);
  m_nLastReportedOriginMax = m_nOriginMaxPipeCount;
}

void VodConnectDispatcher::HandleOpenPipe() {
  if (IsReachGlobalPipeLimit()) return;
  DispatchOriginResource();
  QuickOpenPipe();
  TryUrgentOriginOpen();
}

bool VodConnectDispatcher::TryUrgentOriginOpen() {
  DispatchInfo& d = *m_pDispatchInfo;
  if (d.m_ePrior != 1 || m_pOriginRes == nullptr) return false;
  if (m_pOriginRes->m_pipeCount > m_nOriginMaxPipeCount) return false;
  for (auto& entry : d.m_mapPipeInfo) {
    if ((entry.first->m_resComeFrom & RCF_ORIGIN) == 0) continue;
    const DATA_PIPE_STATE state = entry.first->GetPipeState();
    if (state < DPS_READING || state == DPS_IDLE) return false;
  }
  IDataPipe* pipe = nullptr;
  return OpenPipe(m_pOriginRes, &pipe);
}

void VodConnectDispatcher::DispatchOriginResource() {
  if (m_pOriginRes == nullptr) return;
  DispatchInfo& d = *m_pDispatchInfo;
  ResDispatchInfo& info = d.GetResInfo(m_pOriginRes);
  const uint32_t n = m_nOriginMaxPipeCount;
  if (d.m_pOriginFirstPipe == nullptr && info.recvBytes == 0) {
    if (CanOpenPipe(m_pOriginRes, n, 0, 0, 0, kOriginRetryDelayMs))
      OpenPipe(m_pOriginRes, &d.m_pOriginFirstPipe);
    return;
  }
  while (m_pOriginRes->m_pipeCount < n) {
    if (IsReachGlobalPipeLimit() || !CanOpenPipe(m_pOriginRes, n, 0, 0, 0, kOriginRetryDelayMs))
      break;
    IDataPipe* pipe = nullptr;
    if (!OpenPipe(m_pOriginRes, &pipe)) {
      m_pOriginRes = m_pResourceManager->GetOriginRes(false);
      break;
    }
  }
}

bool VodConnectDispatcher::CanCloseOriginFirstPipe() {
  DispatchInfo& d = *m_pDispatchInfo;
  IDataPipe* first = d.m_pOriginFirstPipe;
  if (m_pOriginRes == nullptr || first == nullptr || !HasFileSize()) return false;
  if (first->m_totalRecvBytes < gVD.idcOriginPipeAssignRange) return false;
  if (d.m_nPriorSessionId == -1) return true;
  if (d.m_rqPrior.RangeQueueSize() == 0) return false;
  const uint64_t read = first->m_totalRecvBytes;
  const uint64_t play = d.m_rqPrior.Ranges(0).pos;
  const uint64_t distance = read > play ? read - play : play - read;
  return distance > static_cast<uint64_t>(gVD.area1UrgentDuration) * Bitrate();
}

void VodConnectDispatcher::TryCloseOriginPipe() {
  CommonConnectDispatcher::TryCloseOriginPipe();
  DispatchInfo& d = *m_pDispatchInfo;
  if (m_pOriginRes == nullptr || m_pOriginRes->m_pipeCount == 0) return;
  const uint64_t now = static_cast<uint64_t>(pal_current_tick_ms());
  if (d.m_ePrior == 3) {
    const uint64_t floor = Bitrate() * 1024 / 10;
    for (auto& entry : d.m_mapPipeInfo) {
      IDataPipe* pipe = entry.first;
      if ((pipe->m_resComeFrom & RCF_ORIGIN) == 0 || pipe->GetPipeState() != DPS_READING) continue;
      if (pipe->UpdateSpeed() >= floor || now < entry.second.lastAssignTime + kSlowOriginGraceMs)
        continue;
      SLOG_ERROR(s_logId, "ClosePipe pPipe=%p, reason:too slow origin", static_cast<void*>(pipe));
      ClosePipe(pipe);
      break;
    }
  }
  if (!m_bCloseOriginPipeNotUrgent || (d.m_ePrior != 3 && d.m_ePrior != 4)) return;
  if (m_pOriginRes == nullptr || m_pOriginRes->m_pipeCount == 0) return;
  const range& urgent = d.m_rVodUrgentArea;
  for (auto& entry : d.m_mapPipeInfo) {
    IDataPipe* pipe = entry.first;
    if ((pipe->m_resComeFrom & RCF_ORIGIN) == 0 || pipe->GetPipeState() != DPS_READING) continue;
    const RangeQueue& assigned = entry.second.assignRanges;
    bool useless = !assigned.IsRangeRelevant(d.PlayWindow());
    if (!useless && urgent.len != 0 && assigned.RangeQueueSize() != 0 && !urgent.open_ended() &&
        assigned.Ranges(0).pos >= urgent.end()) {
      useless = true;
    }
    if (!useless) continue;
    SLOG_INFO(s_logId,
              "ClosePipe pPipe=%p, reason:no intersection between m_rVodWindow and m_rAssigned",
              static_cast<void*>(pipe));
    ClosePipe(pipe);
    break;
  }
}
