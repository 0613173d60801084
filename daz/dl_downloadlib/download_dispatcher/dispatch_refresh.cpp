/*
 * Copies the state of a task into its dispatch record once per tick. The index facts come first
 * because the assignment size is worked out from them, and the range sets follow in the order in
 * which they derive from each other.
 */
#include "download_dispatcher/dispatch_refresh.h"

#include "data_manager/task_index_info.h"
#include "utility/pal_time.h"

void RefreshIndexFacts(DispatchInfo& d, TaskIndexInfo* index) {
  if (index == nullptr) return;
  DispatchIndexFacts& facts = d.m_indexFacts;
  uint64_t size = 0;
  facts.hasFileSize = index->FileSize(size);
  facts.fileSize = facts.hasFileSize ? size : 0;
  facts.hasBcid = !index->BCID().empty();
  // A continued task already holds part of the file: its first origin pipe
  // asks from where the written data ends, not for the whole file again.
  facts.createMode = index->IsTaskContinueMode() ? 1 : 0;
}

void RefreshDispatchInfo(DispatchInfo& d, IDispatcherDataManager* dataManager, TaskIndexInfo* index,
                         uint64_t startTick, uint64_t recvBytes, bool subtractExcluded) {
  RefreshIndexFacts(d, index);
  const uint64_t now = static_cast<uint64_t>(pal_current_tick_ms());
  // Held at 0 when the start lies ahead, as the unsigned difference would wrap.
  d.m_ullTaskElapsedMs = now > startTick ? now - startTick : 0;
  d.m_ullRecvBytes = recvBytes;
  d.UpdateAssignRangeSize();
  // Without a data manager the range sets and speed keep their previous values.
  if (dataManager == nullptr) return;
  RangeQueue uncomplete;
  dataManager->GetUncompleteRangeQueue(uncomplete);
  d.m_rqUncomplete = uncomplete;
  d.UpdateDownloadingRangeQueue();
  d.m_rqNeedDownload = d.m_rqUncomplete;
  // With 0-999 uncomplete and 0-299 downloading, 300-999 remains to be fetched.
  d.m_rqNeedDownload -= d.m_rqDownloading;
  if (subtractExcluded) d.m_rqNeedDownload -= d.m_rqExcluded;
  d.m_bNoDataFileMode = dataManager->IsNoDataFileMode();
  RangeQueue recved;
  dataManager->GetRecvedRangeQueue(recved);
  d.m_rqRecved = recved;
  ErrorRangeMap* errors = nullptr;
  dataManager->GetErrorRangeMap(&errors);
  // The record keeps a pointer, not a copy, so the map must outlive its use.
  d.m_pErrorRangeMap = errors;
  RangeQueue prior;
  int session = -1;
  dataManager->GetPriorRangeQueue(prior, session);
  d.SetPriorInfo(session, prior);
  uint64_t fileSize = 0, received = 0, written = 0, speed = 0;
  dataManager->GetDownloadDataInfo(fileSize, received, written, speed);
  d.m_ullTaskSpeed = speed;
  if (speed == 0) {
    // Set at the first tick without speed and then kept, so it marks the start of the pause.
    if (d.m_nZeroSpeedSince == -1) d.m_nZeroSpeedSince = static_cast<int32_t>(now / 1000);
  } else {
    d.m_nZeroSpeedSince = -1;
  }
}
