#include "data_checker/bcid_checker.h"

#include <algorithm>

#include "data_manager/download_file.h"
#include "utility/dl_crypto.h"
#include "utility/setting.h"
#include "utility/mempool.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"
#include "utility/task_data_memory.h"
#include "utility/qj_errno.h"

namespace {

SLogId s_logId("BcidChecker");

// Blocks are read back into buffers of the task memory pool (counted to no
// task: the checkers count what they read as their share), so that their
// pages are kept for the next read or unmapped when freed; the heap kept
// what many reads at once had taken. Without a pool, from the heap.
char* Allocate(uint64_t length) {
  if (length > UINT32_MAX) return nullptr;
  if (TaskDataMemroy* pool = qj_get_thread_task_memory_manager()) {
    char* buf = nullptr;
    return pool->AllocCheckerBuffer(&buf, static_cast<uint32_t>(length)) == 0 ? buf : nullptr;
  }
  void* buf = nullptr;
  if (pal_malloc(static_cast<uint32_t>(length), &buf) != 0) return nullptr;
  return static_cast<char*>(buf);
}

void Free(char* buf) {
  if (qj_get_thread_task_memory_manager() != nullptr) {
    data_memory_free_buffer(buf);
  } else {
    pal_free(buf);
  }
}

DataCalculator::BufferMode AdoptedMode() {
  return qj_get_thread_task_memory_manager() != nullptr ? DataCalculator::kAdoptedPool
                                                        : DataCalculator::kAdoptedMalloc;
}

// A held part pins its whole buffer, which stays counted to its task until
// the rest of the block is written; and while all tasks together hold the
// pool's total budget, a task that holds anything gets no buffer to receive
// that rest with. Were held buffers to fill the budget, every task would
// wait for the others for good. So the parts all checkers hold together stay
// within half of the shared pool (which is at most half the budget): held
// buffers never fill it, and everything else the tasks hold (cached data,
// written at once past half the budget, and writes under way) drains.
uint64_t s_heldBytesAll = 0;

bool RoomToHold(uint64_t more) {
  const TaskDataMemroy* pool = qj_get_thread_task_memory_manager();
  if (pool == nullptr) return true;
  const int64_t bound = std::min(pool->GetPoolSize(), pool->TotalBudget()) / 2;
  return bound > 0 && s_heldBytesAll + more <= static_cast<uint64_t>(bound);
}

}  // namespace

BcidChecker::BcidChecker(DownloadFile* file, uint32_t reportId, ICheckerEvent* event)
    : Checker(file, reportId, event, kCheckerBcid) {
  m_pCalculator = std::make_unique<DataCalculator>(this);
}

BcidChecker::~BcidChecker() {
  // Here, while OnReadFileCancel still releases the read buffers.
  CancelCalc();
}

bool BcidChecker::CanCalcBcid() const { return FileSize() != 0 && m_pFile->m_blockSize != 0; }

bool BcidChecker::NeedBtTaskCalcBcid() {
  if (!m_btSwitchRead) {
    m_btSwitchRead = true;
    const Setting* s = SingletonEx<Setting>::GetInstance();
    m_btSwitch = s != nullptr && s->GetBool("task", "bt_task_calc_bcid", false);
    addStat("BtCalcBcidSwitch", m_btSwitch ? 1 : 0, 0);
  }
  return m_btSwitch;
}

void BcidChecker::TryToCalc(bool force) {
  TryToCalcBcidFromMemory(force);
  TryToCalcBcidFromDisk(force);
}

void BcidChecker::GetContainedBcidRanges(const range& r, std::vector<range>& out) const {
  uint64_t B = m_pFile->m_blockSize;
  uint64_t S = FileSize();
  if (B == 0 || r.len == 0) return;
  uint64_t e = r.end();
  uint64_t first = r.pos % B == 0 ? r.pos : r.pos - r.pos % B + B;
  uint64_t last = e - e % B;
  for (uint64_t g = first; g < last; g += B) out.emplace_back(g, B);
  if (last < S && e == S && first <= last) out.emplace_back(last, S - last);
}

void BcidChecker::TryToCalcBcidFromMemory(bool force) {
  if (m_limited && !NeedBtTaskCalcBcid()) return;
  if (!CanCalcBcid() || !NeedTryCalcFromMomory(force)) return;
  addStat("TryMemoryCalcCounts", 1, 1);
  RangeQueue candidates = m_pFile->RangeOnMemory(range(0, range::nlength));
  candidates -= m_pFile->m_rqCalcedBcid;
  SubCalculatingRanges(candidates);
  std::vector<DataBufferPart> parts;
  for (const range& r : candidates.Ranges()) {
    std::vector<range> blocks;
    GetContainedBcidRanges(r, blocks);
    for (const range& block : blocks) {
      // Hashed where it was received: the buffers are pinned for the job,
      // nothing is copied.
      if (!m_pFile->GetDataMemoryParts(block.pos, block.len, parts)) break;
      DropRunning(block.pos);
      if (RequestCalcParts(kCheckBlockFromMemory, block, parts) != 0) break;
      if (IsCalculatingSizeOverMax()) break;
    }
  }
}

void BcidChecker::TryToCalcBcidFromWrite(const PAL_FS_WRITEV_INFO* items, uint32_t count,
                                         uint64_t pos, uint64_t len) {
  if (items == nullptr || count == 0 || len == 0) return;
  if (m_limited && !NeedBtTaskCalcBcid()) return;
  // No hashing budget here: once the write's buffers go, its blocks can only
  // be read back from disk, which costs far more than holding the buffers
  // until their hash is done (they stay counted to the task meanwhile, so
  // receiving waits for them instead).
  if (!CanCalcBcid()) return;
  const range written(pos, len);
  // Every block the write touches, also those it fills only in part: their
  // other parts may be held from earlier writes, or are held from this one.
  // Only these blocks are looked at, so what else the cache holds does not
  // matter here (and is not gathered: the cache may be long).
  const uint64_t B = m_pFile->m_blockSize;
  RangeQueue candidates;
  candidates +=
      range::from_to(pos - pos % B, std::min(FileSize(), (written.end() + B - 1) / B * B));
  candidates -= m_pFile->m_rqCalcedBcid;
  SubCalculatingRanges(candidates);
  // The written buffers' parts of [a, b), a sub-range of the write.
  auto fromWrite = [&](uint64_t a, uint64_t b, std::vector<DataBufferPart>& out) {
    uint64_t at = pos;
    for (uint32_t i = 0; i < count && at < b; ++i) {
      const uint64_t end = at + items[i].length;
      if (end > a && items[i].buffer != nullptr) {
        const uint64_t lo = std::max(a, at), hi = std::min(b, end);
        out.push_back(DataBufferPart{items[i].buffer, lo - at, static_cast<uint32_t>(hi - lo)});
      }
      at = end;
    }
  };
  auto touches = [&](const range& x) { return x.pos < written.end() && written.pos < x.end(); };
  std::vector<DataBufferPart> parts, more, mine;
  for (const range& r : candidates.Ranges()) {
    if (!touches(r)) continue;
    std::vector<range> blocks;
    GetContainedBcidRanges(r, blocks);
    for (const range& block : blocks) {
      if (!touches(block)) continue;
      parts.clear();
      auto held = m_held.find(block.pos);
      const uint64_t in0 = std::max(block.pos, pos), in1 = std::min(block.end(), written.end());
      // The block in file order, from the parts held from earlier writes,
      // this write's buffers and the cache.
      bool whole = true;
      for (uint64_t at = block.pos; whole && at < block.end();) {
        if (held != m_held.end()) {
          auto h = held->second.find(at);
          if (h != held->second.end()) {
            parts.push_back(h->second);
            at += h->second.length;
            continue;
          }
        }
        if (at >= in0 && at < in1) {
          fromWrite(at, in1, parts);
          at = in1;
          continue;
        }
        uint64_t next = at < in0 ? in0 : block.end();
        if (held != m_held.end()) {
          auto h = held->second.upper_bound(at);
          if (h != held->second.end()) next = std::min(next, h->first);
        }
        if (!m_pFile->GetDataMemoryParts(at, next - at, more)) {
          whole = false;
          break;
        }
        parts.insert(parts.end(), more.begin(), more.end());
        at = next;
      }
      if (whole) {
        DropRunning(block.pos);
        const int ret = RequestCalcParts(kCheckBlockFromMemory, block, parts);
        // The job pinned what it hashes: the held parts go (on a refusal
        // too: the block is read back then).
        if (held != m_held.end()) ReleaseHeld(held);
        if (ret != 0) return;
        continue;
      }
      // The rest of the block is not in memory yet. This write's part
      // continues the block's digest when it brings the block's next bytes;
      // otherwise it is held for the write that brings them, rather than
      // read back later.
      mine.clear();
      fromWrite(in0, in1, mine);
      if (ContinueBlock(block, in0, in1, mine)) continue;
      if (m_heldBytes + (in1 - in0) > kHeldLimit || !RoomToHold(in1 - in0)) {
        // Not held: the block is read back once on disk, and what was
        // hashed of it is of no more use.
        DropRunning(block.pos);
        continue;
      }
      HeldParts& keep = m_held[block.pos];
      uint64_t at = in0;
      for (const DataBufferPart& part : mine) {
        data_memory_pin_buffer(part.buffer);
        keep[at] = part;
        at += part.length;
        m_heldBytes += part.length;
        s_heldBytesAll += part.length;
      }
    }
  }
}

bool BcidChecker::ContinueBlock(const range& block, uint64_t in0, uint64_t in1,
                                const std::vector<DataBufferPart>& mine) {
  auto it = m_running.find(block.pos);
  const uint64_t next = it != m_running.end() ? it->second.next : block.pos;
  uint64_t bytes = 0;
  for (const DataBufferPart& part : mine) bytes += part.length;
  // Later bytes than the digest has reached: held, if they may be.
  if (in0 > next && in1 > in0 && bytes == in1 - in0) return false;
  if (in0 != next || in1 <= in0 || bytes != in1 - in0) {
    // Bytes written again, or not all of them at hand: what was hashed of
    // the block cannot be continued.
    if (it != m_running.end()) DropRunning(it);
    return false;
  }
  auto held = m_held.find(block.pos);
  if (it == m_running.end()) {
    // Bytes of the block on disk after this write come into the digest
    // only if they are held (not so after an earlier run, or when they
    // could not be held).
    if (in1 < block.end()) {
      RangeQueue later;
      m_pFile->m_rqWritten.SameTo(RangeQueue(range::from_to(in1, block.end())), later);
      if (held != m_held.end()) {
        for (const auto& entry : held->second) later -= range(entry.first, entry.second.length);
      }
      if (later.RangeQueueSize() != 0) return false;
    }
    Running fresh;
    fresh.block = block;
    fresh.sha = std::make_shared<DlCrypto::SHA1>();
    fresh.next = block.pos;
    it = m_running.emplace(block.pos, std::move(fresh)).first;
  }
  it->second.next = in1;
  // Parts held from earlier writes that follow on join the digest now; they
  // stay pinned until they are posted.
  std::vector<DataBufferPart> joined;
  if (held != m_held.end()) {
    for (auto h = held->second.find(it->second.next); h != held->second.end();
         h = held->second.find(it->second.next)) {
      joined.push_back(h->second);
      it->second.next += h->second.length;
      m_heldBytes -= h->second.length;
      s_heldBytesAll -= h->second.length;
      held->second.erase(h);
    }
    if (held->second.empty()) m_held.erase(held);
  }
  if (it->second.job != 0) {
    // The previous piece is still on the hash thread: these follow it.
    for (const DataBufferPart& part : mine) {
      data_memory_pin_buffer(part.buffer);
      it->second.waiting.push_back(part);
    }
    it->second.waiting.insert(it->second.waiting.end(), joined.begin(), joined.end());
    return true;
  }
  std::vector<DataBufferPart> parts = mine;
  parts.insert(parts.end(), joined.begin(), joined.end());
  PostRunning(it, block, parts);
  for (const DataBufferPart& part : joined) data_memory_unpin_buffer(part.buffer);
  return true;
}

bool BcidChecker::PostRunning(std::map<uint64_t, Running>::iterator it, const range& block,
                              const std::vector<DataBufferPart>& parts) {
  const bool last = it->second.next == block.end();
  uint64_t msgId = 0;
  const int ret = m_pCalculator->ContinueParts(parts, it->second.sha, last,
                                               static_cast<uint32_t>(block.len), &msgId);
  if (ret != 0) {
    SLOG_ERROR(s_logId, "reportid: [%u] ContinueParts failed:%d", m_reportId, ret);
    DropRunning(it);
    return false;
  }
  if (last) {
    // The block's digest is on its way: it is answered as any block is.
    m_calculating[msgId] = CheckInfo{block, nullptr, block.len, kCheckBlockFromMemory};
    AddCalculatingSize(block.len);
    m_running.erase(it);
  } else {
    it->second.job = msgId;
    m_runningJobs[msgId] = block.pos;
  }
  return true;
}

void BcidChecker::OnCalculatorCalcFinish(uint64_t msgId, int error, const char* data,
                                         uint32_t length, const uint8_t* digest,
                                         uint32_t digestLength) {
  auto job = m_runningJobs.find(msgId);
  if (job == m_runningJobs.end()) {
    Checker::OnCalculatorCalcFinish(msgId, error, data, length, digest, digestLength);
    return;
  }
  const uint64_t blockPos = job->second;
  m_runningJobs.erase(job);
  auto it = m_running.find(blockPos);
  if (it == m_running.end() || it->second.job != msgId) return;
  it->second.job = 0;
  if (error != 0) {
    // Not hashed: the block is read back once it is on disk.
    DropRunning(it);
    return;
  }
  if (it->second.waiting.empty()) return;
  std::vector<DataBufferPart> parts;
  parts.swap(it->second.waiting);
  const range block = it->second.block;
  PostRunning(it, block, parts);
  // The posted job pinned them again (or they go with the dropped block).
  for (const DataBufferPart& part : parts) data_memory_unpin_buffer(part.buffer);
}

bool BcidChecker::IsChecking() const { return Checker::IsChecking() || !m_runningJobs.empty(); }

void BcidChecker::DropRunning(std::map<uint64_t, Running>::iterator it) {
  if (it->second.job != 0) {
    // A cancelled piece never answers; its job gives its pins back.
    m_pCalculator->Cancel(it->second.job);
    m_runningJobs.erase(it->second.job);
  }
  for (const DataBufferPart& part : it->second.waiting) data_memory_unpin_buffer(part.buffer);
  m_running.erase(it);
}

void BcidChecker::DropRunning(uint64_t blockPos) {
  auto it = m_running.find(blockPos);
  if (it != m_running.end()) DropRunning(it);
}

void BcidChecker::ReleaseHeld(std::map<uint64_t, HeldParts>::iterator it) {
  for (const auto& entry : it->second) {
    m_heldBytes -= entry.second.length;
    s_heldBytesAll -= entry.second.length;
    data_memory_unpin_buffer(entry.second.buffer);
  }
  m_held.erase(it);
}

void BcidChecker::CancelCalc() {
  while (!m_held.empty()) ReleaseHeld(m_held.begin());
  while (!m_running.empty()) DropRunning(m_running.begin());
  Checker::CancelCalc();
}

void BcidChecker::CancelCalcRelevant(const RangeQueue& ranges) {
  for (auto it = m_running.begin(); it != m_running.end();) {
    if (ranges.IsRangeRelevant(it->second.block)) {
      DropRunning(it++);
    } else {
      ++it;
    }
  }
  for (auto it = m_held.begin(); it != m_held.end();) {
    const uint64_t B = m_pFile->m_blockSize;
    if (B != 0 && ranges.IsRangeRelevant(range(it->first, B))) {
      ReleaseHeld(it++);
    } else {
      ++it;
    }
  }
  Checker::CancelCalcRelevant(ranges);
}

void BcidChecker::TryToCalcBcidFromDisk(bool force) {
  if (!CanCalcBcid() || !NeedTryCalcFromDisk(force)) return;
  addStat("TryDiskCalcCounts", 1, 1);
  RangeQueue work = m_pFile->m_rqReqWrite;
  if (m_limited && !NeedBtTaskCalcBcid()) {
    if (m_rqLimited.RangeQueueSize() == 0) return;
    work.Same(m_rqLimited);
  }
  work -= m_pFile->m_rqCalcedBcid;
  SubPendingRanges(work);
  // Blocks with bytes still in memory are hashed from the buffers of the
  // write that takes them to disk; reading them now would copy what is
  // about to be hashed anyway. (Memory-only files never write: their blocks
  // are hashed where they are held.)
  if (m_pFile->m_dataFileMode != 2) work -= m_pFile->RangeBeforeDisk();
  // So are blocks hashed as they are written whose last bytes wait for the
  // hash thread; any other such block is read back (the read drops it).
  for (const auto& entry : m_running) {
    if (entry.second.next == entry.second.block.end()) work -= entry.second.block;
  }
  std::vector<range> blocks;
  for (const range& r : work.Ranges()) GetContainedBcidRanges(r, blocks);
  if (!blocks.empty()) RequestReadFileForCalculating(blocks);
}

void BcidChecker::RequestReadFileForCalculating(const std::vector<range>& blocks) {
  addStat("RequestReadDiskCalcCounts", 1, 1);
  for (const range& block : blocks) {
    // All of it is on disk now: what was held for it goes.
    if (auto held = m_held.find(block.pos); held != m_held.end()) ReleaseHeld(held);
    DropRunning(block.pos);
    char* buf = Allocate(block.len);
    if (buf == nullptr) break;
    int ret = RequestReadFile(buf, block);
    if (ret < 0) {
      SLOG_ERROR(s_logId, "reportid: [%u] RequestReadFile failed:%d", m_reportId, ret);
      Free(buf);
      break;
    }
    if (IsCalculatingSizeOverMax()) break;
  }
}

void BcidChecker::OnReadFileFinish(CompleteParam* param) {
  uint64_t B = m_pFile->m_blockSize;
  uint64_t S = FileSize();
  range want(static_cast<uint64_t>(param->pos), static_cast<uint64_t>(param->len));
  if (param->result != 0 || param->gotRanges.RangeQueueSize() == 0) {
    SLOG_ERROR(s_logId, "reportid: [%u] Read file failed:%d", m_reportId, param->result);
    addStat("BcidCheckReadFileErr", param->result, 0);
    addStat("BcidCheckReadFileErrCount", 1, 1);
    Free(param->buffer);
    NotifyError(QJ_ERR_CHECK_READ_FAILED);
    return;
  }
  if (param->gotRanges.Ranges(0) != want) {
    addStat("BcidCheckReadPartialFileCount", 1, 1);
    SLOG_ERROR(s_logId, "reportid: [%u] Only partial data, rRequest:(%llu,%llu), rRead:%s",
               m_reportId, static_cast<unsigned long long>(want.pos),
               static_cast<unsigned long long>(want.len), param->gotRanges.ToStringLine().c_str());
    Free(param->buffer);
    NotifyError(QJ_ERR_CHECK_READ_FAILED);
    return;
  }
  if (B == 0 || want.pos % B != 0 || !(want.len == B || want.end() == S)) {
    SLOG_ERROR(s_logId, "reportid: [%u] Assert check failed", m_reportId);
    addStat("BcidCheckBlockErrCount", 1, 1);
    Free(param->buffer);
    NotifyError(QJ_ERR_CHECK_READ_FAILED);
    return;
  }
  int ret = RequestCalc(kCheckBlockFromDisk, want, param->buffer, want.len, AdoptedMode());
  if (ret == 0) {
    addStat("BcidCheckReqCalcSuccCount", 1, 1);
    return;
  }
  // A refused request without a buffer left it to us; the calculator
  // released an adopted one itself.
  if (ret == QJ_ERR_INVALID_ARG) Free(param->buffer);
  SLOG_ERROR(s_logId, "reportid: [%u] RequestCalc failed:%d", m_reportId, ret);
  addStat("BcidCheckReqCalcErrCount", 1, 1);
  NotifyError(ret);
}

void BcidChecker::OnReadFileCancel(char* buffer, const range&) { Free(buffer); }

void BcidChecker::SetLimitedBcidCheckRange(bool limited, const RangeQueue& ranges) {
  m_limited = limited;
  m_rqLimited.Clear();
  uint64_t B = m_pFile->m_blockSize;
  uint64_t S = FileSize();
  if (!limited || S == 0 || B == 0) return;
  for (const range& r : ranges.Ranges()) {
    uint64_t start = r.pos - r.pos % B;
    uint64_t end = r.end();
    if (end != range::nlength && end % B != 0) end = end - end % B + B;
    end = std::min(end, S);
    if (end > start) m_rqLimited += range::from_to(start, end);
  }
}

bool BcidChecker::GetLimitedBcidCheckRange(RangeQueue& out) const {
  if (m_limited) out = m_rqLimited;
  return m_limited;
}

void BcidChecker::NotifyError(int error) {
  m_pEvent->OnCheckerCalcFinish(error, kCheckerBcid, range(0, 0), 0, std::string());
}
