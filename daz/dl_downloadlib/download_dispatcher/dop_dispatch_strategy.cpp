/*
 * Offers a pipe only those play-position ranges that are still wanted, lie in the no-data window
 * and are not bad for its resource; -1 turns the pipe or phase down, 0 means nothing to fetch.
 */
#include "download_dispatcher/dop_dispatch_strategy.h"

#include "data_pipe/data_pipe.h"

int32_t DopDispatchStrategy::DispatchPriorRange(IDataPipe* pipe) {
  DispatchInfo& d = *m_pDispatchInfo;
  const DATA_PIPE_STATE state = pipe->GetPipeState();
  if (state != DPS_CONNECTED && state != DPS_IDLE) return -1;
  const uint32_t phase = d.m_ePrior;
  if (phase < 1 || phase > 4) return 0;
  if (phase == 1) return -1;
  const RangeQueue& work = phase == 2 ? d.m_rqNeedDownload : d.m_rqUncomplete;
  RangeQueue need;
  d.m_rqPrior.SameTo(work, need);
  need.Same(d.m_rNoDataWindow);
  if (IResource* res = d.GetPipeResourcePtr(pipe)) need -= res->m_badRanges;
  if (need.RangeQueueSize() == 0) return 0;
  return DispatchPriorNeed(pipe, phase, need);
}
