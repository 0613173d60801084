#include "download_dispatcher/prefetch_dispatch_strategy.h"

#include <vector>

#include "data_pipe/data_pipe.h"
#include "utility/pal_time.h"
#include "utility/slog.h"

namespace {
SLogId s_logId("PrefetchDispatchStrategy");
}

void PrefetchDispatchStrategy::DispatchIdlePipe() {
  std::vector<IDataPipe*> idle;
  m_pConnectDispatcher->GetIdlePipes(idle);
  for (IDataPipe* pipe : idle) {
    if (!DispatchNormalPipe(pipe)) break;
  }
}

bool PrefetchDispatchStrategy::DispatchNormalPipe(IDataPipe* pipe) {
  PipeDispatchInfo* info = m_pDispatchInfo->GetPipeInfo(pipe);
  if (info == nullptr) {
    SLOG_ERROR(s_logId, "PrefetchDispatchStrategy::DispatchNormalPipe Pipe Destroyed pDataPipe=%p",
               static_cast<void*>(pipe));
    return false;
  }
  if (m_prefetched.size() >= kMaxResources || m_prefetched.count(info->resource) != 0) return false;
  if (info->assignRanges.RangeQueueSize() == 0 && pipe->GetPipeType() == DPT_HTTP &&
      pipe->GetPipeState() == DPS_CONNECTED) {
    info->lastAssignTime = static_cast<uint64_t>(pal_current_tick_ms());
    // The empty range at 0, kept as it is (a range set drops empty ranges
    // when they are added).
    info->assignRanges.Clear();
    info->assignRanges.InterRanges().push_back(range(0, 0));
    m_prefetched.insert(info->resource);
    pipe->ChangeRanges(&info->assignRanges);
  }
  return true;
}
