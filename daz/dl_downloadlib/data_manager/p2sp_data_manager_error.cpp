// Block error correction: when a block run fails verification against the
// hub's BCID, or an external verifier rejects a range, decide where the bad
// data came from. The data is forgotten and counted; the one resource that
// delivered the block is blamed, or the hub's BCID is taken to be wrong and
// the origin's data is kept while every other source is dropped, or the task
// gives up. The error map left behind tells the dispatch strategies which
// blocks to fetch again and from whom.
#include <algorithm>
#include <vector>

#include "data_manager/p2sp_data_manager.h"
#include "resource/resource.h"
#include "task_stat/task_stat_module.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"
#include "utility/qj_errno.h"

namespace {

SLogId s_logId("P2spDataManager");

constexpr uint64_t kSmallFileErrorLimit = 31457280;  // 30 MiB
constexpr uint64_t kSmallFileSize = 104857600;       // 100 MiB
constexpr uint64_t kLargestErrorLimit = 1073741824;  // 1 GiB
constexpr uint32_t kAuthoritativeGcidLevel = 100;
constexpr int kErrTooManyErrorBytes = QJ_ERR_TOO_MANY_ERROR_BYTES;
constexpr int kErrBlockErrorTimes = QJ_ERR_BLOCK_ERROR_TIMES;

void AddStat(uint32_t reportId, const char* key, int64_t value) {
  if (auto* stat = SingletonEx<qjdownloadlib::TaskStatModule>::GetInstance())
    stat->AddTaskStatInfo(reportId, key, value, 1);
}

}  // namespace

uint64_t P2spDataManager::ErrorByteLimit(uint64_t countedSize) {
  if (countedSize <= kSmallFileSize) return kSmallFileErrorLimit;
  // 0.3 × size without floating point: exact for every 64-bit size that can
  // reach the cap (3 × size overflows only far above it).
  uint64_t limit = countedSize > kLargestErrorLimit * 4 ? kLargestErrorLimit : countedSize * 3 / 10;
  return std::min(limit, kLargestErrorLimit);
}

void P2spDataManager::Blame(IResource* res, const range& r) {
  res->m_rqErrorRanges += r;
  res->m_errorBlockCount += 1;
  RemoveResFromErrorBlockMap(res);
}

void P2spDataManager::RemoveResFromErrorBlockMap(IResource* res) {
  for (auto& entry : m_errorMap) {
    if (entry.second.correctResource == res) entry.second.correctResource = nullptr;
  }
}

bool P2spDataManager::OriginCannotCorrect(const range& r) {
  if (m_lastOriginRes == nullptr || m_lastOriginRes->IsSupportRange(true)) return false;
  return m_originRanges.RangeQueueSize() != 0 && m_originRanges.Bound().end() >= r.pos;
}

uint32_t P2spDataManager::CountOverlappingResources(const range& r, IResource** last) {
  uint32_t n = 0;
  *last = nullptr;
  for (auto& entry : m_resourceRanges) {
    if (!entry.second.IsRangeRelevant(r)) continue;
    ++n;
    *last = entry.first;
  }
  return n;
}

bool P2spDataManager::HandleCheckBlockError(const range& r) {
  SLOG_INFO(s_logId, "HandleCheckBlockError,ReportId=%u,TaskId=%llu,errorRange=%s", m_reportId,
            static_cast<unsigned long long>(m_taskId), r.to_string().c_str());
  AddStat(m_reportId, "CheckErrorBytes", static_cast<int64_t>(r.len));
  m_errorBytes += r.len;
  ErrorCorrectInfo& entry = m_errorMap[r];
  entry.m_correctTimes += 1;

  uint64_t counted = m_file->m_fileSize;
  if (m_indexInfo != nullptr && m_indexInfo->IsTaskContinueMode()) {
    counted = counted > m_startFileSize ? counted - m_startFileSize : 0;
  }
  if (m_errorBytes >= ErrorByteLimit(counted)) {
    if (m_event != nullptr) m_event->NotifyTaskFinish(kErrTooManyErrorBytes, "");
    return false;
  }

  bool sourceless = false;
  if (m_indexInfo != nullptr && m_indexInfo->GCIDLevel() == kAuthoritativeGcidLevel) {
    if (m_event != nullptr) m_event->NotifyHasErrorBlock();
    entry.correctResource = nullptr;
    entry.originCanCorrect = 0;
    if (entry.m_correctTimes >= BLOCK_ERROR_TIMES_LIMIT && !IsNoDataFileMode()) {
      SLOG_ERROR(s_logId, "m_correctTimes >= BLOCK_ERROR_TIMES_LIMIT,ReportId=%u,errorRange=%s",
                 m_reportId, r.to_string().c_str());
      if (m_event != nullptr) m_event->NotifyTaskFinish(kErrBlockErrorTimes, "");
      return false;
    }
    // A source that filled the whole block alone is blamed below; it is
    // dropped at once rather than left to spoil more blocks.
    std::vector<IResource*> alone;
    for (auto& res : m_resourceRanges) {
      if (res.first->m_resComeFrom != RCF_ORIGIN && res.second.IsInnerRange(r))
        alone.push_back(res.first);
    }
    CheckErrorBlockComeFrom(r, entry);
    m_file->HandleRangeError(r);
    if (m_event != nullptr) {
      for (IResource* res : alone) m_event->NotifyErrorBlock(res, r);
      // Shared by several sources: the dispatcher looks for the one that
      // is in every such block.
      if (alone.empty()) m_event->NotifyErrorBlock(nullptr, r);
    }
    if (entry.source != 0) return false;
    sourceless = true;
  } else {
    if (m_originRanges.IsInnerRange(r)) {
      HandleWholeOriginBlockError(r);
    } else if (m_originRanges.IsRangeRelevant(r)) {
      HandlePartOriginBlockError(r);
    } else {
      sourceless = HandleNotOriginBlockError(r) == 0;
    }
    for (auto& res : m_resourceRanges) res.second -= r;
    if (!sourceless) return false;
  }

  // Nobody delivered the block in this run: the bad data was loaded from
  // disk, so it does not count against the sources.
  ErrorRangeMap::iterator again = m_errorMap.find(r);
  if (m_errorBytes >= r.len) m_errorBytes -= r.len;
  if (again != m_errorMap.end() && again->second.m_correctTimes > 0) {
    again->second.m_correctTimes -= 1;
  }
  AddStat(m_reportId, "LoadErrorBytes", static_cast<int64_t>(r.len));
  return true;
}

void P2spDataManager::HandleWholeOriginBlockError(const range& r) {
  SLOG_INFO(s_logId, "HandleWholeOriginBlockError,ReportId=%u,TaskId=%llu,errorRange=%s",
            m_reportId, static_cast<unsigned long long>(m_taskId), r.to_string().c_str());
  if (m_event != nullptr) m_event->NotifyWholeOriginBlockError();
  // The hub's BCID is taken to be wrong: the block stands as the origin
  // delivered it. What is still only in memory is not on disk yet.
  RangeQueue onDisk(r);
  onDisk -= m_file->RangeOnMemory(r);
  m_file->m_rqWritten += onDisk;
  m_file->m_rqReqWrite += r;
  m_file->m_rqCalcedBcid += r;
  InvalidMultiSource();
}

void P2spDataManager::HandlePartOriginBlockError(const range& r) {
  SLOG_INFO(s_logId, "HandlePartOriginBlockError,ReportId=%u,TaskId=%llu,errorRange=%s", m_reportId,
            static_cast<unsigned long long>(m_taskId), r.to_string().c_str());
  IResource* last = nullptr;
  IResource* blamed = nullptr;
  if (CountOverlappingResources(r, &last) == 1) {
    blamed = last;
    Blame(blamed, r);
  }
  m_file->HandleRangeError(r);
  ErrorCorrectInfo& entry = m_errorMap[r];
  entry.correctResource = nullptr;
  entry.originCanCorrect = 1;
  if (OriginCannotCorrect(r)) {
    SLOG_INFO(s_logId,
              "NonRange origin can't correct error,ReportId=%u,boundEnd=%llu,errorRangePos=%llu",
              m_reportId, static_cast<unsigned long long>(m_originRanges.Bound().end()),
              static_cast<unsigned long long>(r.pos));
    entry.originCanCorrect = 0;
  }
  m_originRanges -= r;
  if (m_event != nullptr) m_event->NotifyErrorBlock(blamed, r);
}

uint32_t P2spDataManager::HandleNotOriginBlockError(const range& r) {
  SLOG_INFO(s_logId, "HandleNotOriginBlockError,ReportId=%u,TaskId=%llu,Range=%s", m_reportId,
            static_cast<unsigned long long>(m_taskId), r.to_string().c_str());
  IResource* last = nullptr;
  uint32_t n = CountOverlappingResources(r, &last);
  m_file->HandleRangeError(r);
  ErrorCorrectInfo& entry = m_errorMap[r];
  IResource* blamed = nullptr;
  if (n == 1) {
    if (OriginCannotCorrect(r)) {
      entry.originCanCorrect = 0;
    } else {
      entry.originCanCorrect =
          m_originRanges.RangeQueueSize() != 0 || entry.m_correctTimes >= kOriginRetryTimes ? 1 : 0;
    }
    blamed = last;
    Blame(blamed, r);
  }
  entry.correctResource = nullptr;
  if (m_event != nullptr) m_event->NotifyErrorBlock(blamed, r);
  return n;
}

void P2spDataManager::CheckErrorBlockComeFrom(const range& r, ErrorCorrectInfo& entry) {
  entry.source = 0;
  entry.resources.clear();
  if (m_tryFix) entry.source |= m_tryFix->ErrorBlockExtraSource(r);
  if (m_originRanges.IsRangeRelevant(r)) {
    entry.source |= RCF_ORIGIN;
    if (m_originRanges.IsInnerRange(r) && m_lastOriginRes != nullptr) {
      m_lastOriginRes->m_rqErrorRanges += r;
      m_lastOriginRes->m_errorBlockCount += 1;
      AddStat(m_reportId, "OriginErrorTimes", 1);
    }
    m_originRanges -= r;
    if (m_lastOriginRes != nullptr && m_lastOriginRes->m_errorBlockCount >= kOriginErrorLimit &&
        m_event != nullptr) {
      m_event->NotifyOriginErrorTooMuch();
    }
  }
  for (auto& res : m_resourceRanges) {
    if (!res.second.IsRangeRelevant(r)) continue;
    entry.source |= res.first->m_resComeFrom;
    if (res.second.IsInnerRange(r)) {
      res.first->m_rqErrorRanges += r;
      res.first->m_errorBlockCount += 1;
    }
    entry.resources.insert(res.first);
    res.second -= r;
  }
  SLOG_INFO(s_logId, "CheckErrorBlockComeFrom,ReportId=%u,range=%s,source=%u,mirror_res_size=%zu",
            m_reportId, r.to_string().c_str(), entry.source, entry.resources.size());
}

int P2spDataManager::OnExternalCheckedError(const range& r) {
  if (m_file->m_finished != 0) {
    SLOG_INFO(s_logId,
              "OnExternalCheckedError while task already finished! reportid: [%u] taskid:%llu",
              m_reportId, static_cast<unsigned long long>(m_taskId));
    return 0;
  }
  AddStat(m_reportId, "CheckErrorNum", 1);
  m_file->m_rqWritten -= r;
  m_file->m_rqReqWrite -= r;
  const uint64_t b = m_file->m_blockSize;
  if (b == 0 || r.len == 0) return 0;
  const uint64_t first = r.pos / b * b;
  const uint64_t end = std::min(b * ((r.pos + r.len - 1) / b + 1), m_file->m_fileSize);
  const range w = range::from_to(first, std::max(first, end));
  m_file->m_rqCalcedBcid -= w;
  m_file->m_rqCheckedBcid -= w;
  int result = HandleCheckBlockError(r) ? 1 : 0;
  if (m_checker != nullptr) m_checker->CancelCalcRelevant(RangeQueue(r));
  return result;
}
