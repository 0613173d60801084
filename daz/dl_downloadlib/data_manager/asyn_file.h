// AsynFile: one file as a task's thread sees it, driven through the
// file-system worker (eng_fs) without waiting for the disk.
//
// Each asynchronous operation posts a request to the worker and queues a
// record (FileSystemCallInfo) of what it started. The worker answers on the
// owning thread in posting order; a completion template of this class finds
// the record by its operation id, updates the object (descriptor, state, last
// system error) and calls the member of the object that started the
// operation. A completion that arrives cancelled (9981) or while the thread
// stops (9983) never touches the AsynFile, which may be gone by then: it only
// releases what the request carried.
//
// Beside them: synchronous open, close, write, truncate and size on the
// calling thread, and a vectored write collected buffer by buffer
// (CommitWriteVData) and posted as one request (FlushWriteVDataImpl).
//
// Buffers: collected write buffers belong to the object until the flush,
// then to the posted write, whose completion gives them back to the task
// memory pool in every case. A read buffer belongs to its reader; a reader
// that cancels a read forgets the buffer and the read's completion frees it
// with pal_free.
//
// OCFP is the watch list of opens that were cancelled while the worker may
// still be opening the file: a new open of the same path waits until the
// cancelled one has been answered.
//
// Single-threaded: an AsynFile is used only on the thread that owns it.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <string>

#include "file_system/file_system.h"
#include "utility/mempool.h"
#include "utility/pal_fs.h"
#include "utility/range_queue.h"
#include "utility/singleton_ex.h"
#include "utility/qj_errno.h"

// Result codes of this layer.
constexpr int32_t kAsynFileErrState =
    QJ_ERR_ASYN_FILE_STATE;  // not possible now, or an empty argument
constexpr int32_t kAsynFileErrNotOpen = QJ_ERR_ASYN_FILE_NOT_OPEN;  // the file is not open
constexpr int32_t kAsynFileErrOpenArgs =
    QJ_ERR_ASYN_FILE_OPEN_ARGS;  // no path, or a descriptor already set
constexpr int32_t kAsynFileErrWriteVFull = QJ_ERR_ASYN_FILE_WRITEV_FULL;  // 128 buffers collected
constexpr int32_t kAsynFileErrClosing = QJ_ERR_ASYN_FILE_CLOSING;         // an open while closing

// The watch list of cancelled opens: operation id -> path.
class OCFP {
 public:
  // Adds the entry unless the id is present.
  void add(uint64_t opId, const std::string& path) { m_watch.emplace(opId, path); }
  void removeWatch(uint64_t opId) { m_watch.erase(opId); }
  // Whether some entry holds exactly this path.
  bool isExist(const std::string& path) const;
  size_t size() const { return m_watch.size(); }

 private:
  std::map<uint64_t, std::string> m_watch;
};

class AsynFile {
 public:
  enum FileOpType : uint32_t { kOpen = 1, kClose = 2, kRead = 3, kWrite = 4, kTruncate = 5 };
  enum State : uint32_t { kNone = 0, kOpening = 1, kOpened = 2, kClosing = 3, kClosed = 4 };

  // One pending operation.
  struct FileSystemCallInfo {
    FileOpType type = kOpen;
    uint64_t opId = 0;
    int64_t pos = 0;  // a read of ranges: the number of ranges
    char* buffer = nullptr;
    int64_t length = 0;
    PAL_FS_WRITEV_INFO items[kFsMaxWriteVCount] = {};
    uint32_t count = 0;  // 0 for a plain write
    void* object = nullptr;

    void set(FileOpType t, uint64_t id, void* obj);
    void set(FileOpType t, uint64_t id, int64_t p, char* buf, int64_t len, void* obj);
    void set(FileOpType t, uint64_t id, int64_t p, const PAL_FS_WRITEV_INFO* its, uint32_t n,
             int64_t len, void* obj);
  };

  AsynFile(const std::string& path, int reportId);
  ~AsynFile();
  AsynFile(const AsynFile&) = delete;
  AsynFile& operator=(const AsynFile&) = delete;

  // --- Asynchronous operations: 0 with *opId set (0 on failure) ---
  int32_t OpenFileImpl(uint64_t* opId, void* object, int isCreate, MSG_CALLBACK callback);
  int32_t ReadImpl(char* buf, uint64_t pos, uint32_t len, uint64_t* opId, void* object,
                   MSG_CALLBACK callback);
  int32_t ReadRangesImpl(char* buf, uint32_t len, const RangeQueue& ranges, uint64_t* opId,
                         void* object, MSG_CALLBACK callback);
  int32_t WriteImpl(uint64_t pos, char* buf, uint32_t len, uint64_t* opId, void* object,
                    MSG_CALLBACK callback);
  int32_t FlushWriteVDataImpl(uint64_t* opId, void* object, MSG_CALLBACK callback);
  // Whether the flushes may be filled through a mapping of the file (see
  // qj_write_v_file_mapped): set per flush by the data file, for a large
  // file of known length while its task's buffers are heavy.
  void SetMappedWrites(bool on) { m_mappedWrites = on; }
  bool MappedWrites() const { return m_mappedWrites; }
  int32_t TruncateImpl(uint64_t length, uint64_t* opId, void* object, MSG_CALLBACK callback);
  int32_t CloseImpl(uint64_t* opId, void* object, MSG_CALLBACK callback);

  // Adds a buffer to the vectored write being collected: 0; 111301 (null or
  // empty); 111303 (not open); 111307 (128 collected); -1 (all ones) when pos
  // does not continue the collection.
  int32_t CommitWriteVData(uint64_t pos, char* buf, uint32_t len);

  // --- Synchronous operations ---
  int32_t SyncOpen(bool create);
  int32_t SyncClose();
  int32_t SyncTruncate(uint64_t length);
  int32_t SyncWrite(const char* buf, uint64_t pos, int len, uint32_t* written);
  // Closes without a completion for anybody.
  int32_t Close();
  static void CloseFileCallbackNone(int32_t result, void* user, const void* data);

  // --- Queries ---
  int32_t FileSize(uint64_t* out);
  int32_t GetAllocationSize(uint64_t* out);
  bool IsOpened() const { return m_fd != 0 && m_state == kOpened; }
  bool IsOpening() const { return m_fd == 0 && m_state == kOpening; }
  bool IsClosing() const { return m_fd != 0 && m_state == kClosing; }
  bool IsIOExecuting() const { return !m_ops.empty(); }
  bool CheckMissing() const;
  bool IsSparseFile() const { return true; }
  bool SetAsSparseFile() { return true; }
  void preAllocFileSize(uint64_t size);
  void SetOpenFd(int fd) {
    m_fd = static_cast<uint32_t>(fd);
    m_state = kOpened;
  }
  uint32_t GetOpenFd() const { return m_fd; }
  const std::string& GetLastSystemErrorInfo() const { return m_lastSysErr; }
  const std::string& GetFileName() const { return m_fileName; }
  uint32_t GetState() const { return m_state; }
  size_t PendingCount() const { return m_ops.size(); }
  uint32_t WriteVCount() const { return m_writevCount; }

  // --- Cancellation and lookup ---
  int32_t Cancel(uint64_t opId, void* object);
  void CancelByObject(void* object);
  // The object of the record with that id, dropping it and every older
  // record; null when no record has the id.
  void* FindObjectByOpId(uint64_t opId);
  // Gives the single buffer and every item buffer of a write back to the
  // task memory pool.
  static void FreeVinfo(TAG_FS_OPERATE_DATA* data);

  // --- Completion templates (user = the AsynFile) ---
  template <class T, void (T::*fn)(int)>
  static void OpenFileCallback(int32_t result, void* user, const void* data) {
    auto* rec = static_cast<const TAG_FS_PATH_DATA*>(data);
    if (IsCancelCode(result)) {
      if (OCFP* watch = SingletonEx<OCFP>::GetInstance()) watch->removeWatch(rec->m_msg_id);
      return;
    }
    auto* file = static_cast<AsynFile*>(user);
    file->OnOpenResult(result, rec);
    if (void* object = file->FindObjectByOpId(rec->m_msg_id))
      (static_cast<T*>(object)->*fn)(result);
  }

  template <class T, void (T::*fn)(int, TAG_FS_OPERATE_DATA*)>
  static void ReadFileCallback(int32_t result, void* user, const void* data) {
    auto* rec = const_cast<TAG_FS_OPERATE_DATA*>(static_cast<const TAG_FS_OPERATE_DATA*>(data));
    if (IsCancelCode(result)) {
      if (rec->m_buffer != nullptr) pal_free(rec->m_buffer);
      rec->m_buffer = nullptr;
      return;
    }
    auto* file = static_cast<AsynFile*>(user);
    void* object = file->FindObjectByOpId(rec->m_msg_id);
    if (object == nullptr) return;
    file->NoteResult(result, rec->m_err_info);
    (static_cast<T*>(object)->*fn)(result, rec);
  }

  template <class T, void (T::*fn)(int, TAG_FS_OPERATE_DATA*)>
  static void WriteFileCallback(int32_t result, void* user, const void* data) {
    auto* rec = const_cast<TAG_FS_OPERATE_DATA*>(static_cast<const TAG_FS_OPERATE_DATA*>(data));
    if (!IsCancelCode(result)) {
      auto* file = static_cast<AsynFile*>(user);
      if (void* object = file->FindObjectByOpId(rec->m_msg_id)) {
        file->NoteResult(result, rec->m_err_info);
        (static_cast<T*>(object)->*fn)(result, rec);
      }
    }
    FreeVinfo(rec);
  }

  template <class T, void (T::*fn)(int, TAG_FS_OPERATE_DATA*)>
  static void FlushWriteVDataCallback(int32_t result, void* user, const void* data) {
    auto* rec = const_cast<TAG_FS_OPERATE_DATA*>(static_cast<const TAG_FS_OPERATE_DATA*>(data));
    if (!IsCancelCode(result)) {
      // The member always receives an item list, one item for a plain write.
      if (rec->m_buffer_count == 0 && rec->m_buffer != nullptr) {
        rec->m_vector[0].buffer = rec->m_buffer;
        rec->m_vector[0].length = rec->m_expect_op_size;
        rec->m_buffer_count = 1;
        rec->m_buffer = nullptr;
      }
      auto* file = static_cast<AsynFile*>(user);
      if (void* object = file->FindObjectByOpId(rec->m_msg_id)) {
        file->NoteResult(result, rec->m_err_info);
        (static_cast<T*>(object)->*fn)(result, rec);
      }
    }
    FreeVinfo(rec);
  }

 private:
  static bool IsCancelCode(int32_t result) { return result == 9981 || result == 9983; }
  // The worker's posting error as this layer reports it.
  static int32_t PostError(int32_t ret);
  // PostError for a read, logged.
  int32_t ReadPostError(int32_t ret) const;
  void OnOpenResult(int32_t result, const TAG_FS_PATH_DATA* rec);
  void NoteResult(int32_t result, const std::string& errInfo);
  void Push(const FileSystemCallInfo& info) { m_ops.push_back(info); }
  void CancelRecord(uint64_t opId);
  void ReleaseCollected();

  std::string m_fileName;
  uint32_t m_reportId;
  uint32_t m_fd = 0;
  uint32_t m_state = kNone;
  uint64_t m_writevPos = ~0ULL;
  uint64_t m_writevLen = 0;
  PAL_FS_WRITEV_INFO m_writevItems[kFsMaxWriteVCount] = {};
  uint32_t m_writevCount = 0;
  bool m_mappedWrites = false;
  std::list<FileSystemCallInfo> m_ops;
  std::string m_lastSysErr;
};
