/*
 * Holds downloaded pieces in memory, groups neighbouring ones into runs and writes each run to the
 * data file with one asynchronous operation. A piece enters m_cache under its file position;
 * reqWrite moves a chosen run to m_writing and records it in m_writes by operation id, and
 * respWrite takes it out of both and tells the owner. GetPriorityWriteToFileIterator picks the run
 * or decides to wait for a longer one, in which case a timer asks again. The file must be open
 * before a write is accepted. When a tail file is enabled, it is offered each new piece first.
 */
#include "data_manager/data_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "data_manager/block_cache_file.h"
#include "utility/thread_manager.h"
#include "data_manager/vod_dispatch_define.h"
#include "utility/setting.h"
#include "task_stat/task_stat_module.h"
#include "utility/json_helper.h"
#include "utility/pal_time.h"
#include "utility/pal_timer.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"
#include "utility/task_data_memory.h"

namespace {

SLogId s_logId("DataFile");

constexpr uint32_t kMaxRunEntries = 127;
constexpr uint64_t kTwoMiB = 2097152;
// Size ceilings for a merged entry, one for each merge mode. The first also stands in for the
// capacity in GetPriorityWriteToFileIterator when the owner gives no block size.
constexpr uint64_t kMergeLimit = 4194304;
constexpr uint64_t kMergeLimit2 = 6291456;
constexpr uint32_t kMaxMergeEntries = 64;
// Milliseconds since the last run was handed over after which the best run goes out even though
// more data could still extend it.
constexpr uint64_t kWaitLimitMs = 2000;
// How long reqWrite turns callers away after a selection that chose to wait, counted from
// m_lastRefuseTick.
constexpr uint64_t kRefuseMs = 10;
// Merging copies every byte once more to save iovec entries; a vectored
// write of up to kMaxRunEntries entries costs the same one call whatever the
// entry size. It pays only for small pieces, where even a full run of them
// is a short write: a group is merged when its entries average below this.
constexpr uint64_t kMergeEntryBelow = 16384;

// Four entries are merged while they total less than 4 * 16384 = 65536 bytes; at exactly 65536
// they are left as they are. A single entry has nothing to merge with.
bool MergePays(uint64_t len, uint32_t n) { return n >= 2 && len < kMergeEntryBelow * n; }

const Setting* Settings() { return SingletonEx<Setting>::GetInstance(); }

uint64_t Now() { return static_cast<uint64_t>(pal_current_tick_ms()); }

}  // namespace

// --- IDataFile ---

const RangeQueue& IDataFile::EmptyRanges() {
  static const RangeQueue empty;
  return empty;
}

const std::string& IDataFile::EmptyText() {
  static const std::string empty;
  return empty;
}

const RangeQueue& IDataFile::GetTailFileWritedRangeList() { return EmptyRanges(); }

// The caller owns the returned object. A data file starts with an empty name, a block cache uses
// neither the owner nor the report id, and an unknown type gives null.
IDataFile* IDataFile::CreateDataFile(DataFileType type, DataFileOwner* owner, int reportId) {
  switch (type) {
    case kDataFileTypeData:
      return new DataFile(std::string(), owner, reportId);
    case kDataFileTypeBlockCache:
      return new BlockCacheFile();
  }
  return nullptr;
}

// --- Posted events ---

class DataFile::NextCycleOpenMsg : public IAsynEvent {
 public:
  NextCycleOpenMsg(DataFile* file, int create) : m_file(file), m_create(create) {}
  void do_execute() override {
    // Cleared first, because reqOpen returns early while an open event is booked and the retry
    // would then do nothing.
    m_file->m_nextOpenEventId = 0;
    m_file->reqOpen(1, m_create);
  }

 private:
  DataFile* m_file;
  int m_create;
};

// Collects what a cache drop removed and tells the owner when it goes.
class DataFile::LiteRangeDropper {
 public:
  // The report sits in the destructor because tryDropCacheOverweight returns from several places;
  // each of them then reports once, and a pass that dropped nothing does not call the owner.
  explicit LiteRangeDropper(DataFileOwner* owner) : m_owner(owner) {}
  ~LiteRangeDropper() {
    if (m_owner == nullptr || m_dropped.RangeQueueSize() == 0) return;
    if (m_dropped.RangeQueueSize() == 1) {
      m_owner->dropRangeOnlyFromDataFile(m_dropped.Ranges(0));
    } else {
      m_owner->dropRangeOnlyFromDataFile(m_dropped);
    }
  }
  void add(const range& r) { m_dropped += r; }

 private:
  DataFileOwner* m_owner;
  RangeQueue m_dropped;
};

// --- Construction ---

DataFile::DataFile(const std::string& path, DataFileOwner* owner, int reportId)
    : m_dataFileName(path), m_reportId(static_cast<uint32_t>(reportId)), m_pOwner(owner) {
  if (const Setting* s = Settings()) {
    // 1 merges with bufferIntegrate, 2 with bufferIntegrate2, and other values leave the cached
    // pieces as they came.
    m_integrateMode = s->GetUInt32("task", "uint32_use_buffer_integrate", 1);
  }
  // Starts the clock of kWaitLimitMs, so that the first run too may be held back for a longer one.
  m_lastWriteTick = Now();
  uint32_t mode = owner != nullptr ? owner->m_dataFileMode : 0;
  if (mode != 1 && mode != 2) {
    const Setting* s = Settings();
    m_tailEnabled = s != nullptr && s->GetBool("download_play", "tail_file_enable", false);
  }
  if (m_tailEnabled) {
    // Without a tail file from the owner there is nothing to divert to.
    m_tailFile = owner != nullptr ? owner->CreateTailFile(this) : nullptr;
    // Keeps the rule that m_tailEnabled implies a non-null m_tailFile; other methods test the flag
    // alone and then use the pointer.
    if (m_tailFile == nullptr) m_tailEnabled = false;
  }
  if (auto* stat = SingletonEx<qjdownloadlib::TaskStatModule>::GetInstance()) {
    stat->AddTaskStatInfo(m_reportId, "DplayTailFileEnable",
                          static_cast<uint64_t>(m_tailEnabled ? 1 : 0), 0);
  }
}

DataFile::~DataFile() {
  // The tail file goes first: its merge read must not complete into a file
  // that is being torn down.
  m_tailFile.reset();
  m_tailEnabled = false;
  // Must run while m_asynFile still exists, since the cancelling goes through it; it also frees
  // the cached buffers.
  CancelIOAndData();
  clearAllRead();
  if (m_asynFile != nullptr && m_asynFile->IsOpened()) m_asynFile->Close();
  delete m_asynFile;
  m_asynFile = nullptr;
  m_pOwner = nullptr;
  // A booked NextCycleOpenMsg holds a plain pointer to this object, so none may outlive it.
  m_asynEvents.Clear();
}

// --- Opening ---

int DataFile::reqOpen(int isAsyn, int isCreate) {
  SLOG_INFO(s_logId, "reportid: [%u] data file open. taskid=[%llu] file=%s isAsyn=%d isCreate=%d",
            m_reportId,
            static_cast<unsigned long long>(m_pOwner != nullptr ? m_pOwner->m_taskId : 0),
            m_dataFileName.c_str(), isAsyn, isCreate);
  if (m_asynFile != nullptr && m_asynFile->IsOpened()) return 0;
  if (m_asynFile == nullptr)
    m_asynFile = new AsynFile(m_dataFileName, static_cast<int>(m_reportId));
  // In mode 2 the call succeeds with the file object made but not opened;
  // GetPriorityWriteToFileIterator refuses writes in that mode as well.
  if (m_pOwner != nullptr && m_pOwner->m_dataFileMode == 2) return 0;

  if (isAsyn != 0) {
    if (m_tailEnabled) m_tailFile->reqWrite();
    // A retry is already booked, so a second request joins it instead of booking another.
    if (m_nextOpenEventId != 0) return 0;
    OCFP* watch = SingletonEx<OCFP>::GetInstance();
    if (watch != nullptr && watch->isExist(m_dataFileName)) {
      // An earlier open of this file is still on the worker: try again on the
      // next pass of the loop.
      m_nextOpenEventId = m_asynEvents.BindEvent(new NextCycleOpenMsg(this, isCreate));
      return 0;
    }
    return m_asynFile->OpenFileImpl(&m_ioOpId, this, isCreate,
                                    AsynFile::OpenFileCallback<DataFile, &DataFile::respOpen>);
  }

  // On the blocking path isCreate just removes the old file. The flag handed to SyncOpen comes
  // from the owner having a task id or a report id.
  if (isCreate != 0) {
    SLOG_INFO(s_logId, "delete data file before create. file=%s", m_dataFileName.c_str());
    pal_remove_file(m_dataFileName.c_str(), __LINE__, __FUNCTION__);
  }
  bool create = m_pOwner != nullptr && (m_pOwner->m_taskId != 0 || m_pOwner->m_reportId != 0);
  int32_t ret = m_asynFile->SyncOpen(create);
  if (ret != 0) {
    SLOG_ERROR(s_logId, "m_asynFile->SyncOpen failed, errno=[%d]. file=%s", ret,
               m_dataFileName.c_str());
    // The exact error goes to the log; the caller gets this one code for every failed blocking
    // open.
    return kDataFileErrOpen;
  }
  return 0;
}

void DataFile::respOpen(int result) {
  // Cleared before the owner is told, because reqWrite answers busy while an open is recorded here
  // and the owner may want to write from its callback. The error text is passed as a copy, so it
  // does not depend on the file object during the call.
  m_ioOpId = 0;
  if (m_pOwner != nullptr) {
    m_pOwner->respOpenDataFile(result, std::string(m_asynFile->GetLastSystemErrorInfo()));
  }
}

bool DataFile::IsOpened() { return m_asynFile != nullptr && m_asynFile->IsOpened(); }

int DataFile::reqDataSync(MSG_CALLBACK callback, void* user, uint64_t* opId) {
  // On this early return the callback is not called; the caller has to act on the return code.
  if (!IsOpened()) return kAsynFileErrNotOpen;
  return qj_sync_file(qj_get_thread_file_system(), static_cast<int32_t>(m_asynFile->GetOpenFd()),
                      callback, user, opId);
}

// Blocks the calling thread until the sync ends, unlike reqDataSync, and returns the system's
// error number on failure.
int DataFile::SyncDataNow() {
  if (!IsOpened()) return kAsynFileErrNotOpen;
  return ::fdatasync(static_cast<int>(m_asynFile->GetOpenFd())) == 0 ? 0 : errno;
}

int DataFile::SyncCloseFile() {
  return m_asynFile != nullptr ? m_asynFile->SyncClose() : kAsynFileErrState;
}

int DataFile::SyncTruncFile(uint64_t length) {
  return m_asynFile != nullptr ? m_asynFile->SyncTruncate(length) : kAsynFileErrState;
}

int DataFile::FileSize(uint64_t* out) {
  if (m_asynFile == nullptr) {
    *out = 0;
    return kAsynFileErrNotOpen;
  }
  return m_asynFile->FileSize(out);
}

const std::string& DataFile::GetLastSystemErrInfo() {
  return m_asynFile != nullptr ? m_asynFile->GetLastSystemErrorInfo() : EmptyText();
}

bool DataFile::CheckMissing() { return m_asynFile != nullptr && m_asynFile->CheckMissing(); }

bool DataFile::setSparse() { return m_asynFile == nullptr || m_asynFile->SetAsSparseFile(); }

// Gives 0 both when there is no file object and when the size query fails, so 0 does not prove
// that the file takes no space.
uint64_t DataFile::getFileDiskSize() {
  if (m_asynFile == nullptr) return 0;
  uint64_t size = 0;
  return m_asynFile->GetAllocationSize(&size) == 0 ? size : 0;
}

void DataFile::PreallocFileSpace(uint64_t size) {
  if (m_asynFile != nullptr) m_asynFile->preAllocFileSize(size);
}

const RangeQueue& DataFile::GetTailFileWritedRangeList() {
  return m_tailFile != nullptr ? m_tailFile->GetWritedRanges() : EmptyRanges();
}

// --- Caching and writing ---

void DataFile::cacheWrite(char* buf, uint64_t pos, uint64_t len) {
  if (m_tailEnabled && m_tailFile->check(static_cast<int64_t>(pos), static_cast<int64_t>(len))) {
    m_tailFile->cacheWrite(buf, pos, len);
    m_tailFile->reqWrite();
    return;
  }
  cacheWriteToQueue(buf, pos, len);
}

// From here the cache holds the buffer: it is freed when the entry is dropped, cancelled or
// merged, or it leaves with the write that takes the entry.
void DataFile::cacheWriteToQueue(char* buf, uint64_t pos, uint64_t len) {
  FileOperation op;
  op.buffer = buf;
  op.pos = pos;
  op.m_length = len;
  m_cache[pos] = op;
}

int DataFile::reqWrite() {
  // m_ioOpId stands for an open under way; writes are counted in m_writes, so several may run at
  // once up to kWritesInFlight.
  if (m_ioOpId != 0 || m_writes.size() >= kWritesInFlight) return kDataFileErrBusy;
  if (!IsOpened()) return kAsynFileErrNotOpen;
  if (m_cache.empty()) return kAsynFileErrState;
  uint64_t now = Now();
  // Within the pause after a refusal the selection is not repeated, which spares a scan of the
  // cache for each arriving piece. The pause is skipped once the whole file was accepted.
  if (m_lastRefuseTick != 0 && now - m_lastRefuseTick < kRefuseMs && !AllBytesHeld())
    return kAsynFileErrState;

  CacheMap::iterator first;
  uint32_t count = 0;
  if (!GetPriorityWriteToFileIterator(first, count)) {
    m_lastRefuseTick = Now();
    startTacticalTimer();
    return kAsynFileErrState;
  }
  // A run was found, so the retry timer has no more to do; the next refusal starts a new one.
  if (m_tacticalTimerId != 0) {
    if (QJTimer* timers = qj_get_thread_timer()) timers->CancelTimer(m_tacticalTimerId);
  }
  m_tacticalTimerId = 0;
  m_lastRefuseTick = 0;

  PendingWrite w;
  w.pos = first->second.pos;
  w.count = count;
  for (uint32_t i = 0; i < count; ++i) {
    // Copied out because the entry is erased below. Erasing yields the next key, which is the next
    // entry of the contiguous run.
    FileOperation op = first->second;
    m_asynFile->CommitWriteVData(op.pos, op.buffer, static_cast<uint32_t>(op.m_length));
    w.len += op.m_length;
    m_rqWriting += range(op.pos, op.m_length);
    // Keeps the bytes readable while the write runs: getCacheData and getCacheParts look here as
    // well as in m_cache.
    m_writing[op.pos] = op;
    first = m_cache.erase(first);
  }
  m_lastWriteTick = now;
  // Every run is written plainly, in pieces of at most 128 KiB
  // (pal_pwrite_v): a page stored through a mapping costs more CPU than a
  // plain write of that size (the kernel faults it in, zeroes it as it reads
  // the reserved block and tracks it dirty page by page), and one plain
  // writer keeps up with the network.
  uint64_t opId = 0;
  int ret = m_asynFile->FlushWriteVDataImpl(
      &opId, this, AsynFile::FlushWriteVDataCallback<DataFile, &DataFile::respWrite>);
  // Recorded under the operation id, which respWrite uses to find the run again when the answer
  // arrives.
  if (ret == 0) m_writes[opId] = w;
  return ret;
}

void DataFile::respWrite(int result, TAG_FS_OPERATE_DATA* data) {
  auto it = m_writes.find(data->m_msg_id);
  // A cancelled run was already taken out of m_writes, so a late answer for it ends here without
  // touching ranges that may have been cached again.
  if (it == m_writes.end()) return;
  const PendingWrite w = it->second;
  m_writes.erase(it);
  // The write's completion frees the buffers of its run.
  for (auto e = m_writing.lower_bound(w.pos); e != m_writing.end() && e->first < w.pos + w.len;) {
    e = m_writing.erase(e);
  }
  // Done whatever the result was; the owner receives the result with the run's position and length
  // and judges it there.
  m_rqWriting -= range(w.pos, w.len);
  m_rqUrgent -= range(w.pos, w.len);
  if (m_pOwner != nullptr) {
    m_pOwner->respDataFileWrite(result, data->m_vector, w.count, w.pos, w.len,
                                std::string(m_asynFile->GetLastSystemErrorInfo()));
  }
}

// Once every byte of the file was handed over, no run can grow any more:
// the pause after a refusal would hold the file's last pieces back for two
// timer ticks for nothing (a small file's whole life is a few of them).
bool DataFile::AllBytesHeld() const {
  // A size of ~0ULL means that the size is not known yet, and then the answer is no.
  return m_pOwner != nullptr && m_pOwner->m_fileSize != ~0ULL &&
         m_pOwner->m_rqReqWrite.IsInnerRange(range(0, m_pOwner->m_fileSize));
}

// Moves `it` forward to the first cached entry that touches an urgent range. With urgent ranges
// 100-200 and 500-600 the bound is 100-600: an entry at 300-400 passes the bound but fails the
// exact test, and one at 700 ends the scan because keys ascend. After a false result `it` is no
// usable start.
bool DataFile::hasRelaventUrgentRange(CacheMap::iterator& it) {
  if (m_rqUrgent.RangeQueueSize() == 0) return false;
  range bound = m_rqUrgent.Bound();
  for (; it != m_cache.end(); ++it) {
    const FileOperation& op = it->second;
    if (op.pos > bound.end()) return false;
    if (op.end() < bound.pos) continue;
    if (m_rqUrgent.IsRangeRelevant(range(op.pos, op.m_length))) return true;
  }
  return false;
}

// Looks for a cached run that cannot grow, so that waiting for it would gain nothing. A stretch
// that touches a missing range may still be extended and is passed over; one with accepted bytes
// between itself and the gaps on both sides is taken. The file size must be known, which the
// caller checks first.
bool DataFile::handleSillyWait(CacheMap::iterator& first, uint32_t& count) {
  if (m_cache.empty() || m_pOwner == nullptr) return false;
  RangeQueue missing;
  RangeSubRangeQueue(range(0, m_pOwner->m_fileSize), m_pOwner->m_rqReqWrite, missing);
  auto pick = [&](CacheMap::iterator from) {
    first = from;
    count = 1;
    uint64_t end = from->second.end();
    for (auto it = std::next(from);
         it != m_cache.end() && it->second.pos == end && count < kMaxRunEntries; ++it) {
      end = it->second.end();
      ++count;
    }
    return true;
  };
  // Every byte of the file was accepted, so no stretch can grow and the first one in the cache
  // will do.
  if (missing.RangeQueueSize() == 0) return pick(m_cache.begin());
  // Gaps and stretches both ascend, so this index never has to go back.
  size_t i = 0;
  const auto& gaps = missing.Ranges();
  for (auto it = m_cache.begin(); it != m_cache.end();) {
    // One maximal contiguous stretch [s, t).
    auto stretch = it;
    uint64_t s = it->second.pos;
    uint64_t t = it->second.end();
    for (++it; it != m_cache.end() && it->second.pos == t; ++it) t = it->second.end();
    while (i < gaps.size() && s > gaps[i].end()) ++i;
    // With one gap at 100-200, a stretch 210-260 lies past it and is taken here. A stretch 200-260
    // touches its end and keeps waiting.
    if (i == gaps.size()) return pick(stretch);
    // With the same gap, a stretch 40-90 is taken, since bytes 90-99 were accepted and have left
    // the cache. A stretch 40-100 ends right at the gap and may still grow.
    if (t < gaps[i].pos) return pick(stretch);
  }
  return false;
}

// Sets `first` and `count` to a contiguous run of at most kMaxRunEntries entries and returns true,
// or returns false when waiting is better or writing is not allowed. Merging comes before any
// iterator is taken, because it erases entries.
bool DataFile::GetPriorityWriteToFileIterator(CacheMap::iterator& first, uint32_t& count) {
  if (m_pOwner != nullptr && m_pOwner->m_dataFileMode == 2) return false;
  if (m_integrateMode == 1) {
    bufferIntegrate();
  } else if (m_integrateMode == 2) {
    bufferIntegrate2();
  }
  uint64_t blockSize = m_pOwner != nullptr ? m_pOwner->m_blockSize : 0;
  // A run is big when it is over two blocks and at least 2 MiB. With 256 KiB blocks the 2 MiB
  // floor decides; with 2 MiB blocks the run must exceed 4 MiB.
  uint64_t capacity = blockSize != 0 ? 2 * blockSize : kMergeLimit;
  auto big = [&](uint64_t len) { return len > capacity && len >= kTwoMiB; };

  CacheMap::iterator start = m_cache.begin();
  bool urgent = hasRelaventUrgentRange(start);
  // The failed urgent search moved the iterator, so the scan goes back to the start of the cache.
  if (!urgent) start = m_cache.begin();
  if (start == m_cache.end()) return false;

  CacheMap::iterator runFirst = start, bestFirst = m_cache.end();
  uint32_t runCount = 1, bestCount = 0;
  uint64_t runLen = start->second.m_length, runEnd = start->second.end(), bestLen = 0;
  bool scanEnded = false;
  // A run that ends is chosen at once when full or big (true), else it may
  // become the best run.
  auto closeRun = [&] {
    if (runCount == kMaxRunEntries || big(runLen)) {
      first = runFirst;
      count = runCount;
      return true;
    }
    // The strict comparison lets the earlier of two equally long runs win, and a run of no bytes
    // never becomes the best.
    if (runLen > bestLen) {
      bestFirst = runFirst;
      bestCount = runCount;
      bestLen = runLen;
    }
    return false;
  };
  for (auto it = std::next(start); it != m_cache.end();) {
    // Contiguous entries join whether urgent or not, so in urgent mode just the first entry of a
    // run has to touch an urgent range. A further contiguous entry after the 127th closes the run,
    // which closeRun then chooses at once.
    if (it->second.pos == runEnd && runCount >= 1 && runCount <= kMaxRunEntries - 1) {
      ++runCount;
      runLen += it->second.m_length;
      runEnd = it->second.end();
      ++it;
      continue;
    }
    if (closeRun()) return true;
    if (urgent) {
      while (it != m_cache.end() &&
             !m_rqUrgent.IsRangeRelevant(range(it->second.pos, it->second.m_length))) {
        ++it;
      }
      if (it == m_cache.end()) {
        // The last run was closed before the search for another urgent entry ran out, so it must
        // not be closed again after the loop.
        scanEnded = true;
        break;
      }
    }
    runFirst = it;
    runCount = 1;
    runLen = it->second.m_length;
    runEnd = it->second.end();
    ++it;
  }
  if (!scanEnded && closeRun()) return true;
  if (bestFirst == m_cache.end()) return false;

  TaskDataMemroy* pool = qj_get_thread_task_memory_manager();
  // The load level is asked for the best run's first buffer; -1, when the thread has no pool,
  // matches neither level below.
  int32_t level = pool != nullptr ? pool->GetTaskMemLoadLevel(bestFirst->second.buffer) : -1;
  bool sizeKnown = m_pOwner != nullptr && m_pOwner->m_fileSize != ~0ULL;
  CacheMap::iterator freeFirst;
  uint32_t freeCount = 0;
  auto chooseBest = [&] {
    first = bestFirst;
    count = bestCount;
    return true;
  };
  // At level 3 something is written in any case: preferably a run that cannot grow, else the best
  // one, however short.
  if (level == 3) {
    if (sizeKnown && handleSillyWait(freeFirst, freeCount)) {
      first = freeFirst;
      count = freeCount;
      return true;
    }
    return chooseBest();
  }
  // At level 2 a best run over 1 MiB goes out without waiting; a shorter one still passes through
  // the checks below.
  if (level == 2 && bestLen > 1048576) return chooseBest();
  // With no known size it cannot be told which runs may still grow, and urgent data should not
  // wait, so the best run goes now.
  if (!sizeKnown || urgent) return chooseBest();
  if (handleSillyWait(freeFirst, freeCount)) {
    first = freeFirst;
    count = freeCount;
    return true;
  }
  // Ends the waiting: if the last run was handed over at tick 10000, the best one goes from tick
  // 12001 on, even if it could still grow.
  if (Now() - m_lastWriteTick > kWaitLimitMs) return chooseBest();
  return false;
}

// Replaces n entries from `first` with one of `len` bytes. The node at `first` stays, so that
// iterator remains valid, while those to the following n - 1 entries do not. On false the cache is
// unchanged. Sizes are checked here, but that the entries adjoin is up to the caller. `strict`
// just decides whether a failed allocation is logged.
bool DataFile::mergeEntries(CacheMap::iterator first, uint32_t n, uint64_t len, bool strict) {
  if (m_pOwner == nullptr || len > UINT32_MAX) return false;
  char* merged = nullptr;
  if (m_pOwner->AllocMemory(&merged, static_cast<unsigned>(len), 1, __FILE__, __LINE__) != 0 ||
      merged == nullptr) {
    if (strict) {
      SLOG_ERROR(s_logId, "alloc failed, skip integrate. allocSize=%u", static_cast<unsigned>(len));
    }
    return false;
  }
  // Check the entries add up before any of them is touched.
  uint64_t done = 0;
  uint32_t copied = 0;
  auto it = first;
  for (; it != m_cache.end() && copied < n; ++it, ++copied) {
    if (it->second.m_length > len - done) {
      SLOG_ERROR(s_logId, "unexpect op.m_length:%llu integrateSize:%llu doneBytes:%llu) ?",
                 static_cast<unsigned long long>(it->second.m_length),
                 static_cast<unsigned long long>(len), static_cast<unsigned long long>(done));
      m_pOwner->FreeMemory(merged);
      return false;
    }
    done += it->second.m_length;
  }
  if (copied != n || done != len) {
    SLOG_ERROR(s_logId, "unexpect integrateCount:%u integrateSize:%llu doneBytes:%llu) ?", copied,
               static_cast<unsigned long long>(len), static_cast<unsigned long long>(done));
    m_pOwner->FreeMemory(merged);
    return false;
  }
  done = 0;
  it = first;
  for (uint32_t i = 0; i < n; ++i) {
    std::memcpy(merged + done, it->second.buffer, it->second.m_length);
    done += it->second.m_length;
    m_pOwner->FreeMemory(it->second.buffer);
    // The first node keeps its key, which is the merged entry's position too; the others are
    // erased as their bytes are copied.
    if (i == 0) {
      ++it;
    } else {
      it = m_cache.erase(it);
    }
  }
  first->second.buffer = merged;
  first->second.m_length = len;
  return true;
}

// Walks the cache with a group of n adjoining entries, L bytes long and ending at e. A group is
// considered for merging when an adjoining entry no longer fits in it; one that ends at a gap or
// at the end of the cache is left unmerged.
void DataFile::bufferIntegrate() {
  CacheMap::iterator groupFirst = m_cache.end();
  uint32_t n = 0;
  uint64_t L = 0, e = 0;
  for (auto it = m_cache.begin(); it != m_cache.end(); ++it) {
    const FileOperation& x = it->second;
    if (n > 0 && x.pos == e) {
      // The first test holds when the group contains a whole 2 MiB block aligned in the file. From
      // 1 MiB to 3.5 MiB, L is 2.5 MiB and 2 + 1.5 are needed: not full. From 1 MiB to 4.5 MiB, L
      // is 3.5 MiB and 2 + 0.5 are needed: full.
      bool full = L >= kTwoMiB + (e % kTwoMiB) || L + x.m_length > kMergeLimit;
      if (!full && n < kMaxMergeEntries) {
        ++n;
        L += x.m_length;
        e = x.end();
        continue;
      }
      bool merged = false;
      if (n >= 2 && MergePays(L, n)) {
        // A failed merge, such as one without memory, ends the pass; the remaining entries stay as
        // they are and can still be written.
        if (!mergeEntries(groupFirst, n, L, false)) return;
        merged = true;
      }
      if (n < kMaxMergeEntries || full || !merged) {
        groupFirst = it;
        n = 1;
        L = x.m_length;
      } else {
        // The group closed on its entry count alone, so the merged entry stays open as the first
        // of a new group. 64 pieces of 1 KiB become one entry of 64 KiB, and the next 1 KiB piece
        // makes n 2 and L 65 KiB.
        n = 2;
        L = groupFirst->second.m_length + x.m_length;
      }
      e = x.end();
      continue;
    }
    groupFirst = it;
    n = 1;
    L = x.m_length;
    e = x.end();
  }
}

// Unlike bufferIntegrate, the entry that completes a group is merged into it, provided the total
// stays within kMergeLimit2. Setting n to 0 without moving `it` makes the loop look at the same
// entry again as a possible group start.
void DataFile::bufferIntegrate2() {
  CacheMap::iterator groupFirst = m_cache.end();
  uint32_t n = 0;
  uint64_t L = 0, e = 0;
  auto it = m_cache.begin();
  while (it != m_cache.end()) {
    const FileOperation& x = it->second;
    if (n > 0 && x.pos == e) {
      uint64_t L2 = L + x.m_length;
      if (L2 <= kMergeLimit2) {
        bool fullFirst = L >= kTwoMiB + (e % kTwoMiB);
        if (fullFirst || L2 > kMergeLimit || n + 1 >= kMaxMergeEntries) {
          if (!MergePays(L2, n + 1)) {
            n = 0;  // written as they are; x is examined again
            continue;
          }
          if (!mergeEntries(groupFirst, n + 1, L2, true)) return;
          // The merge erased the entry `it` stood on, so it is set anew. A group closed by its
          // count alone is looked at again and may take in more; otherwise the walk goes on behind
          // it.
          it = (n + 1 < kMaxMergeEntries || fullFirst) ? std::next(groupFirst) : groupFirst;
          n = 0;
          continue;
        }
        ++n;
        L = L2;
        e = x.end();
        ++it;
        continue;
      }
      if (n >= 2) {
        if (MergePays(L, n) && !mergeEntries(groupFirst, n, L, true)) return;
        n = 0;  // x is examined again as the start of a group
        continue;
      }
      n = 0;  // a lone entry with an oversized follower: skip the follower
      ++it;
      continue;
    }
    // An entry that already contains a whole aligned 2 MiB block starts no group and is left as it
    // is.
    if (x.m_length < kTwoMiB + (x.end() % kTwoMiB)) {
      groupFirst = it;
      n = 1;
      L = x.m_length;
      e = x.end();
    } else {
      n = 0;
    }
    ++it;
  }
}

// --- Retry timer ---

void DataFile::tactical_timer_cb(uint64_t timerId, void* object, void*) {
  static_cast<DataFile*>(object)->onTacticalTimeout(timerId);
}

void DataFile::onTacticalTimeout(uint64_t timerId) {
  // A tick of a timer that was cancelled or replaced carries another id and is ignored.
  if (timerId != m_tacticalTimerId || IsIOBusy() || m_lastRefuseTick == 0) return;
  // Waits one millisecond past the pause: after a refusal at tick 1000, a timeout at 1010 does
  // nothing and one at 1011 or later asks again.
  if (Now() - m_lastRefuseTick < kRefuseMs + 1) return;
  m_lastRefuseTick = 0;
  reqWrite();
}

void DataFile::startTacticalTimer() {
  if (m_tacticalTimerId != 0) return;
  if (QJTimer* timers = qj_get_thread_timer()) {
    m_tacticalTimerId = timers->StartTimer(10, true, tactical_timer_cb, this, nullptr);
  }
}

void DataFile::stopTacticalTimer() {
  if (m_tacticalTimerId != 0) {
    if (QJTimer* timers = qj_get_thread_timer()) timers->CancelTimer(m_tacticalTimerId);
  }
  m_tacticalTimerId = 0;
  m_lastRefuseTick = 0;
}

// --- Cancelling ---

void DataFile::CancelWriteIO() {
  if (m_asynFile != nullptr && m_ioOpId != 0) {
    if (m_asynFile->IsOpening()) {
      // The open may still be on the worker after the cancel. Noting the name here makes a later
      // reqOpen of the same file wait for its end.
      if (OCFP* watch = SingletonEx<OCFP>::GetInstance()) watch->add(m_ioOpId, m_dataFileName);
    }
    m_asynFile->Cancel(m_ioOpId, this);
  }
  if (m_asynFile != nullptr) {
    for (const auto& write : m_writes) m_asynFile->Cancel(write.first, nullptr);
  }
  if (m_nextOpenEventId != 0) {
    m_asynEvents.Cancel(m_nextOpenEventId);
    m_nextOpenEventId = 0;
  }
  m_writes.clear();
  m_ioOpId = 0;
  m_rqWriting.Clear();
  // The buffers are not freed here, because the writes may still be reading them; each write's
  // completion frees its own.
  m_writing.clear();
}

void DataFile::CancelIOAndData() {
  CancelWriteIO();
  stopTacticalTimer();
  // Cached entries were not handed to any write, so their buffers are freed right here.
  for (auto& entry : m_cache) data_memory_free_buffer(entry.second.buffer);
  m_cache.clear();
}

// Puts bytes [from, to) of `op` back in the cache as an entry with its own buffer. An empty part,
// or a position that already has an entry, counts as success with nothing copied.
bool DataFile::cacheCopy(const FileOperation& op, uint64_t from, uint64_t to) {
  if (to <= from) return true;
  if (m_cache.count(from) != 0) return true;
  char* buf = nullptr;
  if (m_pOwner == nullptr ||
      m_pOwner->AllocMemory(&buf, static_cast<unsigned>(to - from), 1, __FILE__, __LINE__) != 0 ||
      buf == nullptr) {
    // The part cannot be kept: it leaves the accepted ranges so that it is
    // fetched again, rather than being counted as held while it is gone.
    if (m_pOwner != nullptr) m_pOwner->m_rqReqWrite -= range(from, to - from);
    return false;
  }
  // For an entry at 100 and a part from 150, the copy starts 50 bytes into the buffer.
  std::memcpy(buf, op.buffer + (from - op.pos), to - from);
  cacheWriteToQueue(buf, from, to - from);
  return true;
}

// Removes the bytes of r from everything held and keeps the data around them. The ends are
// exclusive, so an entry that merely touches r is not affected.
void DataFile::CancelData(const range& r) {
  uint64_t c = r.pos;
  uint64_t d = r.end();
  // 1. The cache.
  std::vector<uint64_t> hit;
  // The keys are gathered first, because the trimming below adds and erases entries of the same
  // map.
  for (auto& entry : m_cache) {
    const FileOperation& op = entry.second;
    if (op.pos < d && op.end() > c) hit.push_back(entry.first);
  }
  for (uint64_t key : hit) {
    FileOperation op = m_cache[key];
    uint64_t b = op.pos, a = op.end();
    if (b < c) {
      // The entry is shortened in place and keeps its buffer. Cutting 40-60 out of an entry 0-100
      // leaves 0-40 here and adds a copy of 60-100.
      m_cache[key].m_length = c - b;
      if (a > d) cacheCopy(op, d, a);
    } else {
      m_cache.erase(key);
      if (a > d) cacheCopy(op, d, a);
      // Freed after the part behind r was copied out of it.
      data_memory_free_buffer(op.buffer);
    }
  }
  // 2. The writes in progress that hold part of r are cancelled; their data
  // outside r goes back to the cache. Other writes go on.
  bool cancelled = false;
  for (auto w = m_writes.begin(); w != m_writes.end();) {
    const uint64_t runPos = w->second.pos, runEnd = w->second.pos + w->second.len;
    if (!(runPos < d && runEnd > c)) {
      ++w;
      continue;
    }
    for (auto e = m_writing.lower_bound(runPos); e != m_writing.end() && e->first < runEnd;) {
      const FileOperation& op = e->second;
      uint64_t b = op.pos, a = op.end();
      // For a run 0-300 of three 100-byte entries and r 120-150, the first and third go back
      // whole, and the middle one gives back 100-120 and 150-200.
      if (!(b < d && a > c)) {
        cacheCopy(op, b, a);
      } else {
        if (b < c) cacheCopy(op, b, c);
        if (a > d) cacheCopy(op, d, a);
      }
      e = m_writing.erase(e);  // the cancelled write's completion frees the buffer
    }
    m_rqWriting -= range(runPos, w->second.len);
    // This write alone (with its object the file would cancel all of its).
    if (m_asynFile != nullptr) m_asynFile->Cancel(w->first, nullptr);
    w = m_writes.erase(w);
    cancelled = true;
  }
  // 3. The tail file.
  if (m_tailEnabled) m_tailFile->CancelData(r);
  // 4. Resume writing at the next tick.
  if (cancelled && m_lastRefuseTick == 0) {
    // Dated 11 ms back so that the next timeout finds the pause already over and calls reqWrite.
    m_lastRefuseTick = Now() - (kRefuseMs + 1);
    startTacticalTimer();
  }
}

// Brings the object back to an unopened state in which it can be used again: the next reqOpen
// makes a new file object, and the tail file is cleared but kept.
void DataFile::ClearReset() {
  clearAllRead();
  CancelIOAndData();
  if (m_asynFile != nullptr && m_asynFile->IsOpened()) m_asynFile->Close();
  delete m_asynFile;
  m_asynFile = nullptr;
  if (m_tailFile != nullptr) m_tailFile->clear(true);
}

// --- Cache queries ---

void DataFile::GetCacheRange(RangeQueue& out) {
  for (const auto& entry : m_cache) out += range(entry.second.pos, entry.second.m_length);
  if (m_tailEnabled) out += m_tailFile->getCacheRange();
}

// Fills `buf`, whose first byte stands for `pos`, with what is held and returns the ranges copied;
// bytes outside them are left untouched.
RangeQueue DataFile::getCacheData(char* buf, uint64_t pos, uint64_t len) {
  RangeQueue copied;
  range want(pos, len);
  for (const CacheMap* map : {&m_cache, &m_writing}) {
    for (const auto& entry : *map) {
      const FileOperation& op = entry.second;
      range part;
      if (!range::intersection(want, range(op.pos, op.m_length), part)) continue;
      std::memcpy(buf + (part.pos - pos), op.buffer + (part.pos - op.pos), part.len);
      copied += part;
    }
  }
  // The tail file is asked unless one range already covers the whole request.
  if (m_tailEnabled && !(copied.RangeQueueSize() == 1 && copied.Ranges(0).len == len)) {
    copied += m_tailFile->getCacheData(buf, pos, len);
  }
  return copied;
}

// Describes the whole range as pieces of the held buffers, without copying. It succeeds only if
// every byte is held; after a false result `out` may contain the pieces found before the gap. An
// empty request gives false.
bool DataFile::getCacheParts(uint64_t pos, uint64_t len, std::vector<DataBufferPart>& out) {
  out.clear();
  const uint64_t end = pos + len;
  // The entry of either map that holds byte `at`.
  auto holding = [](const CacheMap& map, uint64_t at) -> const FileOperation* {
    // Stepping back from upper_bound gives the last entry that starts at or before `at`. With
    // entries 0-100 and 100-200, byte 100 is found in the second.
    auto it = map.upper_bound(at);
    if (it == map.begin()) return nullptr;
    --it;
    return it->second.end() > at ? &it->second : nullptr;
  };
  for (uint64_t at = pos; at < end;) {
    const FileOperation* op = holding(m_cache, at);
    if (op == nullptr) op = holding(m_writing, at);
    if (op == nullptr || op->buffer == nullptr) return false;
    const uint64_t take = std::min(end, op->end()) - at;
    if (take > UINT32_MAX) return false;
    out.push_back(DataBufferPart{op->buffer, at - op->pos, static_cast<uint32_t>(take)});
    at += take;
  }
  return len > 0;
}

bool DataFile::IsOnReqReading(const range& r) {
  for (const auto& entry : m_reads) {
    const CompleteParam* req = entry.second;
    // A length of -1 is an open-ended read, which becomes the longest range that can start at its
    // position.
    uint64_t len = req->len == -1 ? range::nlength : static_cast<uint64_t>(req->len);
    range reqRange(static_cast<uint64_t>(req->pos), range::clamp_len(req->pos, len));
    if (r.pos < reqRange.end() && reqRange.pos < r.end()) return true;
  }
  // Ranges in use during the latest cache-drop calls count as being read too, so that data is not
  // dropped just after a reader moved on.
  for (const RangeQueue& used : m_recentUsing) {
    if (used.IsRangeRelevant(r)) return true;
  }
  return false;
}

void DataFile::AddUrgentRanges(const RangeQueue& set) {
  m_rqUrgent += set;
  // Ranges already in the file need no hurried write.
  if (m_pOwner != nullptr) m_rqUrgent -= m_pOwner->m_rqWritten;
}

// --- Cache drop ---

void DataFile::addRecentUsingRange(const RangeQueue& inUse, int64_t capacity) {
  // Each range in use is cut to a tenth of the capacity, so one long range cannot shield the whole
  // cache. The six latest sets are kept.
  uint64_t cap = static_cast<uint64_t>(static_cast<double>(capacity) * 0.1);
  std::vector<range> cut;
  for (const range& r : inUse.Ranges()) cut.emplace_back(r.pos, std::min(r.len, cap));
  m_recentUsing.emplace_back(cut);
  if (m_recentUsing.size() > 6) m_recentUsing.pop_front();
}

void DataFile::dropEntry(CacheMap::iterator it, RangeQueue& dropped, LiteRangeDropper& dropper,
                         int64_t& used) {
  // Taken before the erase, which destroys the entry the range is read from.
  range r(it->second.pos, it->second.m_length);
  dropped += r;
  dropper.add(r);
  data_memory_free_buffer(it->second.buffer);
  used -= static_cast<int64_t>(r.len);
  m_cache.erase(it);
}

// Frees cached data when more than 60% of the capacity is used: first data far ahead of the lowest
// position in use, then data behind it, and last, if still needed, entries from the end. Entries
// that IsOnReqReading reports are spared throughout. Dropped data was not written, and the owner
// hears of it when `dropper` goes.
RangeQueue DataFile::tryDropCacheOverweight(const RangeQueue& inUse, int64_t used, int64_t capacity,
                                            int rate) {
  RangeQueue dropped;
  addRecentUsingRange(inUse, capacity);
  double cap = static_cast<double>(capacity);
  if (cap * 0.6 >= static_cast<double>(used)) return dropped;

  const VodDispatchDefine& vod = VodDispatchDefine::shared();
  uint64_t P = inUse.Bound().pos;
  // K is how much to keep behind position P. Limiting it to P keeps the unsigned P - K below from
  // wrapping.
  uint64_t K = std::min<uint64_t>(
      {static_cast<uint64_t>(vod.keepLeftCachePercent * cap),
       static_cast<uint64_t>(vod.keepLeftCacheSecond) * static_cast<uint64_t>(rate) * 1000, P});
  uint64_t H = std::min<uint64_t>(static_cast<uint64_t>(vod.keep0PosCachePercent * cap),
                                  vod.keep0PosCacheBytes);
  // With a rate of 1000 the floor of 2048 applies, and far lies 409,600,000 bytes past P.
  uint64_t far = P + static_cast<uint64_t>(std::max(rate, 2048)) * 200000;
  LiteRangeDropper dropper(m_pOwner);

  // Far ahead of the play position, from the end.
  while (!m_cache.empty()) {
    auto last = std::prev(m_cache.end());
    const FileOperation& op = last->second;
    if (op.pos < far || IsOnReqReading(range(op.pos, op.m_length))) break;
    dropEntry(last, dropped, dropper, used);
    if (static_cast<double>(used) < cap * 0.6) return dropped;
  }
  // Behind the play position, from the start.
  for (auto it = m_cache.begin();;) {
    if (it == m_cache.end()) return dropped;
    const FileOperation& op = it->second;
    if (op.pos < H && op.m_length < K) {
      // Entries kept near the start of the file use up the allowance behind P: with K at 10 MB,
      // keeping 1 MB there leaves 9 MB, and the limit P - K moves 1 MB closer to P.
      K -= op.m_length;
      ++it;
      continue;
    }
    if (op.end() > P - K) break;
    if (IsOnReqReading(range(op.pos, op.m_length))) {
      ++it;
      continue;
    }
    auto next = std::next(it);
    dropEntry(it, dropped, dropper, used);
    it = next;
    if (static_cast<double>(used) < cap * 0.8) return dropped;
  }
  // Room ahead for what the player needs next.
  if (static_cast<double>(used) < cap * 0.9) return dropped;
  uint64_t window = static_cast<uint64_t>(cap * 0.1) + kTwoMiB;
  RangeQueue A;
  inUse.SameTo(range(P, window), A);
  RangeQueue B;
  for (const auto& entry : m_cache) {
    const FileOperation& op = entry.second;
    if ((op.pos <= P && op.end() > P) || (op.pos > P && op.pos - P < window)) {
      B += range(op.pos, op.m_length);
    }
  }
  RangeQueue lack;
  A.SubTo(B, lack);
  // Asks for eight times what is lacking, up to 256 KiB: 10,000 missing bytes need 80,000 free,
  // while 40,000 reach the limit of 262,144.
  int64_t need = static_cast<int64_t>(std::min<uint64_t>(8 * lack.AllRangeLength(), 262144));
  auto it = m_cache.end();
  while (need > capacity - used && it != m_cache.begin()) {
    --it;
    if (IsOnReqReading(range(it->second.pos, it->second.m_length))) continue;
    auto victim = it;
    ++it;  // stays valid: the following entry, or end()
    dropEntry(victim, dropped, dropper, used);
  }
  return dropped;
}

// --- Config extras ---

void DataFile::extraSaveCfg(Json::Value& root) {
  // With nothing written to the tail file no entry is made, and extraParseCfg then finds none to
  // restore.
  if (!m_tailEnabled || m_tailFile->GetWritedRanges().RangeQueueSize() == 0) return;
  Json::Value tail(Json::objectValue);
  JsonHelper::PutRangeQueue(tail, "rqWrited", m_tailFile->GetWritedRanges());
  tail["TailPos"] = static_cast<Json::Int64>(m_tailFile->GetTailPos());
  tail["FinishPos"] = static_cast<Json::Int64>(m_tailFile->GetFinishPos());
  root["TailFile"] = tail;
}

void DataFile::extraParseCfg(Json::Value& root) {
  if (!m_tailEnabled || !root.isObject() || !root["TailFile"].isObject()) return;
  const Json::Value& tail = root["TailFile"];
  RangeQueue written;
  JsonHelper::GetRangeQueue(tail, "rqWrited", written);
  std::string name = getTailFileName();
  std::string oldName = getTailFileNameWithoutDot();
  // No recorded ranges means that the content of a leftover tail file is unknown, so the file is
  // removed, under its present name or else the older one.
  if (written.RangeQueueSize() == 0) {
    if (!name.empty() && pal_file_exist(name.c_str())) {
      pal_remove_file(name.c_str(), __LINE__, __FUNCTION__);
    } else if (!oldName.empty() && pal_file_exist(oldName.c_str())) {
      pal_remove_file(oldName.c_str(), __LINE__, __FUNCTION__);
    }
    return;
  }
  if (name.empty()) return;
  if (!pal_file_exist(name.c_str())) {
    // A file under the older name is taken over by renaming it. If neither name can be used, no
    // ranges are restored and nothing counts as written.
    if (oldName.empty() || !pal_file_exist(oldName.c_str()) ||
        std::rename(oldName.c_str(), name.c_str()) != 0) {
      return;
    }
  }
  m_tailFile->SetWritedRanges(written);
  m_tailFile->SetTailPos(JsonHelper::GetInt64(tail, "TailPos", -1));
  m_tailFile->SetFinishPos(JsonHelper::GetInt64(tail, "FinishPos", -1));
}
