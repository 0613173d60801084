/*
 * Weighs incoming index values and origin sizes against what the task already holds. SetIndexInfo
 * settles contradictions according to the source, then merges the values, and may start the ready
 * timer or end a query once the index is complete. SetOriginFileSize settles the other
 * contradiction, origin against index, and FileSize answers from the side that won. The query
 * state, timers and query objects are shared with the code that talks to the hub, so Reset and the
 * origin-only switch both go through StopIndexQuery.
 */
#include "data_manager/task_index_info.h"

#include <algorithm>

#include "setting/external_setting.h"
#include "utility/setting.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"

namespace {
SLogId s_logId("TaskIndexInfo");

// An empty id on either side means unknown, so it does not count as a contradiction.
bool Differs(const std::string& given, const std::string& held) {
  return !given.empty() && !held.empty() && given != held;
}
}  // namespace

TaskIndexInfo::TaskIndexInfo(ITaskIndexInfoEvent* event) : m_pP2spTask(event) {
  // Both switches keep their in-class false when the settings object is missing. They are read
  // once, so a later change of the setting does not reach this object.
  if (Setting* setting = SingletonEx<Setting>::GetInstance()) {
    m_urlRequerySwitch = setting->GetBool("task", "task_requery_url_switch", false);
  }
  if (ExternalSetting* external = SingletonEx<ExternalSetting>::GetInstance()) {
    m_query3CidSwitch = external->GetBool("task", "query_by_3_cid_switch", false);
  }
}

// Reset cancels both timers, which carry a raw pointer to this object. The name-check query
// survives a Reset and is dropped separately.
TaskIndexInfo::~TaskIndexInfo() {
  Reset();
  m_nameCheckQuery.reset();
}

void TaskIndexInfo::Reset() {
  m_indexSize = 0;
  m_hasIndexSize = false;
  // Cleared before StopIndexQuery runs, which would turn a failed or waiting state into
  // IQIS_ForceStop; a reset object must end up unqueried.
  mQueryState = IQIS_UnQuery;
  m_gcidLevel = 0;
  m_originSize = 0;
  m_hasOriginSize = false;
  m_originOnly = false;
  mIsIndexInfoAllReady = false;
  m_cid.clear();
  m_gcid.clear();
  m_bcid.clear();
  m_readyBy = kIndexByNone;
  mIsExternalSet = false;
  CancelTimer(m_readyTimerId);
  CancelTimer(m_retryTimerId);
  StopIndexQuery();
  m_requeryStage = 0;
}

bool TaskIndexInfo::FileSize(uint64_t& out) const {
  if (m_originOnly) {
    out = m_originSize;
    return m_hasOriginSize;
  }
  if (m_hasIndexSize) {
    out = m_indexSize;
    return true;
  }
  out = m_originSize;
  return m_hasOriginSize;
}

bool TaskIndexInfo::SetIndexInfo(int priority, const std::string& cid, bool hasSize, uint64_t size,
                                 const std::string& gcid, uint32_t level, const std::string& bcid) {
  switch (priority) {
    case kIndexFromConfig: {
      // Refusal comes before any member is written, so a rejected config leaves the held values
      // whole. A held id that is not 20 bytes long counts as contradicted by a full one.
      bool cidConflict = cid.size() == 20 && !m_cid.empty() && (m_cid.size() != 20 || m_cid != cid);
      bool gcidConflict =
          gcid.size() == 20 && !m_gcid.empty() && (m_gcid.size() != 20 || m_gcid != gcid);
      bool sizeConflict = hasSize && m_hasIndexSize && m_indexSize != size;
      if (cidConflict || gcidConflict || sizeConflict) {
        SLOG_ERROR(s_logId, "index conflict, not trust fileconfig.");
        return false;
      }
      break;
    }
    case kIndexFromCaller:
      if (Differs(cid, m_cid) || Differs(gcid, m_gcid) ||
          (hasSize && m_hasIndexSize && size != m_indexSize)) {
        SLOG_ERROR(s_logId, "ExternalSet conflict current info");
        // The whole record is replaced, blanks included, so no id of the former file stays beside
        // the caller's new ones.
        m_cid = cid;
        m_gcid = gcid;
        m_bcid = bcid;
        m_hasIndexSize = hasSize;
        m_indexSize = size;
        if (m_pP2spTask != nullptr) m_pP2spTask->NotifyIndexInfoChange(kIndexChanged);
      }
      mIsExternalSet = true;
      break;
    case kIndexFromHub:
      break;
    default:
      SLOG_ERROR(s_logId, "SetIndexInfo illegal priority=%d", priority);
      return false;
  }
  // The level only rises here: held 60 and given 40 stays 60.
  m_gcidLevel = std::max(m_gcidLevel, level);
  if (cid.size() == 20) m_cid = cid;
  if (gcid.size() == 20) m_gcid = gcid;
  if (hasSize) {
    m_hasIndexSize = true;
    m_indexSize = size;
  }
  if (!bcid.empty()) m_bcid = bcid;
  // The config file or the caller completed the index while a query runs or
  // ran: it is ready on the next loop turn, and the caller's values end the
  // query.
  if ((priority == kIndexFromConfig || priority == kIndexFromCaller) && !mIsIndexInfoAllReady &&
      mQueryState != IQIS_UnQuery && !m_originOnly && IndexComplete()) {
    StartReadyTimer();
    if (priority == kIndexFromCaller) {
      if (QueryRunning()) {
        StopIndexQuery();
        if (m_pP2spTask != nullptr) m_pP2spTask->NotifyIndexInfoChange(kIndexReady);
      }
      mQueryState = IQIS_QueryDoneSuccess;
    }
  }
  return true;
}

void TaskIndexInfo::SetOriginOnly(bool on) {
  m_originOnly = on;
  if (on) StopIndexQuery();
}

bool TaskIndexInfo::SetOriginFileSize(uint64_t size) {
  if (m_originOnly || !m_hasIndexSize || size == m_indexSize) {
    m_originSize = size;
    m_hasOriginSize = true;
    return true;
  }
  // With index size 1000 and origin size 1200, level 100 keeps 1000 and forgets the origin's size,
  // while level 60 goes on below and FileSize then answers 1200.
  if (m_gcidLevel == 100) {
    m_originSize = 0;
    m_hasOriginSize = false;
    m_originOnly = false;
    return false;
  }
  m_originSize = size;
  m_hasOriginSize = true;
  m_originOnly = true;
  mIsIndexInfoAllReady = false;
  bool wasRunning = QueryRunning();
  m_gcidLevel = 0;
  StopIndexQuery();
  // Set after the stop, which would fold it into a plain stop: the state
  // names why the query ended.
  if (wasRunning) mQueryState = IQIS_ConflictStop;
  if (m_pP2spTask != nullptr) m_pP2spTask->NotifyIndexInfoChange(kIndexOriginOnly);
  return true;
}
