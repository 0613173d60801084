/*
 * Gives idle pipes one long request that starts at the first position still needed and runs to the
 * end of the file. DispatchIdlePipe() picks the pipes without an assigned range; the two dispatch
 * methods choose the range, and AssignRangeToPipe() hands it over and updates the shared queues in
 * the dispatch info.
 */
#include "download_dispatcher/browser_dispatch_strategy.h"

#include <algorithm>
#include <vector>

#include "data_pipe/data_pipe.h"
#include "utility/pal_time.h"
#include "utility/slog.h"

namespace {
SLogId s_logId("BrowserDispatchStrategy");
}

uint64_t BrowserDispatchStrategy::CalcBeginDownloadPos() {
  DispatchInfo& d = *m_pDispatchInfo;
  uint64_t pos = d.m_rqUncomplete.RangeQueueSize() == 0 ? 0 : d.m_rqUncomplete.Ranges(0).pos;
  if (d.m_pErrorRangeMap != nullptr) {
    // A bad range may lie before the first missing byte and has to be fetched again: with data
    // missing from 5000 and a bad range at 2000, the result is 2000.
    for (auto& entry : *d.m_pErrorRangeMap) pos = std::min(pos, entry.first.pos);
  }
  return pos;
}

void BrowserDispatchStrategy::DispatchIdlePipe() {
  std::vector<IDataPipe*> idle;
  m_pConnectDispatcher->GetIdlePipes(idle);
  for (IDataPipe* pipe : idle) {
    PipeDispatchInfo* info = m_pDispatchInfo->GetPipeInfo(pipe);
    if (info == nullptr) {
      SLOG_ERROR(s_logId, "BrowserDispatchStrategy::DispatchIdlePipe Pipe Destroyed pDataPipe=%p",
                 static_cast<void*>(pipe));
      continue;
    }
    if (info->assignRanges.RangeQueueSize() == 0) DispatchAtPipe(pipe);
  }
}

void BrowserDispatchStrategy::DispatchOriginFirstPipe(IDataPipe* pipe) {
  DispatchInfo& d = *m_pDispatchInfo;
  range r(0, range::nlength);
  // Without a known size no end can be computed, so the range stays at position 0 with the length
  // range::nlength.
  if (d.IsContinueTask() && d.HasFileSize()) {
    r = range::from_to(CalcBeginDownloadPos(), d.FileSize());
    SLOG_INFO(
        s_logId,
        "AssignRangeToPipe ContinueTask & HasFileSize, SessionId=[%d] PipeId=[%llu] range=[%s]",
        d.m_nPriorSessionId, static_cast<unsigned long long>(pipe->m_ullPipeId),
        r.to_string().c_str());
  } else {
    SLOG_INFO(s_logId,
              "AssignRangeToPipe NewTask or NoFileSize, SessionId=[%d] PipeId=[%llu] range=[%s]",
              d.m_nPriorSessionId, static_cast<unsigned long long>(pipe->m_ullPipeId),
              r.to_string().c_str());
  }
  AssignRangeToPipe(r, pipe);
}

bool BrowserDispatchStrategy::DispatchNormalPipe(IDataPipe* pipe) {
  DispatchInfo& d = *m_pDispatchInfo;
  IResource* res = d.GetPipeResourcePtr(pipe);
  range r(0, range::nlength);
  // A start other than 0 needs a resource that can serve ranges; otherwise the request covers the
  // file from its beginning again.
  if (res != nullptr && res->IsSupportRange(true) && d.HasFileSize()) {
    r = range::from_to(CalcBeginDownloadPos(), d.FileSize());
    SLOG_INFO(
        s_logId,
        "AssignRangeToPipe SupportRange & HasFileSize, SessionId=[%d] PipeId=[%llu] range=[%s]",
        d.m_nPriorSessionId, static_cast<unsigned long long>(pipe->m_ullPipeId),
        r.to_string().c_str());
  } else {
    SLOG_INFO(
        s_logId,
        "AssignRangeToPipe UnSupportRange or NoFileSize, SessionId=[%d] PipeId=[%llu] range=[%s]",
        d.m_nPriorSessionId, static_cast<unsigned long long>(pipe->m_ullPipeId),
        r.to_string().c_str());
  }
  AssignRangeToPipe(r, pipe);
  return true;
}

void BrowserDispatchStrategy::AssignRangeToPipe(const range& r, IDataPipe* pipe) {
  DispatchInfo& d = *m_pDispatchInfo;
  PipeDispatchInfo* info = d.GetPipeInfo(pipe);
  if (info == nullptr) {
    SLOG_ERROR(s_logId, "CommonDispatchStrategy::DispatchIdlePipe Pipe Destroyed pDataPipe=%p",
               static_cast<void*>(pipe));
    return;
  }
  const uint64_t now = static_cast<uint64_t>(pal_current_tick_ms());
  info->lastAssignTime = now;
  // Replaces what was assigned before. It has to be filled before ChangeRanges(), which receives a
  // pointer to this same queue.
  info->assignRanges = RangeQueue(r);
  d.m_ullLastAssignRangeTime = now;
  if (info->resource != nullptr && info->resource->m_resComeFrom == RCF_ORIGIN)
    d.m_ullLastOriginAssignTime = now;
  pipe->ChangeRanges(&info->assignRanges);
  // The range moves from the needed queue to the downloading one, so both stay in step with the
  // assignment.
  d.m_rqNeedDownload -= r;
  d.UpdateDownloadingRangeQueue(r, true);
}
