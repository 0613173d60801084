#include "download_dispatcher/idc_connect_dispatcher.h"

#include <algorithm>

#include "data_pipe/data_pipe.h"
#include "download_dispatcher/dispatch_setting.h"
#include "utility/slog.h"

namespace {
SLogId s_logId("IdcConnectDispatcher");
}

uint32_t IdcConnectDispatcher::GetMaxOriginPipeCountLimit(bool) const {
  if (m_pDispatchInfo->m_nOuterOriginMaxPipeCount != -1)
    return static_cast<uint32_t>(m_pDispatchInfo->m_nOuterOriginMaxPipeCount);
  if (m_pDispatchInfo->m_nHubOriginMaxPipeCount != -1)
    return static_cast<uint32_t>(m_pDispatchInfo->m_nHubOriginMaxPipeCount);
  const Setting& s = DispatchSetting();
  return std::min(s.GetUInt32("origin", "origin_max_pipe_count", 4),
                  s.GetUInt32("idc_res", "idc_res_max_pipe_count", 2));
}

void IdcConnectDispatcher::TryCloseOriginPipe() {
  CommonConnectDispatcher::TryCloseOriginPipe();
  // Closing stops for this tick once no silent origin pipe is left, even
  // when the regulation still asks for less: a pipe that moves data is
  // never given up here, and the tick must go on to its other steps.
  while (m_pOriginRes != nullptr && m_pOriginRes->m_pipeCount != 0 &&
         CheckRegulationNeedClose(m_pOriginRes)) {
    IDataPipe* silent = nullptr;
    for (auto& entry : m_pDispatchInfo->m_mapPipeInfo) {
      if ((entry.first->m_resComeFrom & RCF_ORIGIN) != 0 && entry.first->m_speed == 0) {
        silent = entry.first;
        break;
      }
    }
    if (silent == nullptr) break;
    SLOG_INFO(s_logId, "ClosePipe pPipe=%p, pipeid=[%llu] reason:origin need close",
              static_cast<void*>(silent), static_cast<unsigned long long>(silent->m_ullPipeId));
    ClosePipe(silent);
  }
}
