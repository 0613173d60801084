/*
 * Keeps account of hash jobs posted through m_pCalculator and of reads asked of m_pFile. An
 * accepted request gets an entry in m_calculating or m_reading, and its bytes go onto two
 * counters, one per checker and one for the process; completion and cancelling take both back. A
 * finished read goes to the subclass's OnReadFileFinish, which decides what to hash, and a
 * finished hash goes to m_pEvent. NeedTryCalc weighs the process-wide counter against a limit
 * before new work starts. A subclass has to create m_pCalculator before it requests a calculation.
 */
#include "data_checker/checker.h"

#include <algorithm>

#include "data_manager/download_file.h"
#include "utility/setting.h"
#include "task_stat/task_stat_module.h"
#include "utility/mempool.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"
#include "utility/string_helper.h"
#include "utility/task_data_memory.h"
#include "utility/qj_errno.h"

namespace {

SLogId s_logId("Checker");
}  // namespace

// 0 also means that the setting has not been read yet, so the next constructor reads it.
uint64_t Checker::m_guaranteeCalculatingCanUse = 0;
uint64_t Checker::m_globalCalculatingInUse = 0;

Checker::Checker(DownloadFile* file, uint32_t reportId, ICheckerEvent* event, uint32_t type)
    : m_pFile(file), m_reportId(reportId), m_pEvent(event), m_type(type) {
  if (m_guaranteeCalculatingCanUse == 0) {
    const Setting* s = SingletonEx<Setting>::GetInstance();
    m_guaranteeCalculatingCanUse =
        s != nullptr ? s->GetUInt32("task", "uint32_calculating_can_use", 16777216) : 16777216;
  }
}

// Inside this destructor the call reaches only Checker's own CancelCalc and the empty
// OnReadFileCancel. A subclass that owns read buffers therefore has to cancel in its own
// destructor.
Checker::~Checker() {
  // The calculator's jobs carry this object as their event: none may call
  // back once it is gone.
  if (m_pCalculator) CancelCalc();
}

const char* Checker::GetName(uint32_t type) {
  switch (type) {
    case kCheckerBcid:
      return "BCID";
    case kCheckerGcid:
      return "GCID";
    case kCheckerCid:
      return "CID";
    default:
      return "Unknown";
  }
}

void Checker::addStat(const char* key, int64_t value, int mode) const {
  if (auto* stat = SingletonEx<qjdownloadlib::TaskStatModule>::GetInstance()) {
    stat->AddTaskStatInfo(m_reportId, key, value, mode);
  }
}

uint64_t Checker::FileSize() const {
  if (m_pFile == nullptr || m_pFile->m_fileSize == ~0ULL) return 0;
  return m_pFile->m_fileSize;
}

// --- Requests ---

int Checker::RequestCalc(uint32_t kind, const range& r, char* buffer, uint64_t length,
                         DataCalculator::BufferMode mode) {
  // On this return the buffer is untouched and still the caller's. Once Calc has been called, an
  // adopted buffer is released by the calculator, even when Calc fails. The upper bound is there
  // because Calc takes a 32-bit length.
  if (length == 0 || buffer == nullptr || r.len == 0 || length > UINT32_MAX) {
    SLOG_ERROR(s_logId, "reportid: [%u] Invalid range or data", m_reportId);
    return QJ_ERR_INVALID_ARG;
  }
  uint64_t msgId = 0;
  int ret = m_pCalculator->Calc(buffer, static_cast<uint32_t>(length), mode, &msgId);
  if (ret != 0) {
    SLOG_ERROR(s_logId, "reportid: [%u] Calc failed:%d", m_reportId, ret);
    return ret;
  }
  // Entering the job after posting it is early enough: the answer arrives as a message to this
  // same thread, so it cannot be handled before this function returns.
  m_calculating[msgId] = CheckInfo{r, buffer, length, kind};
  AddCalculatingSize(length);
  return 0;
}

int Checker::RequestCalcParts(uint32_t kind, const range& r,
                              const std::vector<DataBufferPart>& parts) {
  uint64_t msgId = 0;
  int ret = m_pCalculator->CalcParts(parts, &msgId);
  if (ret != 0) {
    SLOG_ERROR(s_logId, "reportid: [%u] CalcParts failed:%d", m_reportId, ret);
    return ret;
  }
  // The budget is charged with r.len, but the answer gives back the sum of the part lengths, so
  // the parts have to add up to exactly r.len for the counters to balance.
  m_calculating[msgId] = CheckInfo{r, nullptr, r.len, kind};
  AddCalculatingSize(r.len);
  return 0;
}

int Checker::RequestReadFile(char* buffer, const range& r) {
  addStat("RequestReadFileCounts", 1, 1);
  int64_t id = m_pFile->reqRead(buffer, static_cast<int64_t>(r.pos), static_cast<int64_t>(r.len),
                                OnDownloadFileReadCallback, this);
  if (id < 0) {
    SLOG_ERROR(s_logId, "reportid: [%u] reqRead failed:%d, checkerType:%s, fileRange:%s",
               m_reportId, static_cast<int>(id), GetName(m_type), r.to_string().c_str());
    addStat("RequestReadFileLastErrCode", id, 0);
    return static_cast<int>(id);
  }
  m_reading[static_cast<uint64_t>(id)] = CheckInfo{r, buffer, r.len, kCheckRead};
  AddCalculatingSize(r.len);
  return static_cast<int>(id);
}

void Checker::OnDownloadFileReadCallback(CompleteParam* param) {
  auto* self = static_cast<Checker*>(param->user);
  // The entry and its bytes go before the subclass is told, so m_reading then holds only the other
  // reads. CidChecker relies on this to recognise its last one.
  self->m_reading.erase(static_cast<uint64_t>(param->id));
  self->SubCalculatingSize(static_cast<uint64_t>(param->len));
  self->OnReadFileFinish(param);
}

void Checker::OnCalculatorCalcFinish(uint64_t msgId, int error, const char*, uint32_t length,
                                     const uint8_t* digest, uint32_t digestLength) {
  SubCalculatingSize(length);
  auto it = m_calculating.find(msgId);
  if (it == m_calculating.end()) {
    SLOG_ERROR(s_logId, "reportid: [%u] Unexpected msgID:%llu, checkerType:%s", m_reportId,
               static_cast<unsigned long long>(msgId), GetName(m_type));
    return;
  }
  addStat(it->second.kind == kCheckBlockFromMemory ? "MemoryCalcCounts" : "DiskCalcCounts", 1, 1);
  if (m_type == kCheckerBt) addStat("BTHashCalcCounts", 1, 1);
  if (m_type == kCheckerBcid) addStat("BCIDCalcCounts", 1, 1);
  // Copied because the erase destroys the entry. Erasing before the event lets a handler that asks
  // this checker find the job already gone.
  CheckInfo info = it->second;
  m_calculating.erase(it);
  m_pEvent->OnCheckerCalcFinish(error, m_type, info.r, length,
                                std::string(reinterpret_cast<const char*>(digest), digestLength));
}

// --- Cancelling ---

void Checker::CancelCalc(uint64_t msgId) {
  auto it = m_calculating.find(msgId);
  if (it == m_calculating.end()) return;
  // A borrowed buffer still comes back (with 9981): keep its entry until then.
  if (m_pCalculator->Cancel(msgId)) return;
  // For a job that is not borrowed the calculator drops the cancelled answer without calling back,
  // so the bytes and the entry have to be settled here. Otherwise IsChecking would stay true.
  SubCalculatingSize(it->second.length);
  m_calculating.erase(it);
}

void Checker::CancelReadFile(int64_t readId) {
  auto it = m_reading.find(static_cast<uint64_t>(readId));
  if (it == m_reading.end()) return;
  m_pFile->cancelRead(readId);
  // Copied so that the subclass gets its buffer back last, when the entry and its bytes are
  // already gone.
  CheckInfo info = it->second;
  m_reading.erase(it);
  SubCalculatingSize(info.length);
  OnReadFileCancel(info.buffer, info.r);
}

void Checker::CancelCalc() {
  // The ids are collected first because cancelling erases from the map being walked, which would
  // invalidate the iterator. Borrowed jobs keep their entries, so IsChecking can still be true
  // afterwards.
  std::vector<uint64_t> ids;
  for (const auto& entry : m_calculating) ids.push_back(entry.first);
  for (uint64_t id : ids) CancelCalc(id);
  std::vector<uint64_t> reads;
  for (const auto& entry : m_reading) reads.push_back(entry.first);
  for (uint64_t id : reads) CancelReadFile(static_cast<int64_t>(id));
}

void Checker::CancelCalcRelevant(const RangeQueue& ranges) {
  std::vector<uint64_t> ids;
  for (const auto& entry : m_calculating) {
    if (ranges.IsRangeRelevant(entry.second.r)) ids.push_back(entry.first);
  }
  for (uint64_t id : ids) CancelCalc(id);
  std::vector<uint64_t> reads;
  for (const auto& entry : m_reading) {
    if (ranges.IsRangeRelevant(entry.second.r)) reads.push_back(entry.first);
  }
  for (uint64_t id : reads) CancelReadFile(static_cast<int64_t>(id));
}

// --- Range views ---

namespace {

void AddRanges(const std::map<uint64_t, CheckInfo>& map, RangeQueue& out) {
  for (const auto& entry : map) out += entry.second.r;
}
void SubRanges(const std::map<uint64_t, CheckInfo>& map, RangeQueue& out) {
  for (const auto& entry : map) out -= entry.second.r;
}

}  // namespace

// The ranges are added to what the caller's queue already holds; it is not cleared first.
void Checker::GetPendingRanges(RangeQueue& out) const {
  GetCalculatingRanges(out);
  GetReadingRanges(out);
}
void Checker::GetCalculatingRanges(RangeQueue& out) const { AddRanges(m_calculating, out); }
void Checker::GetReadingRanges(RangeQueue& out) const { AddRanges(m_reading, out); }
void Checker::SubPendingRanges(RangeQueue& out) const {
  SubCalculatingRanges(out);
  SubReadingRanges(out);
}
void Checker::SubCalculatingRanges(RangeQueue& out) const { SubRanges(m_calculating, out); }
void Checker::SubReadingRanges(RangeQueue& out) const { SubRanges(m_reading, out); }

// --- Budget ---

void Checker::ReportShareUse() {
  if (TaskDataMemroy* pool = qj_get_thread_task_memory_manager()) {
    // The figure is the whole current excess, not a change: with a guarantee of 16 MiB and 18 MiB
    // in use it is 2 MiB, and it returns to 0 once use falls to the guarantee.
    uint64_t excess = m_globalCalculatingInUse > m_guaranteeCalculatingCanUse
                          ? m_globalCalculatingInUse - m_guaranteeCalculatingCanUse
                          : 0;
    pool->UpdateCheckerSharePoolUse(static_cast<int64_t>(excess));
  }
}

void Checker::AddCalculatingSize(uint64_t bytes) {
  m_calculatingSize += bytes;
  m_globalCalculatingInUse += bytes;
  ReportShareUse();
}

void Checker::SubCalculatingSize(uint64_t bytes) {
  // The counters are unsigned, so giving back more than is held must stop at 0. A wrapped value
  // would look like a huge amount in use and block new work.
  m_calculatingSize -= std::min(bytes, m_calculatingSize);
  m_globalCalculatingInUse -= std::min(bytes, m_globalCalculatingInUse);
  ReportShareUse();
}

uint64_t Checker::GetElasticCalculatingLimit() {
  TaskDataMemroy* pool = qj_get_thread_task_memory_manager();
  int64_t capacity = pool != nullptr ? pool->GetSharePoolCapacity() : 0;
  // A negative capacity would become an enormous limit in the cast below. With a 16 MiB guarantee
  // and 32 MiB of capacity the limit is 16 + 16 = 32 MiB.
  if (capacity < 2) capacity = 0;
  return m_guaranteeCalculatingCanUse + static_cast<uint64_t>(capacity) / 2;
}

bool Checker::IsCalculatingSizeOverMax() const {
  return m_globalCalculatingInUse > GetElasticCalculatingLimit() && m_calculatingSize > 0;
}

bool Checker::NeedTryCalc(bool force) const {
  uint64_t limit = GetElasticCalculatingLimit();
  // With a limit of 16 MiB, unforced work starts at up to 8 MiB in use and forced work at up to 16
  // MiB. Beyond that only a forced checker with nothing in flight may start, so others filling the
  // budget cannot hold it up for good.
  if (m_globalCalculatingInUse > limit) return force && m_calculatingSize == 0;
  return force || m_globalCalculatingInUse <= limit / 2;
}

bool Checker::NeedTryCalcFromMomory(bool force) const { return NeedTryCalc(force); }
bool Checker::NeedTryCalcFromDisk(bool force) const { return NeedTryCalc(force); }
