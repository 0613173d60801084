#include "data_manager/task_index_info.h"

#include <algorithm>

#include "utility/slog.h"

namespace {
SLogId s_logId("TaskIndexInfo");

bool Differs(const std::string& given, const std::string& held) {
  return !given.empty() && !held.empty() && given != held;
}
}  // namespace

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

bool TaskIndexInfo::SetIndexInfo(int priority, const std::string& cid, bool hasSize,
                                 uint64_t size, const std::string& gcid, uint32_t level,
                                 const std::string& bcid) {
  switch (priority) {
    case kIndexFromConfig: {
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
        m_cid = cid;
        m_gcid = gcid;
        m_bcid = bcid;
        m_hasIndexSize = hasSize;
        m_indexSize = size;
        if (m_event != nullptr) m_event->NotifyIndexInfoChange(2);
      }
      m_isExternalSet = true;
      break;
    case kIndexFromHub:
      break;
    default:
      SLOG_ERROR(s_logId, "SetIndexInfo illegal priority=%d", priority);
      return false;
  }
  m_gcidLevel = std::max(m_gcidLevel, level);
  if (cid.size() == 20) m_cid = cid;
  if (gcid.size() == 20) m_gcid = gcid;
  if (hasSize) {
    m_hasIndexSize = true;
    m_indexSize = size;
  }
  if (!bcid.empty()) m_bcid = bcid;
  return true;
}

bool TaskIndexInfo::SetOriginFileSize(uint64_t size) {
  if (m_originOnly || !m_hasIndexSize || size == m_indexSize) {
    m_originSize = size;
    m_hasOriginSize = true;
    return true;
  }
  if (m_gcidLevel == 100) {
    m_originSize = 0;
    m_hasOriginSize = false;
    m_originOnly = false;
    return false;
  }
  m_originSize = size;
  m_hasOriginSize = true;
  m_originOnly = true;
  m_allReady = false;
  m_gcidLevel = 0;
  if (m_event != nullptr) m_event->NotifyIndexInfoChange(3);
  return true;
}
