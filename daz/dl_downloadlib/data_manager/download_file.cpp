/*
 * Takes received bytes into the data file's cache, has them written, and works out from its range
 * sets when the file is whole. Data enters through reqWrite, which notes it in m_rqReqWrite.
 * respDataFileWrite later adds what reached the file to m_rqWritten, then either finishes or asks
 * for the next write. Open, write and check results all ask IsDownloadComplete, and on true the
 * caller goes on to SetDownloadFinished. Config saves lean on a data sync: reqDataSync snapshots
 * the written ranges, and OnDataSynced counts them as synced before it saves. SetFileSize must run
 * before block hashes can be stored, as it derives the block size and count.
 */
#include "data_manager/download_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "data_manager/config_saves.h"
#include "data_manager/eng_tail_file.h"
#include "utility/thread_manager.h"
#include "utility/setting.h"
#include "task_stat/task_stat_module.h"
#include "utility/err_names.h"
#include "utility/file_block_size.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"
#include "utility/string_helper.h"
#include "utility/task_data_memory.h"
#include "utility/ufs.h"
#include "utility/qj_errno.h"

namespace {

SLogId s_logId("DownloadFile");

// All ones stands for a size not known yet. As a number it is larger than any real size, so code
// that compares or subtracts with m_fileSize tests for it first.
constexpr uint64_t kUnset = ~0ULL;

// The separator stays on the result: "a/b.bin" gives "a/". A bare name gives an empty string, on
// which SetFileName skips creating a directory.
std::string DirOf(const std::string& path) {
  size_t sep = path.find_last_of("/\\");
  return sep == std::string::npos ? std::string() : path.substr(0, sep + 1);
}

// The config goes with any save of it still waiting for its sync, so that
// no late rename brings it back.
void RemoveConfig(const std::string& cfg) {
  const int err = ConfigSaves::Remove(cfg);
  SLOG_INFO(s_logId, "config removed[%d]\t[%s]", err, cfg.c_str());
}

}  // namespace

DownloadFile::DownloadFile(uint64_t taskId, int reportId, IFileEventListener* listener,
                           TaskIndexInfo* indexInfo)
    : m_pIndexInfo(indexInfo), m_pListener(listener) {
  m_taskId = taskId;
  m_reportId = static_cast<uint32_t>(reportId);
  m_fileSize = kUnset;
  // Without a Setting instance the interval keeps the 10000 of the member's own initializer.
  if (const Setting* s = SingletonEx<Setting>::GetInstance()) {
    m_saveInterval = s->GetInt64("task_config", "update_interval", 10000);
  }
}

DownloadFile::~DownloadFile() {
  // A pending sync holds a raw pointer to this object as its user value, so it has to be cancelled
  // before the object goes away.
  CancelDataSync();
  delete m_pDataFile;
  m_pDataFile = nullptr;
}

void DownloadFile::addStat(const char* key, uint64_t value, int mode) {
  if (auto* stat = SingletonEx<qjdownloadlib::TaskStatModule>::GetInstance()) {
    stat->AddTaskStatInfo(m_reportId, key, value, mode);
  }
}

uint64_t DownloadFile::GetBlockSizeFromFileSize(uint64_t size) {
  return ::GetBlockSizeFromFileSize(size);
}

// Rounds up so that a short last block counts too: with 2 MiB blocks, 5 MiB gives 2 + 1 = 3 and 4
// MiB gives 2. A size of 0 gives no blocks. The block size must not be 0, as it is the divisor.
uint64_t DownloadFile::GetBlockCountFromFileSize(uint64_t size) {
  uint64_t block = GetBlockSizeFromFileSize(size);
  return size / block + (size % block != 0 ? 1 : 0);
}

// In suffix mode 1 the data lives under a suffixed name until SetDownloadFinished renames it; in
// the other modes it is stored under its final name from the start.
std::string DownloadFile::getDataFileName() const {
  return m_suffixMode == 1 ? GetDataFileNameWithSuffix(m_fileName) : m_fileName;
}

// Answers whether the suffix was in use up to now. Just the mode changes here: a data file that
// already exists keeps its name until SetFileName passes it the new one.
bool DownloadFile::DisableDataFileSuffix() {
  bool was = m_suffixMode == 1;
  m_suffixMode = 2;
  return was;
}

std::unique_ptr<IDataFileTail> DownloadFile::CreateTailFile(DataFile* dataFile) {
  return std::make_unique<engTailFile>(this, dataFile, m_taskId, static_cast<int>(m_reportId));
}

// --- Name and size ---

void DownloadFile::SetFileName(const std::string& path) {
  SLOG_INFO(s_logId, "reportid: [%u] download file set file name=%s", m_reportId, path.c_str());
  if (path.empty()) return;
  m_fileName = path;
  size_t sep = path.find_last_of("/\\");
  m_finalName = sep == std::string::npos ? path : path.substr(sep + 1);
  if (!IsReader()) {
    std::string dir = DirOf(path);
    if (!dir.empty()) ufs::mkpath(dir.c_str(), 0777);
    std::string cfg = getConfigName();
    if (!cfg.empty()) {
      // Created empty and private: it will hold the task's resume state.
      int fd = ::open(cfg.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
      // O_EXCL makes the open fail when a config is already there, so the resume state of an
      // earlier run is not touched. That failure is expected, hence no error handling.
      if (fd >= 0) ::close(fd);
    }
  }
  // A data file can exist before its name is known, because reqOpenDataFile creates it and then
  // waits for the name. It learns the name here, but is not opened by this.
  if (m_pDataFile != nullptr) m_pDataFile->SetFileName(getDataFileName());
}

int DownloadFile::SetFileSize(uint64_t size) {
  SLOG_INFO(s_logId, "reportid: [%u] download file set file size=%llu", m_reportId,
            static_cast<unsigned long long>(size));
  if (size > kDownloadFileMaxSize) {
    // A size from a server or the hub sizes the block-hash array: refuse it
    // before anything changes.
    SLOG_ERROR(s_logId, "reportid: [%u] download file size too large=%llu", m_reportId,
               static_cast<unsigned long long>(size));
    if (m_pListener != nullptr)
      m_pListener->OnFileOpFinish(QJ_ERR_NO_MEMORY, "file size too large");
    return QJ_ERR_NO_MEMORY;
  }
  range bound = m_rqWritten.Bound();
  // Cuts stored bytes that lie past the new end: with data written up to 900 and a new size of
  // 700, the file is cut to 700. This has to come before ClearReset, which empties m_rqWritten and
  // deletes the data file.
  if (m_rqWritten.RangeQueueSize() != 0 && bound.end() > size && m_pDataFile != nullptr) {
    SLOG_INFO(s_logId, "reportid: [%u] download file truncate from %llu -> %llu", m_reportId,
              static_cast<unsigned long long>(bound.end()), static_cast<unsigned long long>(size));
    m_pDataFile->SyncTruncFile(size);
  }
  int result = 0;
  // Setting the first size, or the same size again, keeps all progress. A different size drops it,
  // yet the method carries on and sets up the new size, so the caller gets the size-changed code
  // together with a usable object.
  if (m_fileSize != kUnset && m_fileSize != size) {
    SLOG_INFO(s_logId, "reportid: [%u] download set file size has changed. old:%llu, new:%llu",
              m_reportId, static_cast<unsigned long long>(m_fileSize),
              static_cast<unsigned long long>(size));
    ClearReset();
    addStat("OriginChange", 1, 0);
    result = kDownloadFileErrSizeChanged;
  }
  m_fileSize = size;
  addStat("FileSize", size, 0);
  ApplyAllocMode();
  // After a size change this also builds a new data file object, since ClearReset deleted the old
  // one. Once the download is finished nothing is reopened.
  if (m_finished == 0) reqOpenDataFile(true);
  // An open-ended range starting at the new size, so each subtraction below leaves the set with
  // nothing at or past the end of the file.
  range beyond(size, range::nlength);
  m_rqReqWrite -= beyond;
  m_rqCalcedBcid -= beyond;
  m_rqWritten -= beyond;
  m_rqCheckedBcid -= beyond;
  SLOG_INFO(s_logId, "m_rqReqWrite: [%s] m_rqCalcedBcid:%s, m_rqWritten:%s, m_rqCheckedBcid:%s",
            m_rqReqWrite.ToStringLine().c_str(), m_rqCalcedBcid.ToStringLine().c_str(),
            m_rqWritten.ToStringLine().c_str(), m_rqCheckedBcid.ToStringLine().c_str());
  m_blockSize = GetBlockSizeFromFileSize(size);
  m_blockCount = GetBlockCountFromFileSize(size);
  // Each block has a 20-byte slot, so 3 blocks take 60 bytes. Growing keeps the hashes already
  // stored and fills new slots with zeros; m_rqCalcedBcid, not the slot's content, tells whether a
  // slot holds a real hash.
  m_calcedBcid.resize(m_blockCount * 20, '\0');
  if (m_dataFileMode != 2) saveCfg(true);
  return result;
}

void DownloadFile::ClearReset() {
  SLOG_INFO(s_logId, "DownloadFile::Reset");
  m_rqReqWrite.Clear();
  m_rqWritten.Clear();
  m_rqCheckedBcid.Clear();
  m_rqCalcedBcid.Clear();
  // Must come before m_rqSynced is cleared: the answer of a sync still running would otherwise add
  // its old ranges back and save a config for data that has been forgotten.
  CancelDataSync();
  m_rqSynced.Clear();
  std::string cfg = getConfigName();
  ForgetSavedCfg();
  if (!cfg.empty()) RemoveConfig(cfg);
  if (m_pDataFile != nullptr) {
    m_pDataFile->ClearReset();
    delete m_pDataFile;
    m_pDataFile = nullptr;
  }
  m_fileSize = kUnset;
  m_blockSize = 0;
  m_blockCount = 0;
  // Handed to reqOpen with the next open, because the bytes stored so far belong to ranges that
  // are no longer recorded.
  m_recreateOnOpen = 1;
  m_firstMediaDone = false;
  m_mediaCount = 0;
  m_rqMediaHead.Clear();
}

// --- Opening and writing ---

int DownloadFile::reqOpenDataFile(bool async) {
  if (m_pDataFile == nullptr) {
    m_pDataFile = IDataFile::CreateDataFile(kDataFileTypeData, this, static_cast<int>(m_reportId));
    if (m_pDataFile == nullptr) {
      SLOG_ERROR(s_logId, "DownloadFile::reqOpenDataFile new DataFile fail, getDataFileName()=[%s]",
                 getDataFileName().c_str());
      if (m_pListener != nullptr) m_pListener->OnFileOpFinish(QJ_ERR_NO_MEMORY, "");
      return QJ_ERR_NO_MEMORY;
    }
    m_pDataFile->SetFileName(getDataFileName());
  }
  if (m_fileName.empty()) {
    SLOG_WARN(s_logId,
              "DownloadFile::OpenFile m_fileName empty wait setFileNameLater, TaskId=[%llu]",
              static_cast<unsigned long long>(m_taskId));
    return 0;
  }
  if (m_pDataFile->IsOpened()) return 0;
  int code = m_pDataFile->reqOpen(async ? 1 : 0, static_cast<int>(m_recreateOnOpen));
  if (code == 0 || code == QJ_ERR_ASYN_FILE_STATE || code == QJ_ERR_ASYN_FILE_OPEN_ARGS) return 0;
  SLOG_ERROR(s_logId, "DownloadFile::OpenFile OpenFile failed, TaskId=[%llu] nErrno=[%s]",
             static_cast<unsigned long long>(m_taskId), eng_errCodeString(code).c_str());
  if (m_pListener != nullptr)
    m_pListener->OnFileOpFinish(code, m_pDataFile->GetLastSystemErrInfo());
  return code;
}

void DownloadFile::respOpenDataFile(int result, std::string sysErr) {
  if (result != 0) {
    SLOG_ERROR(s_logId,
               "downfile open data file failed. set task fail. taskid:%llu, err:%d "
               "strSystemErrInfo=[%s]",
               static_cast<unsigned long long>(m_taskId), result, sysErr.c_str());
    if (m_pListener != nullptr) m_pListener->OnFileOpFinish(QJ_ERR_OPEN_FILE, sysErr);
    return;
  }
  // Completion is tested before any write is asked for, since an empty file, or one whose ranges
  // were all written earlier, has no further write whose answer could trigger the finish.
  if (IsDownloadComplete()) {
    SetDownloadFinished();
    return;
  }
  ApplyAllocMode();
  reqWriteDataFile();
}

// The mode may be set before or after the file is opened, so this is called from both sides and
// does nothing until both hold. Resetting the mode to 0 makes it a one-time step.
void DownloadFile::ApplyAllocMode() {
  if (m_allocMode != 1 || m_pDataFile == nullptr || !m_pDataFile->IsOpened()) return;
  m_pDataFile->setSparse();
  m_allocMode = 0;
}

void DownloadFile::SetDataFileAllocMode(uint32_t mode) {
  m_allocMode = mode;
  ApplyAllocMode();
}

// In mode 2 data stays in the cache and no disk write is started.
void DownloadFile::reqWriteDataFile() {
  if (m_pDataFile == nullptr || m_dataFileMode == 2) return;
  int code = m_pDataFile->reqWrite();
  // These codes are not reported as failures. The cached data stays with the data file, and
  // respOpenDataFile, respDataFileWrite and the next reqWrite each ask again.
  if (code == 0 || code == QJ_ERR_THREAD_QUIT || code == QJ_ERR_ASYN_FILE_STATE ||
      code == QJ_ERR_ASYN_FILE_BUSY || code == QJ_ERR_ASYN_FILE_NOT_OPEN)
    return;
  if (m_pListener != nullptr) m_pListener->OnFileOpFinish(QJ_ERR_NO_MEMORY, "");
}

void DownloadFile::SyncWrittenNow() {
  auto* data = dynamic_cast<DataFile*>(m_pDataFile);
  // The synced set moves up only when the sync succeeded; after a failure it still names just the
  // ranges known to be on disk from before.
  if (data != nullptr && data->SyncDataNow() == 0) m_rqSynced = m_rqWritten;
}

void DownloadFile::StopWriteDataFile() {
  if (m_pDataFile != nullptr) m_pDataFile->CancelIOAndData();
}

// Each return leaves *buf null: the buffer was either freed or passed to the cache, so the caller
// must not use or free it afterwards. A refused call leaves m_rqReqWrite as it was.
int DownloadFile::reqWrite(char** buf, uint64_t pos, uint64_t len, RangeQueue& accepted) {
  auto drop = [&](int code) {
    FreeMemory(*buf);
    *buf = nullptr;
    return code;
  };
  if (m_fileSize != kUnset && pos >= m_fileSize) {
    SLOG_ERROR(s_logId,
               "DownloadFile::SaveRecvData filePos invalid TaskId=[%llu] r=[%llu %llu) "
               "m_fileSize=[%llu]",
               static_cast<unsigned long long>(m_taskId), static_cast<unsigned long long>(pos),
               static_cast<unsigned long long>(pos + len),
               static_cast<unsigned long long>(m_fileSize));
    return drop(kDownloadFileErrPosInvalid);
  }
  // The check above guarantees pos is below the size, so the subtraction cannot wrap, whereas pos
  // + len could. With size 1000, pos 900 and len 300, len becomes 100.
  if (m_fileSize != kUnset && len > m_fileSize - pos) {
    SLOG_WARN(s_logId,
              "DownloadFile::reqWrite length too large, TaskId=[%llu] r=[%llu %llu) "
              "m_fileSize=[%llu]",
              static_cast<unsigned long long>(m_taskId), static_cast<unsigned long long>(pos),
              static_cast<unsigned long long>(pos + len),
              static_cast<unsigned long long>(m_fileSize));
    len = m_fileSize - pos;
  }
  if (m_finished != 0) {
    SLOG_ERROR(s_logId,
               "DownloadFile::reqWrite task has finish TaskId=[%llu] r=[%llu %llu) "
               "m_fileSize=[%llu]",
               static_cast<unsigned long long>(m_taskId), static_cast<unsigned long long>(pos),
               static_cast<unsigned long long>(pos + len),
               static_cast<unsigned long long>(m_fileSize));
    return drop(kDownloadFileErrFinished);
  }
  // The open need not be done for the data to be taken: on 0 the pieces go into the cache and are
  // written after respOpenDataFile. Only an immediate failure drops the buffer.
  if (m_pDataFile == nullptr || !m_pDataFile->IsOpened()) {
    int code = reqOpenDataFile(true);
    if (code != 0) return drop(code);
  }
  range r(pos, len);
  accepted.Clear();
  // Leaves the parts of r not accepted before. For r = [100, 200) with [130, 150) already held,
  // accepted becomes [100, 130) and [150, 200): 80 fresh bytes, and 20 counted as waste.
  RangeSubRangeQueue(r, m_rqReqWrite, accepted);
  uint64_t fresh = accepted.AllRangeLength();
  if (fresh < len) addStat("WastBytesOnRecv", len - fresh, 1);
  if (accepted.RangeQueueSize() == 0) return drop(kDownloadFileErrNothingNew);
  // Adding all of r is right, since what is not in accepted was held already. A piece that gets no
  // buffer below is taken out again.
  m_rqReqWrite += r;
  // The later pieces are copied out first, while the buffer is still as received: handling piece 0
  // may shift bytes within it or give it away. In the example above, the piece at 150 is copied
  // from offset 50.
  for (uint32_t i = 1; i < accepted.RangeQueueSize(); ++i) {
    const range& part = accepted.Ranges(static_cast<int>(i));
    char* copy = nullptr;
    if (AllocMemory(&copy, static_cast<unsigned>(part.len), 1, __FILE__, __LINE__) != 0 ||
        copy == nullptr) {
      // Without a buffer the piece is not held: it must be fetched again.
      m_rqReqWrite -= part;
      continue;
    }
    std::memcpy(copy, *buf + (part.pos - pos), part.len);
    m_pDataFile->cacheWrite(copy, part.pos, part.len);
  }
  const range first = accepted.Ranges(0);
  TaskDataMemroy* pool = qj_get_thread_task_memory_manager();
  uint64_t capacity = pool != nullptr ? pool->GetBufferCapacity(*buf) : len;
  // The received buffer itself is kept when the first piece fills more than 90 percent of it;
  // otherwise a copy of the right size is cached, so that little data does not pin a large buffer.
  // With a capacity of 16384, 15000 bytes keep the buffer (1500000 > 1474560), while 14000 bytes
  // are copied.
  if (first.len * 100 > capacity * 90) {
    // The cache takes the piece from the buffer's first byte, so a piece that begins later is
    // moved to the front. Source and target can overlap, which memmove allows and memcpy does not.
    if (first.pos != pos) std::memmove(*buf, *buf + (first.pos - pos), first.len);
    m_pDataFile->cacheWrite(*buf, first.pos, first.len);
    *buf = nullptr;
  } else {
    char* copy = nullptr;
    if (AllocMemory(&copy, static_cast<unsigned>(first.len), 1, __FILE__, __LINE__) != 0 ||
        copy == nullptr) {
      m_rqReqWrite -= first;
    } else {
      std::memcpy(copy, *buf + (first.pos - pos), first.len);
      m_pDataFile->cacheWrite(copy, first.pos, first.len);
    }
    drop(0);
  }
  reqWriteDataFile();
  return 0;
}

void DownloadFile::respDataFileWrite(int result, PAL_FS_WRITEV_INFO* items, unsigned count,
                                     uint64_t pos, uint64_t len, std::string sysErr) {
  if (result == 0) {
    range r(pos, range::clamp_len(pos, len));
    m_rqWritten += r;
    // Keeps written bytes among the accepted ones, so reqWrite will not take the same bytes a
    // second time.
    m_rqReqWrite += r;
    if (m_pListener != nullptr) m_pListener->OnFileWrite(items, count, pos, len);
    if (IsDownloadComplete()) {
      SetDownloadFinished();
    } else {
      reqWriteDataFile();
      if (!AwaitsOnlyItsOneCheck()) saveCfg(false);
    }
    return;
  }
  // With the switch on, a failed disk write is turned into a memory-only download instead of an
  // error. The buffers are copied because the items are valid only during this call.
  if (m_noDataSwitch > 0) {
    // Put the failed write back into memory, in chunks of at most 256 KiB.
    uint64_t at = pos;
    unsigned i = 0;
    bool ok = true;
    while (ok && i < count && items[i].buffer != nullptr) {
      uint64_t chunk = items[i].length;
      unsigned last = i + 1;
      // Joins neighbouring items while the sum fits: three items of 100 KiB give one chunk of 200
      // KiB and one of 100 KiB. An item larger than the limit still goes through, as a chunk of
      // its own.
      while (last < count && items[last].buffer != nullptr &&
             chunk + items[last].length <= 262144) {
        chunk += items[last].length;
        ++last;
      }
      char* copy = nullptr;
      if (AllocMemory(&copy, static_cast<unsigned>(chunk), 1, __FILE__, __LINE__) != 0 ||
          copy == nullptr) {
        ok = false;
        break;
      }
      uint64_t off = 0;
      for (unsigned k = i; k < last; ++k) {
        std::memcpy(copy + off, items[k].buffer, items[k].length);
        off += items[k].length;
      }
      m_pDataFile->cacheWrite(copy, at, chunk);
      at += chunk;
      i = last;
    }
    // The switch to memory counts only if the whole failed range is back in the cache. A failed
    // allocation, or an item without a buffer, ends the loop early, and the failure is then
    // reported as an ordinary write error.
    if (ok && at == pos + len) {
      // From here on reqWriteDataFile returns at once, so the bytes just put back are not sent to
      // the disk again.
      m_dataFileMode = 2;
      m_noDataSwitch = 2;
      if (m_pListener != nullptr) m_pListener->OnFileOpFinish(kDownloadFileErrToMemory, sysErr);
      return;
    }
  }
  if (m_pListener != nullptr) {
    m_pListener->OnFileOpFinish(result == 2 ? kDownloadFileErrDiskFull : kDownloadFileErrWrite,
                                sysErr);
  }
}

// --- Completion ---

bool DownloadFile::IsDownloadComplete() {
  addStat("CheckCompleteCount", 1, 1);
  auto outcome = [&](const char* key, bool answer) {
    addStat(key, 1, 1);
    return answer;
  };
  if (m_fileSize == kUnset || IsReader())
    return outcome("CheckCompleteFileSizeInvalidCount", false);
  // Has to stand before the data file tests, because Finish deletes the data file and a finished
  // download would then answer false.
  if (m_finished != 0) return outcome("CheckCompleteAlreadyFinCount", true);
  if (m_pDataFile == nullptr) return outcome("CheckCompleteDataFileInvalidCount", false);
  if (!m_pDataFile->IsOpened()) return outcome("CheckCompleteDataFileClosedCount", false);
  if (m_pDataFile->IsIOBusy()) return outcome("CheckCompleteDataFileIOBusyCount", false);
  // An empty file has no written range, so the test for exactly one range below could never pass
  // for it.
  if (m_fileSize == 0) return true;
  if (m_rqWritten.RangeQueueSize() != 1) return outcome("CheckCompleteRqWritedInvalidCount", false);
  if (m_rqWritten.Ranges(0).len != m_fileSize || m_rqWritten.Ranges(0).pos != 0) {
    return outcome("CheckCompleteRqWritedLengthInvalidCount", false);
  }
  if (!m_needDataCalc) return true;
  auto whole = [&](const RangeQueue& q) {
    return q.RangeQueueSize() == 1 && q.Ranges(0).len == m_fileSize;
  };
  if (m_externalCheck) {
    // Ranges checked by either method count together: one half verified by block hashes and the
    // other half through m_rqCheckedBT make the file whole.
    RangeQueue e = m_rqCheckedBcid;
    e += m_rqCheckedBT;
    const Setting* s = SingletonEx<Setting>::GetInstance();
    bool calcBcid = s != nullptr && s->GetBool("task", "bt_task_calc_bcid", false);
    if (calcBcid) {
      if (whole(e) && whole(m_rqCalcedBcid) && !m_realGcid.empty() && !m_realCid.empty()) {
        return outcome("CheckCompleteExtCheckAllCount", true);
      }
      // Without block hashes in the index there is nothing to compare single blocks with, so the
      // computed GCID and CID must both equal the index's values instead.
      if (m_pIndexInfo != nullptr && m_pIndexInfo->BCID().empty() && !m_realGcid.empty() &&
          m_realGcid == m_pIndexInfo->GCID() && !m_realCid.empty() &&
          m_realCid == m_pIndexInfo->CID()) {
        return outcome("CheckCompleteExtCheckNoBcidCount", true);
      }
      return outcome("CheckCompleteExtCheckFailCount", false);
    }
    if (whole(e)) {
      if (!m_fullCheck) return outcome("CheckCompleteExtCheckNoRealGcidCount", true);
      if (!m_realGcid.empty() && !m_realCid.empty()) {
        return outcome("CheckCompleteExtCheckRealGcidCount", true);
      }
    }
    return outcome("CheckCompleteExtCheckFailCount", false);
  }
  if (CanCheckBcid()) {
    if (m_rqCheckedBcid.RangeQueueSize() == 1 && m_rqCheckedBcid.Ranges(0).len != m_fileSize) {
      return outcome("CheckCompleteBCIDNotFinCount", false);
    }
    if (!m_realGcid.empty() && !m_realCid.empty()) return outcome("CheckCompleteAllCount", true);
    return outcome("CheckCompleteOtherFailCount", false);
  }
  // Reached when the index gives no usable block hashes. Every block must have been hashed and
  // both computed ids must have their full 20 bytes; nothing is compared with the index here.
  if (whole(m_rqCalcedBcid)) {
    SLOG_INFO(s_logId, "bcid calc finished");
    if (m_realGcid.size() == 20 && m_realCid.size() == 20) {
      return outcome("CheckCompleteNOBCIDCount", true);
    }
  }
  return outcome("CheckCompleteOtherFailCount", false);
}

// The index's hash string must hold exactly 20 bytes for each block of the current size: 3 blocks
// need 60, and a string of 40 is refused, so no block is compared with a hash at the wrong offset.
// The statistic is sent only when the answer changes.
bool DownloadFile::CanCheckBcid() {
  bool can = m_blockCount != 0 && m_blockSize != 0 && m_pIndexInfo != nullptr &&
             !m_pIndexInfo->IsOriginOnly() && m_pIndexInfo->BCID().size() == m_blockCount * 20;
  if (static_cast<uint32_t>(can) != m_canCheckBcid) {
    m_canCheckBcid = can ? 1 : 0;
    addStat("CanCheckBcid", m_canCheckBcid, 0);
  }
  return can;
}

const std::string& DownloadFile::GetShubBcid() const {
  // A static empty string, so that the returned reference stays valid when there is no index
  // information.
  static const std::string kNone;
  return m_pIndexInfo != nullptr ? m_pIndexInfo->BCID() : kNone;
}

void DownloadFile::Finish(const std::string& sysErr, int code) {
  // Set before the listener is called, so that a call back into this object already sees a
  // finished download: reqWrite refuses data and SetDownloadFinished returns at once. The data
  // file still exists during that call and is deleted after it.
  m_finished = 1;
  if (m_pListener != nullptr) m_pListener->OnFileOpFinish(code, sysErr);
  delete m_pDataFile;
  m_pDataFile = nullptr;
}

void DownloadFile::SetDownloadFinished() {
  if (m_finished != 0) {
    SLOG_INFO(s_logId, "download file task already finish.");
    return;
  }
  // The file is not closed under a running operation. m_finished stays 0, so a later write answer
  // or check result can come here again.
  if (m_pDataFile != nullptr && m_pDataFile->IsIOBusy()) {
    SLOG_INFO(s_logId, "DownloadFile::SetDownloadFinished IsIOBusy, TaskId=[%llu]",
              static_cast<unsigned long long>(m_taskId));
    return;
  }
  // The config stays and claims the written ranges: put them on disk first.
  if (m_dataFileMode == 1) SyncWrittenNow();
  // The answer of a sync still running would save the config again, after it has been removed
  // below.
  CancelDataSync();
  if (m_pDataFile != nullptr) m_pDataFile->SyncCloseFile();
  if (m_dataFileMode == 1) {
    saveCfgAtOnce();
    Finish("", 0);
    return;
  }
  if (m_suffixMode == 1) {
    // The rename replaces a file under the final name in one step; the
    // config goes only once the data is under its final name, so a crash in
    // between leaves a resumable download.
    std::string from = getDataFileName();
    // errno is taken in the same expression as the rename, before logging or any other call can
    // overwrite it. It is kept negated, so 0 still means success.
    int ret = std::rename(from.c_str(), m_fileName.c_str()) == 0 ? 0 : -errno;
    SLOG_INFO(s_logId, "DownloadFile::SetDownloadFinished rename_file ret=[%d], [%s]-[%s]", ret,
              from.c_str(), m_fileName.c_str());
    if (ret != 0) {
      std::string text = strerror(-ret);
      SLOG_ERROR(s_logId, "rename_file err:%s", text.c_str());
      // The config stays: the download can be finished again later.
      if (m_pListener != nullptr) {
        m_pListener->OnFileOpFinish(
            kDownloadFileErrWrite,
            StringHelper::ErrInfo(__FILE__, __LINE__, -ret, "%s", text.c_str()));
      }
      return;
    }
  }
  std::string cfg = getConfigName();
  ForgetSavedCfg();
  // The data is synced and under its final name: the config goes before the
  // finish is reported, so that a process killed once the task is recorded
  // as finished leaves no config beside the whole file. A save of it still
  // syncing on a syncer is dropped first (this thread does not wait for its
  // sync: a busy disk holds a syncer as long as a sync), and one a syncer
  // is renaming into place right now ends before the unlink, so that no
  // save lands after it.
  if (!cfg.empty()) RemoveConfig(cfg);
  m_configGoing = !cfg.empty();
  Finish("", 0);
}

bool DownloadFile::AwaitsOnlyItsOneCheck() const {
  // A file of one verification block, all written, finishes once that
  // block's check is in, and the finish removes the config: recording the
  // bytes first (a data sync and a config write) would be undone moments
  // later. A kill before the check costs at most that one block again.
  if (m_dataFileMode != 0 || m_fileSize == kUnset || m_fileSize == 0) return false;
  // With blocks of 2 MiB, a file of 1.5 MiB qualifies and one of 3 MiB does not, as its first
  // block can be verified and recorded while the second is still missing.
  if (m_blockSize == 0 || m_fileSize > m_blockSize) return false;
  return m_rqWritten.RangeQueueSize() == 1 && m_rqWritten.Ranges(0).pos == 0 &&
         m_rqWritten.Ranges(0).len == m_fileSize;
}

void DownloadFile::onCheckResult() {
  if (IsDownloadComplete()) {
    SLOG_INFO(s_logId,
              "reportid: [%u] task is finished.trigger:P2spDataManager::OnCheckBcidResult "
              ",taskid:%llu",
              m_reportId, static_cast<unsigned long long>(m_taskId));
    SetDownloadFinished();
  } else if (m_dataFileMode != 2) {
    saveCfg(false);
  }
}

// The computed GCID covers bytes that are now known to be bad, so it is emptied and has to be
// computed again before a completion test that needs it can pass. The range sets are not changed
// here; that is left to the caller, as RemoveNormalRanges does.
void DownloadFile::HandleRangeError(const range& r) {
  SLOG_INFO(s_logId, "download file handle range error, range:%s", r.to_string().c_str());
  if (!m_realGcid.empty()) {
    m_realGcid.clear();
    if (auto* stat = SingletonEx<qjdownloadlib::TaskStatModule>::GetInstance()) {
      stat->AddTaskStatInfo(m_reportId, "RealGcid", std::string());
    }
  }
  if (m_pDataFile != nullptr) m_pDataFile->CancelData(r);
}

// The bytes of r may be accepted again, but a hash covers a whole block, so every block that r
// touches loses its computed and checked state. With 2 MiB blocks, r = [3 MiB, 5 MiB) clears [2
// MiB, 6 MiB).
void DownloadFile::dropRangeOnlyFromDataFile(const range& r) {
  m_rqReqWrite -= r;
  uint64_t bs = m_blockSize != 0 ? m_blockSize : 2097152;
  uint64_t start = r.pos - r.pos % bs;
  uint64_t end = r.end();
  // nlength marks an open end and is passed on as it is; rounding it up to a block border would
  // wrap around.
  uint64_t stop = end == range::nlength ? range::nlength : end - end % bs + bs;
  range span = range::from_to(start, stop);
  m_rqCheckedBcid -= span;
  m_rqCalcedBcid -= span;
}

void DownloadFile::dropRangeOnlyFromDataFile(const RangeQueue& q) {
  for (const range& r : q.Ranges()) dropRangeOnlyFromDataFile(r);
}

// Stores the hash in the slot of its block: with 2 MiB blocks, the block at 4 MiB is number 2, and
// its 20 bytes go to offset 40.
void DownloadFile::AddCalcedBcid(const range& block, const void* hash, unsigned len) {
  if (m_blockSize == 0) return;
  uint64_t offset = static_cast<uint64_t>(len) * (block.pos / m_blockSize);
  // A hash for a block past the array, such as one computed before the file shrank, is dropped,
  // and its block is not marked as computed.
  if (offset + len > m_calcedBcid.size()) return;
  std::memcpy(m_calcedBcid.data() + offset, hash, len);
  m_rqCalcedBcid += block;
}

void DownloadFile::ClearCheckInfo() {
  m_rqCalcedBcid.Clear();
  m_rqCheckedBcid.Clear();
}

void DownloadFile::GetWritedRangeInfo(RangeQueue& out) {
  // Without a data file, out keeps whatever the caller had in it.
  if (m_pDataFile == nullptr) return;
  out = m_rqWritten;
  out += m_pDataFile->GetTailFileWritedRangeList();
}

int64_t DownloadFile::reqRead(char* buf, int64_t pos, int64_t len, void (*done)(CompleteParam*),
                              void* user) {
  if (m_pDataFile == nullptr) {
    SLOG_WARN(s_logId, "reqRead without dataFile.");
    return -QJ_ERR_NOT_ALLOWED_NOW;
  }
  return m_pDataFile->reqRead(buf, pos, len, done, user);
}

void DownloadFile::cancelRead(int64_t msgId) {
  if (m_pDataFile != nullptr) m_pDataFile->cancelRead(msgId);
}

// --- The memory cache ---

int DownloadFile::GetFromDataMemory(uint64_t pos, uint64_t len, char* buf) {
  if (m_pDataFile == nullptr || buf == nullptr || len == 0) return -1;
  RangeQueue copied = m_pDataFile->getCacheData(buf, pos, len);
  if (copied.RangeQueueSize() != 1) return -1;
  const range& got = copied.Ranges(0);
  if (got.pos != pos) return -2;
  return got.len == len ? 0 : -3;
}

bool DownloadFile::GetDataMemoryParts(uint64_t pos, uint64_t len,
                                      std::vector<DataBufferPart>& out) {
  return m_pDataFile != nullptr && len > 0 && m_pDataFile->getCacheParts(pos, len, out);
}

RangeQueue DownloadFile::RangeOnMemory(const range& r) {
  RangeQueue out;
  if (r.empty() || m_pDataFile == nullptr) return out;
  m_pDataFile->GetCacheRange(out);
  if (!r.open_ended()) out.Same(r);
  return out;
}

RangeQueue DownloadFile::RangeBeforeDisk() {
  RangeQueue out;
  auto* data = dynamic_cast<DataFile*>(m_pDataFile);
  if (data == nullptr) return out;
  for (const auto& entry : data->cache()) out += range(entry.second.pos, entry.second.m_length);
  out += data->writingRanges();
  return out;
}

RangeQueue DownloadFile::tryDropCacheOverweight(const RangeQueue& keep, int rate) {
  if (m_pDataFile == nullptr) return RangeQueue();
  TaskDataMemroy* pool = qj_get_thread_task_memory_manager();
  int64_t used = 0;
  // Without a memory pool both figures reach the data file as 0.
  int64_t capacity = pool != nullptr ? pool->GetTaskTheoryMaxBufferCapacity(m_taskId, &used) : 0;
  return m_pDataFile->tryDropCacheOverweight(keep, used, capacity, rate);
}

// --- Syncing before the config records written ranges ---

void DownloadFile::reqDataSync() {
  if (m_syncOpId != 0) return;
  auto* data = dynamic_cast<DataFile*>(m_pDataFile);
  if (data == nullptr) return;
  // A snapshot, because writes that complete while the sync runs are not covered by it. If [0,
  // 100) was written at the request and [0, 150) when the answer comes, just [0, 100) is added to
  // the synced set.
  m_syncTarget = m_rqWritten;
  // A refused request must leave the id at 0, or the test at the top would block every later sync.
  if (data->reqDataSync(OnDataSynced, this, &m_syncOpId) != 0) m_syncOpId = 0;
}

void DownloadFile::CancelDataSync() {
  if (m_syncOpId == 0) return;
  // Its answer then comes as 9981 and never reaches this object.
  if (TAG_FILE_SYSTEM* fs = qj_get_thread_file_system()) fs->file_cancel(fs, m_syncOpId);
  m_syncOpId = 0;
}

void DownloadFile::OnDataSynced(int32_t code, void* user, const void* record) {
  // For these codes user is not touched: after a cancel the object it points to may already be
  // destroyed.
  if (code == 9981 || code == 9983) return;
  auto* self = static_cast<DownloadFile*>(user);
  self->m_syncOpId = 0;
  if (code != 0) {
    // The config keeps what was synced before.
    SLOG_ERROR(s_logId, "DownloadFile data sync failed, TaskId=[%llu] err=[%s]",
               static_cast<unsigned long long>(self->m_taskId),
               static_cast<const TAG_FS_OPERATE_DATA*>(record)->m_err_info.c_str());
    return;
  }
  self->m_rqSynced += self->m_syncTarget;
  // This save records what the sync put on disk and asks for no new sync:
  // syncs follow the throttled saves instead of running back to back for
  // the whole download.
  self->m_savingSynced = true;
  self->saveCfgAtOnce();
  self->m_savingSynced = false;
}

// --- Verification sets and the media head ---

void DownloadFile::RemoveNormalRanges(const RangeQueue& ranges) {
  RangeQueue unverified;
  ranges.SubTo(m_rqCheckedBcid, unverified);
  m_rqReqWrite -= unverified;
  m_rqWritten -= unverified;
  uint64_t bs = m_blockSize != 0 ? m_blockSize : 2097152;
  for (const range& r : unverified.Ranges()) {
    uint64_t start = r.pos - r.pos % bs;
    uint64_t end = r.end();
    // Losing part of a block voids its whole hash, so the range grows to block borders. With 2 MiB
    // blocks an end at 5 MiB becomes 6 MiB, while one at 4 MiB is on a border already and stays,
    // as does an open end.
    if (end != range::nlength && end % bs != 0) end = end - end % bs + bs;
    m_rqCalcedBcid -= range::from_to(start, end);
  }
  // Runs after all sets are settled, so the data file drops its bytes when they no longer count as
  // accepted or written.
  for (const range& r : unverified.Ranges()) HandleRangeError(r);
}

void DownloadFile::GetReliableRangeInfo(RangeQueue& out) const {
  out = m_rqCheckedBcid;
  out += m_rqCheckedBT;
}

// Avoids a copy when one set is empty by returning the other member itself; scratch is filled only
// when both have ranges. The reference may therefore point to scratch or to a member that changes
// later, so it should be used at once.
const RangeQueue& DownloadFile::GetCheckedRangeList(RangeQueue& scratch) const {
  if (m_rqCheckedBT.RangeQueueSize() == 0) return m_rqCheckedBcid;
  if (m_rqCheckedBcid.RangeQueueSize() == 0) return m_rqCheckedBT;
  scratch = m_rqCheckedBcid;
  scratch += m_rqCheckedBT;
  return scratch;
}

void DownloadFile::AddMediaHeadRange(const RangeQueue& ranges) {
  m_rqMediaHead += ranges;
  // Passes the whole collected set, not just the new ranges, so the data file gets the full head
  // with each call.
  if (m_pDataFile != nullptr) m_pDataFile->AddUrgentRanges(m_rqMediaHead);
}

// Judged by accepted ranges, so the head counts as done while its bytes may still be in the cache.
// An empty head set does not count as done. After MarkFirstMediaDone the answer stays true until
// the flag is cleared, as ClearReset does.
bool DownloadFile::IsFirstMediaDone() const {
  return m_firstMediaDone ||
         (m_mediaCount != 0 && m_rqReqWrite.RangeQueueSize() != 0 &&
          m_rqMediaHead.RangeQueueSize() != 0 && m_rqReqWrite.IsContain(m_rqMediaHead));
}

void DownloadFile::MarkFirstMediaDone() {
  m_firstMediaDone = true;
  addStat("FMDone", 1, 0);
  addStat("FMServerBlockCount", m_mediaCount, 0);
  addStat("FMTotalSize", m_rqMediaHead.AllRangeLength(), 0);
}

// Records how many bytes had been hashed and how many verified when the task stopped; the two
// differ when blocks were hashed but not confirmed.
void DownloadFile::StatOnStop() {
  addStat("CalcedBcidLength", m_rqCalcedBcid.AllRangeLength(), 0);
  addStat("CheckedBcidLength", m_rqCheckedBcid.AllRangeLength(), 0);
}
