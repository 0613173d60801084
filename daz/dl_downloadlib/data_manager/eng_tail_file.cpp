/*
 * Takes writes that start past m_tailPos, puts them into a side file one at a time and later feeds
 * them back to the data file. check decides where a write goes; cacheWrite keeps its buffer in
 * m_cache, reqWrite starts handleFile, and respWrite moves the finished range to m_rqWrited and
 * starts the next entry. The tail's bytes are tracked in these two places, and what is lost from
 * them must also leave the owner's m_rqReqWrite. setState runs the merge: the cache is handed over
 * first, then m_rqWrited is read back chunk by chunk. Merge and failure both end in clear.
 */
#include "data_manager/eng_tail_file.h"

#include <algorithm>
#include <cstring>

#include "utility/setting.h"
#include "task_stat/task_stat_module.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"
#include "utility/task_data_memory.h"
#include "utility/qj_errno.h"

namespace {

SLogId s_logId("engTailFile");

constexpr uint64_t kMergeChunk = 2097152;

// The default also covers a missing Setting instance, so check can decide without any settings.
int64_t SettingInt64(const char* key, int64_t def) {
  const Setting* s = SingletonEx<Setting>::GetInstance();
  return s != nullptr ? s->GetInt64("download_play", key, def) : def;
}

int32_t SettingInt32(const char* key, int32_t def) {
  const Setting* s = SingletonEx<Setting>::GetInstance();
  return s != nullptr ? s->GetInt32("download_play", key, def) : def;
}

}  // namespace

engTailFile::engTailFile(DataFileOwner* downloadFile, DataFile* dataFile, uint64_t taskId,
                         int reportId)
    : m_taskId(taskId),
      m_reportId(static_cast<uint32_t>(reportId)),
      m_pDownloadFile(downloadFile),
      m_pDataFile(dataFile) {}

engTailFile::~engTailFile() { clear(false); }

// An empty result means there is no name to work with; handleFile and clear test for it before
// they touch the disk.
std::string engTailFile::sideFileName() const {
  return m_pDataFile != nullptr ? DataFileOwner::GetTailFileName(m_pDataFile->dataFileName())
                                : std::string();
}

void engTailFile::addStat(const char* key, int64_t value, int mode) {
  if (auto* stat = SingletonEx<qjdownloadlib::TaskStatModule>::GetInstance()) {
    stat->AddTaskStatInfo(m_reportId, key, value, mode);
  }
}

// --- Deciding ---

bool engTailFile::check(int64_t pos, int64_t len) {
  // Judges a write once the region is fixed. The first test is strict: with the tail at 102760448
  // and the finish at 94371840, a write at 102760449 goes to the side file, while one starting at
  // 102760448 stays with the data file and, ending past the finish, starts the merge. A write that
  // ends exactly at 94371840 changes nothing.
  auto active = [&]() {
    if (pos > m_tailPos) return true;
    if (pos + len <= m_finishPos) return false;
    // The main download reaches past the finish position: merge now.
    setState(kMerging);
    return false;
  };
  switch (m_state) {
    case kActive:
      return active();
    case kInit:
      m_state = kDeciding;
      if (m_pDownloadFile != nullptr) m_pDownloadFile->saveCfg(false);
      [[fallthrough]];
    case kDeciding:
      break;
    default:
      return false;
  }
  int64_t size =
      m_pDownloadFile != nullptr ? static_cast<int64_t>(m_pDownloadFile->m_fileSize) : -1;
  // While the size is unknown the state stays kDeciding, so the next write asks again.
  if (size <= 0) return false;
  int64_t minSize = SettingInt64("min_strategy_size", 104857600);
  if (size < minSize) {
    setState(kUnused);
    return false;
  }
  // A position that is already set, for example through SetTailPos, is kept, because offsets in
  // the side file count from it.
  if (m_tailPos < 0) {
    // The tail is a fiftieth of the file, up to the configured limit. For 104857600 bytes that is
    // 2097152, so the tail starts at 102760448.
    m_tailPos = size - std::min<int64_t>(size / 50, SettingInt64("max_tail_size", 5242880));
  }
  int64_t percent = SettingInt32("finish_percent", 90);
  // The finish never lies behind the tail start, whatever percentage is configured. With 90
  // percent, 104857600 bytes give 94371840.
  m_finishPos = std::min<int64_t>(size * percent / 100, m_tailPos);
  // What remains in held is data the main download owns: the accepted ranges without the tail's
  // cache, the side file's content and the write being asked about. That write is taken out so
  // that it cannot rule out the tail by itself.
  RangeQueue held = m_pDownloadFile->m_rqReqWrite;
  for (const auto& entry : m_cache) held -= range(entry.second.pos, entry.second.length);
  held -= m_rqWrited;
  held -= range(static_cast<uint64_t>(pos), static_cast<uint64_t>(len));
  // Main data already past the finish position leaves nothing to gain from a side file, and the
  // merge would be due at once.
  if (held.RangeQueueSize() != 0 && held.Bound().end() > static_cast<uint64_t>(m_finishPos)) {
    setState(kUnused);
    return false;
  }
  m_state = kActive;
  m_pDownloadFile->saveCfg(true);
  // The write that led to the decision is itself judged by the new positions.
  return active();
}

// Enters a state and does the work that belongs to it. The call can nest: kMerging with nothing on
// disk reaches kMerged and then clear before it returns, so m_state may already be kInit
// afterwards. Callers must not rely on the state they passed in.
void engTailFile::setState(EState s) {
  m_state = s;
  switch (s) {
    case kActive:
      if (m_pDownloadFile != nullptr) m_pDownloadFile->saveCfg(true);
      return;
    case kMerging:
      reqMerge();
      break;
    case kMerged:
      clear(true);
      break;
    case kFailed: {
      RangeQueue failed;
      // Cached buffers are still good and go to the data file; failed collects those that could
      // not be handed over.
      handleMergeCache(failed);
      if (m_pDownloadFile != nullptr) {
        m_pDownloadFile->m_rqReqWrite -= failed;
        // This has to happen before clear, which empties m_rqWrited; otherwise the owner would go
        // on counting bytes that vanish with the side file.
        m_pDownloadFile->m_rqReqWrite -= m_rqWrited;
      }
      clear(true);
      break;
    }
    default:
      break;
  }
  if (m_pDownloadFile != nullptr) m_pDownloadFile->saveCfg(false);
}

// --- Writing ---

void engTailFile::cacheWrite(char* buf, uint64_t pos, uint64_t len) {
  auto it = m_cache.find(static_cast<int64_t>(pos));
  // The buffer of a write in progress is left alone, since its completion gives it back.
  if (it != m_cache.end() && static_cast<int64_t>(pos) != m_writingPos) {
    data_memory_free_buffer(it->second.buffer);
  }
  m_cache[static_cast<int64_t>(pos)] = Entry{buf, pos, len};
}

void engTailFile::reqWrite() {
  // A pending write picks up the next entry from respWrite, which keeps the side file to one write
  // at a time.
  if (m_writeMsgId == 0) handleFile();
}

// Writes the entry with the lowest position and opens the side file on first use. The entry stays
// in m_cache until respWrite, so getCacheData can serve it in the meantime.
void engTailFile::handleFile() {
  if (m_cache.empty()) return;
  if (m_pAsynFile == nullptr) {
    std::string name = sideFileName();
    if (name.empty()) {
      SLOG_WARN(s_logId, "engTailFile::handleFile m_fileName empty wait setFileNameLater");
      // The entries stay cached, and a later reqWrite tries again.
      return;
    }
    m_pAsynFile = new AsynFile(name, static_cast<int>(m_reportId));
    bool create = m_taskId != 0 || m_reportId != 0;
    int32_t ret = m_pAsynFile->SyncOpen(create);
    if (ret != 0) {
      SLOG_ERROR(s_logId,
                 "engTailFile::handleFile open file error, m_strFileName=[%s] nErrno=[%s] "
                 "TaskId=[%llu]",
                 name.c_str(), m_pAsynFile->GetLastSystemErrorInfo().c_str(),
                 static_cast<unsigned long long>(m_taskId));
      setState(kFailed);
      return;
    }
  }
  Entry& e = m_cache.begin()->second;
  // Offsets in the side file are relative to the tail start: with the tail at 102760448, position
  // 102776832 is written at 16384. An entry below m_tailPos would wrap the unsigned subtraction.
  int32_t ret = m_pAsynFile->WriteImpl(
      e.pos - static_cast<uint64_t>(m_tailPos), e.buffer, static_cast<uint32_t>(e.length),
      &m_writeMsgId, this, AsynFile::WriteFileCallback<engTailFile, &engTailFile::respWrite>);
  if (ret != 0) {
    SLOG_ERROR(s_logId, "engTailFile::handleFile write refused ret=%d range=%s TaskId=[%llu]", ret,
               range(e.pos, e.length).to_string().c_str(),
               static_cast<unsigned long long>(m_taskId));
    setState(kFailed);
    return;
  }
  m_writingPos = static_cast<int64_t>(e.pos);
}

void engTailFile::respWrite(int result, TAG_FS_OPERATE_DATA* data) {
  uint64_t msgId = m_writeMsgId;
  // Cleared before anything else, because handleFile may store a new id and the failure path would
  // otherwise try to cancel a write that has ended.
  m_writeMsgId = 0;
  // Turns the side file offset back into the file position that keys m_cache.
  int64_t p = m_tailPos + static_cast<int64_t>(data->m_pos);
  auto it = m_cache.find(p);
  if (it == m_cache.end()) {
    SLOG_ERROR(s_logId, "engTailFile::respWrite pos not found MsgId=[%llu] rWrite=[%s]",
               static_cast<unsigned long long>(msgId),
               range(static_cast<uint64_t>(p), data->m_expect_op_size).to_string().c_str());
    m_writingPos = -1;
    setState(kFailed);
    return;
  }
  // Copied out because erasing the entry invalidates the iterator.
  range r(it->second.pos, it->second.length);
  // The completion gives the entry's buffer back to the pool.
  m_cache.erase(it);
  m_writingPos = -1;
  // A short write counts as a failure even when the result is 0.
  if (result == 0 && data->m_real_op_size == r.len) {
    m_rqWrited += r;
    handleFile();
    return;
  }
  // The error text is fetched before setState, which deletes m_pAsynFile.
  SLOG_ERROR(s_logId, "engTailFile::respWrite failed err=[%s] MsgId=[%llu] rReq=[%s] written=[%u]",
             m_pAsynFile != nullptr ? m_pAsynFile->GetLastSystemErrorInfo().c_str() : "",
             static_cast<unsigned long long>(msgId), r.to_string().c_str(), data->m_real_op_size);
  // The entry has left m_cache and never reached m_rqWrited, so the failure path would not find
  // this range; it is withdrawn here.
  if (m_pDownloadFile != nullptr) m_pDownloadFile->m_rqReqWrite -= r;
  setState(kFailed);
}

// --- Cached data ---

RangeQueue engTailFile::getCacheRange() {
  RangeQueue out;
  for (const auto& entry : m_cache) out += range(entry.second.pos, entry.second.length);
  return out;
}

// Copies the cached bytes that overlap the request, each to its offset from pos. Gaps in buf stay
// untouched, and the returned ranges tell which bytes were filled.
RangeQueue engTailFile::getCacheData(char* buf, uint64_t pos, uint64_t len) {
  RangeQueue copied;
  range want(pos, range::clamp_len(pos, len));
  if (m_tailPos < 0 || want.end() < static_cast<uint64_t>(m_tailPos)) return copied;
  for (const auto& entry : m_cache) {
    range part;
    if (!range::intersection(want, range(entry.second.pos, entry.second.length), part)) continue;
    std::memcpy(buf + (part.pos - pos), entry.second.buffer + (part.pos - entry.second.pos),
                part.len);
    copied += part;
  }
  return copied;
}

// Expects from and to to lie inside the entry. The entry's own buffer is not released here; that
// remains with the caller.
bool engTailFile::keepPart(const Entry& e, uint64_t from, uint64_t to) {
  char* buf = nullptr;
  if (m_pDownloadFile == nullptr ||
      m_pDownloadFile->AllocMemory(&buf, static_cast<unsigned>(to - from), 1, __FILE__, __LINE__) !=
          0 ||
      buf == nullptr) {
    // Without memory the part is fetched again.
    if (m_pDownloadFile != nullptr) m_pDownloadFile->m_rqReqWrite -= range(from, to - from);
    return false;
  }
  std::memcpy(buf, e.buffer + (from - e.pos), to - from);
  m_cache[static_cast<int64_t>(from)] = Entry{buf, from, to - from};
  return true;
}

void engTailFile::CancelData(const range& r) {
  if (m_state != kActive || m_tailPos < 0 || r.end() < static_cast<uint64_t>(m_tailPos)) return;
  uint64_t c = r.pos, d = r.end();
  bool cancelledWrite = false;
  // Keys are collected first because the second loop erases and inserts entries in the map it
  // would be walking.
  std::vector<int64_t> hit;
  for (const auto& entry : m_cache) {
    const Entry& e = entry.second;
    // Both ends are exclusive, so an entry that merely touches the cancelled range is not hit.
    if (e.pos < d && e.pos + e.length > c) hit.push_back(entry.first);
  }
  for (int64_t key : hit) {
    Entry e = m_cache[key];
    bool writing = key == m_writingPos && m_writeMsgId != 0;
    if (writing) {
      // The cancelled write frees the buffer: whatever stays is copied first.
      m_pAsynFile->Cancel(m_writeMsgId, this);
      m_writeMsgId = 0;
      m_writingPos = -1;
      cancelledWrite = true;
    }
    uint64_t b = e.pos, a = e.pos + e.length;
    m_cache.erase(key);
    // An entry can leave two parts. Cancelling 144 to 160 KiB in an entry from 128 to 192 KiB
    // copies 160 to 192 into a new entry, and the old buffer is shortened to 128 to 144.
    if (a > d) keepPart(e, d, a);
    if (b < c) {
      if (writing) {
        keepPart(e, b, c);
      } else {
        e.length = c - b;
        m_cache[key] = e;
      }
    } else if (!writing) {
      data_memory_free_buffer(e.buffer);
    }
  }
  // The bytes stay in the side file, but a merge no longer reads them back.
  m_rqWrited -= r;
  // The cancelled write was the one whose completion would have started the next entry.
  if (cancelledWrite && m_writeMsgId == 0) handleFile();
}

// --- Merging ---

void engTailFile::reqMerge() {
  addStat("TailReqMergeCount", 1, 1);
  RangeQueue failed;
  handleMergeCache(failed);
  if (m_pDownloadFile != nullptr) m_pDownloadFile->m_rqReqWrite -= failed;
  handleMergeFile();
}

// Hands the cached buffers to the data file's queue, which owns them from then on. It serves the
// merge and the failure path alike; ranges that could not be kept are added to failed for the
// caller to withdraw.
int engTailFile::handleMergeCache(RangeQueue& failed) {
  int ret = 0;
  int handed = 0;
  for (auto& entry : m_cache) {
    Entry e = entry.second;
    if (static_cast<int64_t>(e.pos) == m_writingPos && m_writeMsgId != 0) {
      char* copy = nullptr;
      bool ok = m_pDownloadFile != nullptr &&
                m_pDownloadFile->AllocMemory(&copy, static_cast<unsigned>(e.length), 1, __FILE__,
                                             __LINE__) == 0 &&
                copy != nullptr;
      // The copy has to precede Cancel, which releases the buffer of the write in progress.
      if (ok) std::memcpy(copy, e.buffer, e.length);
      m_pAsynFile->Cancel(m_writeMsgId, this);
      m_writeMsgId = 0;
      if (!ok) {
        SLOG_ERROR(s_logId, "engTailFile::handleMergeCache alloc failed MsgId=[%llu] range=%s",
                   static_cast<unsigned long long>(m_writeMsgId),
                   range(e.pos, e.length).to_string().c_str());
        failed += range(e.pos, e.length);
        ret = QJ_ERR_NO_MEMORY;
        continue;
      }
      e.buffer = copy;
    }
    m_pDataFile->cacheWriteToQueue(e.buffer, e.pos, e.length);
    ++handed;
  }
  // The map is emptied without freeing, since the buffers now belong to the queue.
  m_cache.clear();
  m_writingPos = -1;
  if (handed > 0) m_pDataFile->reqWrite();
  return ret;
}

// Starts one read of the merge. handleMergeReadFile subtracts the chunk and calls this again until
// m_rqWrited is empty, so 5 MiB are read as 2, 2 and 1 MiB.
void engTailFile::handleMergeFile() {
  if (m_rqWrited.RangeQueueSize() == 0) {
    setState(kMerged);
    return;
  }
  range first = m_rqWrited.Ranges(0);
  m_readChunk = range(first.pos, std::min<uint64_t>(first.len, kMergeChunk));
  char* buf = nullptr;
  if (m_pDownloadFile == nullptr ||
      m_pDownloadFile->AllocMemory(&buf, static_cast<unsigned>(m_readChunk.len), 1, __FILE__,
                                   __LINE__) != 0 ||
      buf == nullptr) {
    SLOG_ERROR(s_logId, "engTailFile::handleMergeFile alloc memery failed TaskId=[%llu]",
               static_cast<unsigned long long>(m_taskId));
    setState(kFailed);
    return;
  }
  addStat("HandleMergeFileCount", 1, 1);
  m_readBuffer = buf;
  int64_t id =
      m_pDataFile->reqRead(buf, static_cast<int64_t>(m_readChunk.pos),
                           static_cast<int64_t>(m_readChunk.len), HandleMergeReadFile, this);
  if (id <= 0) {
    SLOG_ERROR(s_logId, "engTailFile::handleMergeFile rqRead failed TaskId=[%llu] rReqWrite=[%s]",
               static_cast<unsigned long long>(m_taskId), m_readChunk.to_string().c_str());
    data_memory_free_buffer(m_readBuffer);
    m_readBuffer = nullptr;
    setState(kFailed);
    return;
  }
  m_readMsgId = id;
}

void engTailFile::HandleMergeReadFile(CompleteParam* param) {
  static_cast<engTailFile*>(param->user)->handleMergeReadFile(param);
}

void engTailFile::handleMergeReadFile(CompleteParam* param) {
  m_readMsgId = 0;
  // An incomplete read is a failure too; otherwise unfilled bytes of the buffer would reach the
  // data file.
  if (param->result == 0 && param->gotRanges.AllRangeLength() == m_readChunk.len) {
    m_pDataFile->cacheWriteToQueue(m_readBuffer, m_readChunk.pos, m_readChunk.len);
    m_pDataFile->reqWrite();
    // Ownership has passed to the queue, so the pointer is dropped before handleMergeFile can end
    // in clear.
    m_readBuffer = nullptr;
    m_rqWrited -= m_readChunk;
    handleMergeFile();
    return;
  }
  SLOG_ERROR(s_logId, "engTailFile::handleMergeReadFile faild err=[%d] MsgId=[%llu]", param->result,
             static_cast<unsigned long long>(param->id));
  addStat("HandleMergeReadFileFailCount", 1, 1);
  addStat("HandleMergeReadFileLastErr", param->result, 0);
  data_memory_free_buffer(m_readBuffer);
  m_readBuffer = nullptr;
  setState(kFailed);
}

// --- Clearing ---

void engTailFile::clear(bool removeFile) {
  if (m_pAsynFile != nullptr) {
    if (m_pAsynFile->IsOpened()) {
      if (m_writeMsgId != 0) {
        m_pAsynFile->Cancel(m_writeMsgId, this);
        m_writeMsgId = 0;
        // The cancelled write releases the entry's buffer.
        m_cache.erase(m_writingPos);
        m_writingPos = -1;
        m_pAsynFile->Close();
      } else {
        m_pAsynFile->SyncClose();
      }
    }
    delete m_pAsynFile;
    m_pAsynFile = nullptr;
  }
  if (m_readMsgId != 0) {
    if (m_pDataFile != nullptr) m_pDataFile->cancelRead(m_readMsgId);
    m_readMsgId = 0;
    data_memory_free_buffer(m_readBuffer);
    m_readBuffer = nullptr;
  }
  for (auto& entry : m_cache) data_memory_free_buffer(entry.second.buffer);
  m_cache.clear();
  m_writingPos = -1;
  m_writeMsgId = 0;
  m_rqWrited.Clear();
  m_state = kInit;
  if (removeFile) {
    std::string name = sideFileName();
    if (!name.empty() && pal_file_exist(name.c_str())) {
      pal_remove_file(name.c_str(), __LINE__, __FUNCTION__);
    }
    m_tailPos = -1;
    m_finishPos = -1;
  }
}
