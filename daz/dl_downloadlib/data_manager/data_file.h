// The stored file behind a download file.
//
// IDataFile is the interface; DataFile the working implementation: it keeps
// received buffers in a memory cache keyed by file position, chooses which
// run of contiguous buffers goes to disk next, merges small buffers into
// large ones, writes a run as one vectored write through AsynFile on the
// file-system worker and reports each write to its owner. It drops cached
// data when the task holds too much memory, and serves asynchronous reads
// from its cache, its tail file and the data file (data_file_read.cpp).
//
// In data-file mode 2 (memory only) nothing is opened or written: the cache
// is the download, and the cache drop bounds it.
//
// Buffer ownership: a buffer handed to cacheWrite belongs to this object
// (its cache), then to the posted write, whose completion gives it back to
// the task memory pool. Everything runs on the task's thread.
//
// Up to kWritesInFlight writes (of disjoint runs) are posted at a time, so
// the file-system worker finds the next run queued when one is done instead
// of waiting for this thread to choose it.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <json/value.h>

#include "data_manager/asyn_file.h"
#include "data_manager/data_file_owner.h"
#include "data_manager/buffer_helper.h"
#include "utility/pal_asyn_event.h"
#include "utility/range_queue.h"
#include "utility/task_data_memory.h"
#include "utility/qj_errno.h"

// Result codes.
constexpr int32_t kDataFileErrBusy = QJ_ERR_ASYN_FILE_BUSY;  // an open or a write is in progress
constexpr int32_t kDataFileErrNothingHere = QJ_ERR_NOTHING_TO_READ;  // nothing to read in that file
constexpr int32_t kDataFileErrNullBuffer =
    QJ_ERR_READ_NULL_BUFFER;  // reqRead without a buffer (negated)
constexpr int32_t kDataFileErrOpen = QJ_ERR_OPEN_FILE;

// One cached buffer.
struct FileOperation {
  char* buffer = nullptr;
  uint64_t pos = 0;
  uint64_t m_length = 0;
  uint64_t end() const { return pos + m_length; }
};

// One read request and its completion record.
struct CompleteParam {
  char* buffer = nullptr;
  int64_t pos = 0;
  int64_t len = 0;
  void (*done)(CompleteParam*) = nullptr;
  void* user = nullptr;
  int64_t id = -1;
  int32_t result = -1;   // 0 success, 9981 cancelled, other codes failure
  RangeQueue gotRanges;  // the parts of [pos, pos+len) that were filled
};

enum DataFileType { kDataFileTypeData = 0, kDataFileTypeBlockCache = 1 };

class IDataFile {
 public:
  virtual ~IDataFile() = default;

  virtual int reqOpen(int isAsyn, int isCreate) = 0;
  virtual int SyncCloseFile() = 0;
  virtual int SyncTruncFile(uint64_t length) = 0;
  virtual bool setSparse() = 0;
  virtual uint64_t getFileDiskSize() = 0;
  virtual void cacheWrite(char* buf, uint64_t pos, uint64_t len) = 0;
  virtual int reqWrite() = 0;
  virtual bool IsOpened() = 0;
  virtual bool IsIOBusy() = 0;
  virtual bool IsOnReqReading(const range& r) = 0;
  virtual int FileSize(uint64_t* out) = 0;
  virtual void ClearReset() = 0;
  virtual void CancelIOAndData() = 0;
  virtual void CancelData(const range& r) = 0;
  virtual bool CheckMissing() { return false; }
  virtual void SetFileName(const std::string& path) = 0;
  virtual void AddUrgentRanges(const RangeQueue&) {}
  virtual void GetCacheRange(RangeQueue& out) = 0;
  virtual RangeQueue getCacheData(char* buf, uint64_t pos, uint64_t len) = 0;
  // The cached buffers' parts that hold [pos, pos+len) in order, when they
  // hold all of it (false, with `out` unspecified, otherwise).
  virtual bool getCacheParts(uint64_t, uint64_t, std::vector<DataBufferPart>&) { return false; }
  virtual const std::string& GetLastSystemErrInfo() = 0;
  virtual void PreallocFileSpace(uint64_t) {}
  virtual RangeQueue tryDropCacheOverweight(const RangeQueue& inUse, int64_t used, int64_t capacity,
                                            int rate) = 0;
  virtual void extraSaveCfg(Json::Value& root) = 0;
  virtual void extraParseCfg(Json::Value& root) = 0;
  virtual const RangeQueue& GetTailFileWritedRangeList();
  virtual int64_t reqRead(char* buf, int64_t pos, int64_t len, void (*done)(CompleteParam*),
                          void* user) = 0;
  virtual void cancelRead(int64_t id) = 0;
  virtual void clearAllRead() = 0;

  // Type 0: a DataFile with an empty path; type 1: a BlockCacheFile; other
  // types: null.
  static IDataFile* CreateDataFile(DataFileType type, DataFileOwner* owner, int reportId);

 protected:
  static const RangeQueue& EmptyRanges();
  static const std::string& EmptyText();
};

class DataFile : public IDataFile {
 public:
  typedef std::map<uint64_t, FileOperation> CacheMap;
  static constexpr size_t kWritesInFlight = 2;

  DataFile(const std::string& path, DataFileOwner* owner, int reportId);
  ~DataFile() override;

  int reqOpen(int isAsyn, int isCreate) override;
  int SyncCloseFile() override;
  int SyncTruncFile(uint64_t length) override;
  bool setSparse() override;
  uint64_t getFileDiskSize() override;
  void cacheWrite(char* buf, uint64_t pos, uint64_t len) override;
  int reqWrite() override;
  bool IsOpened() override;
  bool IsIOBusy() override { return m_ioOpId != 0 || !m_writes.empty(); }
  bool IsOnReqReading(const range& r) override;
  int FileSize(uint64_t* out) override;
  void ClearReset() override;
  void CancelIOAndData() override;
  void CancelData(const range& r) override;
  bool CheckMissing() override;
  void SetFileName(const std::string& path) override { m_dataFileName = path; }
  void AddUrgentRanges(const RangeQueue& set) override;
  void GetCacheRange(RangeQueue& out) override;
  RangeQueue getCacheData(char* buf, uint64_t pos, uint64_t len) override;
  bool getCacheParts(uint64_t pos, uint64_t len, std::vector<DataBufferPart>& out) override;
  const std::string& GetLastSystemErrInfo() override;
  void PreallocFileSpace(uint64_t size) override;
  RangeQueue tryDropCacheOverweight(const RangeQueue& inUse, int64_t used, int64_t capacity,
                                    int rate) override;
  void extraSaveCfg(Json::Value& root) override;
  void extraParseCfg(Json::Value& root) override;
  const RangeQueue& GetTailFileWritedRangeList() override;
  int64_t reqRead(char* buf, int64_t pos, int64_t len, void (*done)(CompleteParam*),
                  void* user) override;
  void cancelRead(int64_t id) override;
  void clearAllRead() override;

  // Asks the file-system worker to fdatasync the data file: 0 with *opId,
  // 111303 when it is not open, else the posting code. The callback gets a
  // TAG_FS_OPERATE_DATA (0 synced, 1 failed, 9981/9983 cancelled).
  int reqDataSync(MSG_CALLBACK callback, void* user, uint64_t* opId);
  // The same at once, on this thread: 0 or the system error number.
  int SyncDataNow();

  // The tail file gives data back to the main cache through this.
  void cacheWriteToQueue(char* buf, uint64_t pos, uint64_t len);

  // Completions.
  void respOpen(int result);
  void respWrite(int result, TAG_FS_OPERATE_DATA* data);
  void respReadTailFile(int result, TAG_FS_OPERATE_DATA* data);
  void respReadDataFile(int result, TAG_FS_OPERATE_DATA* data);

  // Reading (data_file_read.cpp).
  int handleRead();
  int respRead(int code);
  int reqReadTailFile();
  int reqReadDataFile();

  // The retry timer.
  static void tactical_timer_cb(uint64_t timerId, void* object, void* unused);
  void onTacticalTimeout(uint64_t timerId);

  std::string getTailFileName() const { return DataFileOwner::GetTailFileName(m_dataFileName); }
  std::string getTailFileNameWithoutDot() const {
    return DataFileOwner::GetTailFileNameWithoutDot(m_dataFileName);
  }
  void resetNextOpenTrace() { m_nextOpenEventId = 0; }

  // --- Views for tests and the owner ---
  const CacheMap& cache() const { return m_cache; }
  const CacheMap& writing() const { return m_writing; }
  const RangeQueue& writingRanges() const { return m_rqWriting; }
  size_t writesInFlight() const { return m_writes.size(); }
  const RangeQueue& urgentRanges() const { return m_rqUrgent; }
  AsynFile* asynFile() const { return m_asynFile; }
  bool tailEnabled() const { return m_tailEnabled; }
  IDataFileTail* tailFile() const { return m_tailFile.get(); }
  uint32_t integrateMode() const { return m_integrateMode; }
  void setIntegrateMode(uint32_t mode) { m_integrateMode = mode; }
  uint64_t tacticalTimerId() const { return m_tacticalTimerId; }
  const std::deque<RangeQueue>& recentUsing() const { return m_recentUsing; }
  size_t readCount() const { return m_reads.size(); }
  const std::string& dataFileName() const { return m_dataFileName; }

 private:
  class NextCycleOpenMsg;
  class HandleReadMsg;
  class LiteRangeDropper;

  bool GetPriorityWriteToFileIterator(CacheMap::iterator& first, uint32_t& count);
  bool AllBytesHeld() const;
  bool hasRelaventUrgentRange(CacheMap::iterator& it);
  bool handleSillyWait(CacheMap::iterator& first, uint32_t& count);
  void bufferIntegrate();
  void bufferIntegrate2();
  // Merges `n` contiguous entries from `first` (total `len` bytes) into one
  // buffer; false when no buffer could be had or the entries do not add up.
  bool mergeEntries(CacheMap::iterator first, uint32_t n, uint64_t len, bool strict);
  void CancelWriteIO();
  void startTacticalTimer();
  void stopTacticalTimer();
  void addRecentUsingRange(const RangeQueue& inUse, int64_t capacity);
  // Copies [from, to) of an entry into a new buffer and caches it at `from`.
  bool cacheCopy(const FileOperation& op, uint64_t from, uint64_t to);
  void dropEntry(CacheMap::iterator it, RangeQueue& dropped, LiteRangeDropper& dropper,
                 int64_t& used);
  int64_t postHandleRead();
  void cancelReaderRead(AsynFile* reader, uint64_t& opId);
  int32_t openReader(AsynFile*& reader, const std::string& name);
  int32_t startReaderRead(AsynFile* reader, uint64_t& opId, uint64_t fileOffset,
                          const range& window, bool tail);
  void copyWindow(const range& window);

  std::deque<RangeQueue> m_recentUsing;
  std::string m_dataFileName;
  AsynFile* m_asynFile = nullptr;
  uint32_t m_reportId;
  std::unique_ptr<IDataFileTail> m_tailFile;
  // A posted write: its run.
  struct PendingWrite {
    uint64_t pos = 0;
    uint64_t len = 0;
    uint32_t count = 0;
  };
  std::map<uint64_t, PendingWrite> m_writes;  // by operation id
  uint64_t m_ioOpId = 0;                      // the open in progress
  uint32_t m_integrateMode = 1;
  CacheMap m_cache;
  RangeQueue m_rqWriting;
  CacheMap m_writing;
  DataFileOwner* m_pOwner;
  uint64_t m_tacticalTimerId = 0;
  uint64_t m_lastRefuseTick = 0;
  uint64_t m_lastWriteTick = 0;
  SdAsynEventManager m_asynEvents;
  std::map<int64_t, CompleteParam*> m_reads;
  RangeQueue m_rqReadLeft;
  BufferHelper m_readBuffer;
  uint64_t m_tailReadOpId = 0;
  AsynFile* m_tailReader = nullptr;
  uint64_t m_dataReadOpId = 0;
  AsynFile* m_dataReader = nullptr;
  RangeQueue m_rqUrgent;
  bool m_tailEnabled = false;
  uint64_t m_nextOpenEventId = 0;
  uint64_t m_readMsgPending = 0;
  int32_t m_readDepth = 0;
};
