#include "data_manager/asyn_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "utility/qj_errno.h"
#include "utility/slog.h"
#include "utility/string_helper.h"
#include "utility/task_data_memory.h"
#include "utility/thread_manager.h"
#include "utility/ufs.h"

namespace {
SLogId s_logId("AsynFile");
}  // namespace

bool OCFP::isExist(const std::string& path) const {
  for (const auto& entry : m_watch) {
    if (entry.second == path) return true;
  }
  return false;
}

void AsynFile::FileSystemCallInfo::set(FileOpType t, uint64_t id, void* obj) {
  set(t, id, 0, nullptr, 0, obj);
}

void AsynFile::FileSystemCallInfo::set(FileOpType t, uint64_t id, int64_t p, char* buf, int64_t len,
                                       void* obj) {
  type = t;
  opId = id;
  pos = p;
  buffer = buf;
  length = len;
  count = 0;
  object = obj;
}

void AsynFile::FileSystemCallInfo::set(FileOpType t, uint64_t id, int64_t p,
                                       const PAL_FS_WRITEV_INFO* its, uint32_t n, int64_t len,
                                       void* obj) {
  set(t, id, p, nullptr, len, obj);
  count = n > kFsMaxWriteVCount ? kFsMaxWriteVCount : n;
  for (uint32_t i = 0; i < count; ++i) items[i] = its[i];
}

AsynFile::AsynFile(const std::string& path, int reportId)
    : m_fileName(path), m_reportId(static_cast<uint32_t>(reportId)) {}

AsynFile::~AsynFile() {
  // Cancelled requests still come back, with 9981; their completions never
  // look at this object.
  TAG_FILE_SYSTEM* fs = qj_get_thread_file_system();
  for (const FileSystemCallInfo& op : m_ops) {
    if (fs != nullptr) fs->file_cancel(fs, op.opId);
  }
  m_ops.clear();
  if (m_fd != 0) Close();
  ReleaseCollected();
  m_fd = 0;
  m_state = kClosed;
}

int32_t AsynFile::PostError(int32_t ret) {
  if (ret == QJ_ERR_THREAD_QUIT || ret == QJ_ERR_FILE_NAME_TOO_LONG) return ret;
  return QJ_ERR_NO_MEMORY;
}

// --- Asynchronous operations ---

int32_t AsynFile::ReadPostError(int32_t ret) const {
  ret = PostError(ret);
  if (ret == QJ_ERR_THREAD_QUIT) {
    SLOG_ERROR(s_logId, "open file err: target thread will stop. ret=%d, fd=%lu", ret,
               static_cast<unsigned long>(m_fd));
  } else {
    SLOG_ERROR(s_logId, "open file err: out of memory. ret=%d, fd=%u", ret, m_fd);
  }
  return ret;
}

int32_t AsynFile::OpenFileImpl(uint64_t* opId, void* object, int isCreate, MSG_CALLBACK callback) {
  if (opId != nullptr) *opId = 0;
  if (m_state == kOpening) {
    SLOG_ERROR(s_logId, "open file error: file name=%s, opening.", m_fileName.c_str());
    return kAsynFileErrState;
  }
  if (m_state == kClosing) {
    SLOG_ERROR(s_logId, "open file error: file name=%s, closing.", m_fileName.c_str());
    return kAsynFileErrClosing;
  }
  if (m_fileName.empty() || m_fd != 0) return kAsynFileErrOpenArgs;
  TAG_FILE_SYSTEM* fs = qj_get_thread_file_system();
  uint64_t id = 0;
  int32_t ret = fs == nullptr ? QJ_ERR_THREAD_QUIT
                              : fs->open_file(fs, m_fileName.c_str(),
                                              static_cast<uint32_t>(m_fileName.size()), callback,
                                              this, &id, isCreate);
  if (ret != 0) {
    ret = PostError(ret);
    if (ret == QJ_ERR_FILE_NAME_TOO_LONG) {
      SLOG_ERROR(s_logId, "open file err: filename is too long. fd=%u. file=%s, ret=%d", m_fd,
                 m_fileName.c_str(), ret);
    } else if (ret == QJ_ERR_THREAD_QUIT) {
      SLOG_ERROR(s_logId, "open file err: target thread will stop. file=%s, ret=%d",
                 m_fileName.c_str(), ret);
    } else {
      SLOG_ERROR(s_logId, "open file err: out of memory. fd=%u. file=%s, ret=%d", m_fd,
                 m_fileName.c_str(), ret);
    }
    return ret;
  }
  FileSystemCallInfo info;
  info.set(kOpen, id, object);
  Push(info);
  m_state = kOpening;
  if (opId != nullptr) *opId = id;
  return 0;
}

int32_t AsynFile::ReadImpl(char* buf, uint64_t pos, uint32_t len, uint64_t* opId, void* object,
                           MSG_CALLBACK callback) {
  if (opId != nullptr) *opId = 0;
  if (buf == nullptr || len == 0) return kAsynFileErrState;
  if (m_state != kOpened) {
    SLOG_ERROR(s_logId, "read file err: buffer=%p, fd=%lu", static_cast<void*>(buf),
               static_cast<unsigned long>(m_fd));
    return kAsynFileErrNotOpen;
  }
  TAG_FILE_SYSTEM* fs = qj_get_thread_file_system();
  uint64_t id = 0;
  int32_t ret = fs == nullptr ? QJ_ERR_THREAD_QUIT
                              : fs->read_file(fs, static_cast<int32_t>(m_fd), pos, buf, len,
                                              callback, this, &id);
  if (ret != 0) return ReadPostError(ret);
  FileSystemCallInfo info;
  info.set(kRead, id, static_cast<int64_t>(pos), buf, len, object);
  Push(info);
  if (opId != nullptr) *opId = id;
  return 0;
}

int32_t AsynFile::ReadRangesImpl(char* buf, uint32_t len, const RangeQueue& ranges, uint64_t* opId,
                                 void* object, MSG_CALLBACK callback) {
  if (opId != nullptr) *opId = 0;
  if (buf == nullptr || len == 0) return kAsynFileErrState;
  if (m_state != kOpened) {
    SLOG_ERROR(s_logId, "read file err: buffer=%p, fd=%u", static_cast<void*>(buf), m_fd);
    return kAsynFileErrNotOpen;
  }
  TAG_FILE_SYSTEM* fs = qj_get_thread_file_system();
  uint64_t id = 0;
  int32_t ret = fs == nullptr ? QJ_ERR_THREAD_QUIT
                              : fs->read_cid_ranges(fs, static_cast<int32_t>(m_fd), buf, len,
                                                    ranges, callback, this, &id);
  if (ret != 0) return ReadPostError(ret);
  FileSystemCallInfo info;
  info.set(kRead, id, ranges.RangeQueueSize(), buf, static_cast<int64_t>(ranges.AllRangeLength()),
           object);
  Push(info);
  if (opId != nullptr) *opId = id;
  return 0;
}

int32_t AsynFile::WriteImpl(uint64_t pos, char* buf, uint32_t len, uint64_t* opId, void* object,
                            MSG_CALLBACK callback) {
  if (opId != nullptr) *opId = 0;
  if (m_state != kOpened) {
    SLOG_ERROR(s_logId, "write file err: file not open. fd=%u", m_fd);
    return kAsynFileErrNotOpen;
  }
  if (buf == nullptr) return kAsynFileErrState;
  TAG_FILE_SYSTEM* fs = qj_get_thread_file_system();
  uint64_t id = 0;
  int32_t ret = fs == nullptr ? QJ_ERR_THREAD_QUIT
                              : fs->write_file(fs, static_cast<int32_t>(m_fd), pos, buf, len,
                                               callback, this, &id);
  if (ret != 0) {
    ret = PostError(ret);
    if (ret == QJ_ERR_THREAD_QUIT) {
      SLOG_ERROR(s_logId, "write file err: target thread will stop. ret=%d, fd=%llu", ret,
                 static_cast<unsigned long long>(m_fd));
    } else {
      SLOG_ERROR(s_logId, "write file err: out of memory. ret=%d, fd=%llu", ret,
                 static_cast<unsigned long long>(m_fd));
    }
    return ret;
  }
  FileSystemCallInfo info;
  info.set(kWrite, id, static_cast<int64_t>(pos), buf, len, object);
  Push(info);
  if (opId != nullptr) *opId = id;
  return 0;
}

int32_t AsynFile::CommitWriteVData(uint64_t pos, char* buf, uint32_t len) {
  if (buf == nullptr || len == 0) return kAsynFileErrState;
  if (m_state != kOpened) {
    SLOG_ERROR(s_logId, "try commit writev err: buffer=%p, fd=%u", static_cast<void*>(buf), m_fd);
    return kAsynFileErrNotOpen;
  }
  if (m_writevCount >= kFsMaxWriteVCount) {
    SLOG_ERROR(s_logId, "try commit writev  err: max write num. fd=%u", m_fd);
    return kAsynFileErrWriteVFull;
  }
  if (m_writevCount == 0) {
    m_writevPos = pos;
    m_writevLen = 0;
  }
  if (pos != m_writevPos + m_writevLen) {
    SLOG_ERROR(s_logId, "try commit writev err: pos error. fd=%llu, start pos=%llu",
               static_cast<unsigned long long>(m_fd), static_cast<unsigned long long>(m_writevPos));
    if (m_writevCount == 0) m_writevPos = ~0ULL;
    return -1;
  }
  m_writevItems[m_writevCount].buffer = buf;
  m_writevItems[m_writevCount].length = len;
  ++m_writevCount;
  m_writevLen += len;
  return 0;
}

int32_t AsynFile::FlushWriteVDataImpl(uint64_t* opId, void* object, MSG_CALLBACK callback) {
  if (opId != nullptr) *opId = 0;
  if (m_state != kOpened) {
    SLOG_ERROR(s_logId, "writev err: file not open. fd=%u", m_fd);
    return kAsynFileErrNotOpen;
  }
  if (m_writevCount == 0) return kAsynFileErrState;
  TAG_FILE_SYSTEM* fs = qj_get_thread_file_system();
  uint64_t id = 0;
  int32_t ret;
  if (fs == nullptr) {
    ret = QJ_ERR_THREAD_QUIT;
  } else if (m_mappedWrites && fs->write_v_file_mapped != nullptr) {
    ret = fs->write_v_file_mapped(fs, static_cast<int32_t>(m_fd), m_writevPos, m_writevItems,
                                  m_writevCount, m_writevLen, callback, this, &id);
  } else if (m_writevCount == 1) {
    ret = fs->write_file(fs, static_cast<int32_t>(m_fd), m_writevPos, m_writevItems[0].buffer,
                         m_writevItems[0].length, callback, this, &id);
  } else {
    ret = fs->write_v_file(fs, static_cast<int32_t>(m_fd), m_writevPos, m_writevItems,
                           m_writevCount, m_writevLen, callback, this, &id);
  }
  if (ret != 0) {
    // The collection stays; nothing was handed over.
    ret = PostError(ret);
    if (ret == QJ_ERR_THREAD_QUIT) {
      SLOG_ERROR(s_logId, "writev err: target thread will stop. ret=%d, fd=%u", ret, m_fd);
    } else {
      SLOG_ERROR(s_logId, "writev err: out of memory. ret=%d, fd=%u", ret, m_fd);
    }
    return ret;
  }
  FileSystemCallInfo info;
  if (m_writevCount == 1) {
    info.set(kWrite, id, static_cast<int64_t>(m_writevPos), m_writevItems[0].buffer,
             m_writevItems[0].length, object);
  } else {
    info.set(kWrite, id, static_cast<int64_t>(m_writevPos), m_writevItems, m_writevCount,
             static_cast<int64_t>(m_writevLen), object);
  }
  Push(info);
  m_writevCount = 0;
  m_writevLen = 0;
  m_writevPos = ~0ULL;
  if (opId != nullptr) *opId = id;
  return 0;
}

int32_t AsynFile::TruncateImpl(uint64_t length, uint64_t* opId, void* object,
                               MSG_CALLBACK callback) {
  if (opId != nullptr) *opId = 0;
  TAG_FILE_SYSTEM* fs = qj_get_thread_file_system();
  uint64_t id = 0;
  int32_t ret = fs == nullptr ? QJ_ERR_THREAD_QUIT
                              : fs->truncate_file(fs, m_fileName.c_str(),
                                                  static_cast<uint32_t>(m_fileName.size()), length,
                                                  callback, this, &id);
  if (ret != 0) {
    ret = PostError(ret);
    SLOG_ERROR(s_logId, "truncate file err: target thread will stop. file=%s, ret=%d",
               m_fileName.c_str(), ret);
    return ret;
  }
  FileSystemCallInfo info;
  info.set(kTruncate, id, object);
  Push(info);
  if (opId != nullptr) *opId = id;
  return 0;
}

int32_t AsynFile::CloseImpl(uint64_t* opId, void* object, MSG_CALLBACK callback) {
  if (opId != nullptr) *opId = 0;
  if (m_state == kNone || m_state == kClosing || m_state == kClosed) return kAsynFileErrState;
  if (m_state != kOpened || m_fd == 0) {
    SLOG_ERROR(s_logId, "close file err: file not open.");
    return kAsynFileErrNotOpen;
  }
  TAG_FILE_SYSTEM* fs = qj_get_thread_file_system();
  uint64_t id = 0;
  int32_t ret = fs == nullptr ? QJ_ERR_THREAD_QUIT
                              : fs->close_file(fs, static_cast<int32_t>(m_fd), callback, this, &id);
  if (ret != 0) {
    ret = PostError(ret);
    SLOG_ERROR(s_logId, "close file err: target thread will stop. ret=%d, fd=%u", ret, m_fd);
    pal_close_ex(m_fd);
    m_fd = 0;
    m_state = kClosed;
    return ret;
  }
  FileSystemCallInfo info;
  info.set(kClose, id, object);
  Push(info);
  m_state = kClosing;
  if (opId != nullptr) *opId = id;
  return 0;
}

// --- Synchronous operations ---

int32_t AsynFile::SyncOpen(bool create) {
  uint32_t fd = 0;
  int32_t flags = O_FS_RDWR | (create ? O_FS_CREATE : 0);
  int32_t ret = pal_open_ex(m_fileName.c_str(), flags, fd);
  if (ret != 0) {
    m_lastSysErr = StringHelper::ErrInfo(__FILE__, __LINE__, ret);
    SLOG_ERROR(s_logId, "AsynFile::SyncOpen failed, m_fileName=[%s] errno=[%d]", m_fileName.c_str(),
               ret);
    return ret;
  }
  m_fd = fd;
  m_state = kOpened;
  m_lastSysErr.clear();
  return 0;
}

int32_t AsynFile::SyncClose() {
  if (m_state == kNone || m_state == kClosing || m_state == kClosed) {
    SLOG_ERROR(s_logId, "try close file fd:%u,  m_state=%d", m_fd, static_cast<int>(m_state));
    return kAsynFileErrState;
  }
  if (m_state == kOpened && m_fd != 0) {
    int32_t ret = pal_close_ex(m_fd);
    if (ret != 0) {
      SLOG_ERROR(s_logId,
                 "AsynFile::SyncClose failed, m_fileName=[%s] fd=[%d] errno=[%d] strerrno=[%s]",
                 m_fileName.c_str(), static_cast<int>(m_fd), ret, strerror(ret));
    }
    m_fd = 0;
    m_state = kClosed;
    return 0;
  }
  SLOG_ERROR(s_logId, "close file err: file not open.");
  return kAsynFileErrNotOpen;
}

int32_t AsynFile::SyncTruncate(uint64_t length) {
  int32_t ret = pal_truncate(m_fileName.c_str(), length);
  if (ret != 0) {
    m_lastSysErr = StringHelper::ErrInfo(__FILE__, __LINE__, ret);
    SLOG_ERROR(s_logId,
               "AsynFile::SyncTruncate pal_truncate failed, m_fileName=[%s] length=[%llu] "
               "errno=[%d] strerrno=[%s]",
               m_fileName.c_str(), static_cast<unsigned long long>(length), ret, strerror(ret));
  }
  return ret;
}

int32_t AsynFile::SyncWrite(const char* buf, uint64_t pos, int len, uint32_t* written) {
  int32_t ret = pal_setfilepos(m_fd, pos);
  if (ret != 0) {
    m_lastSysErr = StringHelper::ErrInfo(__FILE__, __LINE__, ret);
    SLOG_ERROR(s_logId,
               "AsynFile::SyncWrite pal_setfilepos failed, m_fileName=[%s] fd=[%d] "
               "range=[%llu-%u] errno=[%d] strerrno=[%s]",
               m_fileName.c_str(), static_cast<int>(m_fd), static_cast<unsigned long long>(pos),
               static_cast<unsigned>(len), ret, strerror(ret));
    return ret;
  }
  uint32_t done = 0;
  ret = pal_write(m_fd, buf, static_cast<uint32_t>(len), &done);
  if (written != nullptr) *written = done;
  if (ret != 0 || done != static_cast<uint32_t>(len)) {
    // A short write without an error is reported as EIO: the caller must not
    // take the bytes for written.
    if (ret == 0) ret = EIO;
    m_lastSysErr = StringHelper::ErrInfo(__FILE__, __LINE__, ret);
    SLOG_ERROR(s_logId,
               "AsynFile::SyncWrite pal_write failed, m_fileName=[%s] fd=[%d] range=[%llu-%u] "
               "errno=[%d] strerrno=[%s]",
               m_fileName.c_str(), static_cast<int>(m_fd), static_cast<unsigned long long>(pos),
               static_cast<unsigned>(len), ret, strerror(ret));
    return ret;
  }
  m_lastSysErr.clear();
  return 0;
}

int32_t AsynFile::Close() {
  if (m_state == kNone || m_state == kClosing || m_state == kClosed) return kAsynFileErrState;
  if (m_state != kOpened || m_fd == 0) {
    SLOG_ERROR(s_logId, "close file err: file not open.");
    return kAsynFileErrNotOpen;
  }
  TAG_FILE_SYSTEM* fs = qj_get_thread_file_system();
  int32_t ret = fs == nullptr ? QJ_ERR_THREAD_QUIT
                              : fs->close_file(fs, static_cast<int32_t>(m_fd),
                                               CloseFileCallbackNone, nullptr, nullptr);
  if (ret != 0) {
    ret = PostError(ret);
    if (ret == QJ_ERR_THREAD_QUIT) {
      SLOG_ERROR(s_logId, "close file err: target thread will stop. ret=%d, fd=%u", ret, m_fd);
    } else {
      SLOG_ERROR(s_logId, "close file err: out of memory. ret=%d, fd=%u", ret, m_fd);
    }
    pal_close_ex(m_fd);
  }
  m_fd = 0;
  m_state = kClosed;
  return ret;
}

void AsynFile::CloseFileCallbackNone(int32_t result, void*, const void* data) {
  // The worker closes even cancelled or stopping closes; a non-zero result
  // here means the close never ran there.
  auto* rec = static_cast<const TAG_FS_OPERATE_DATA*>(data);
  if (result != 0 && result != 9981 && result != 9983 && rec != nullptr && rec->m_fd > 0) {
    pal_close_ex(static_cast<uint32_t>(rec->m_fd));
  }
}

// --- Queries ---

int32_t AsynFile::FileSize(uint64_t* out) {
  *out = 0;
  int32_t ret = ufs::filesize(static_cast<uv_file>(m_fd), out);
  if (ret != 0) {
    m_lastSysErr = StringHelper::ErrInfo(__FILE__, __LINE__, ret);
    SLOG_ERROR(s_logId,
               "AsynFile::FileSize filesize failed, fd=[%d] errno=[%d] errInfo=[%s] this=[%p]",
               static_cast<int>(m_fd), ret, m_lastSysErr.c_str(), static_cast<void*>(this));
    return ret;
  }
  m_lastSysErr.clear();
  return 0;
}

int32_t AsynFile::GetAllocationSize(uint64_t* out) {
  if (out == nullptr) return 1;
  *out = 0;
  struct stat st;
  int ret = m_fd != 0 ? ::fstat(static_cast<int>(m_fd), &st) : ::stat(m_fileName.c_str(), &st);
  if (ret != 0) return errno != 0 ? errno : 1;
  *out = static_cast<uint64_t>(st.st_blocks) * 512;
  return 0;
}

bool AsynFile::CheckMissing() const { return IsOpened() && !pal_file_exist(m_fileName.c_str()); }

void AsynFile::preAllocFileSize(uint64_t size) {
  if (m_fd != 0) pal_alloc_file_size_fast(m_fd, size);
}

// --- Cancellation and lookup ---

void AsynFile::CancelRecord(uint64_t opId) {
  if (TAG_FILE_SYSTEM* fs = qj_get_thread_file_system()) fs->file_cancel(fs, opId);
}

int32_t AsynFile::Cancel(uint64_t opId, void* object) {
  int32_t ret = 0;
  for (auto it = m_ops.begin(); it != m_ops.end(); ++it) {
    if (it->opId != opId) continue;
    m_ops.erase(it);
    TAG_FILE_SYSTEM* fs = qj_get_thread_file_system();
    ret = fs != nullptr ? fs->file_cancel(fs, opId) : 0;
    if (m_state == kOpening || m_state == kClosing) m_state = kNone;
    break;
  }
  if (object != nullptr) CancelByObject(object);
  return ret;
}

void AsynFile::CancelByObject(void* object) {
  for (auto it = m_ops.begin(); it != m_ops.end();) {
    if (it->object == object) {
      CancelRecord(it->opId);
      it = m_ops.erase(it);
    } else {
      ++it;
    }
  }
}

void* AsynFile::FindObjectByOpId(uint64_t opId) {
  for (auto it = m_ops.begin(); it != m_ops.end(); ++it) {
    if (it->opId != opId) continue;
    void* object = it->object;
    // Operations of one file complete in posting order: older records can no
    // longer complete.
    m_ops.erase(m_ops.begin(), std::next(it));
    return object;
  }
  return nullptr;
}

void AsynFile::FreeVinfo(TAG_FS_OPERATE_DATA* data) {
  if (data == nullptr) return;
  if (data->m_buffer != nullptr) data_memory_free_buffer(data->m_buffer);
  data->m_buffer = nullptr;
  for (uint32_t i = 0; i < data->m_buffer_count && i < kFsMaxWriteVCount; ++i) {
    if (data->m_vector[i].buffer != nullptr) data_memory_free_buffer(data->m_vector[i].buffer);
    data->m_vector[i].buffer = nullptr;
  }
}

void AsynFile::OnOpenResult(int32_t result, const TAG_FS_PATH_DATA* rec) {
  if (result != 0) {
    m_lastSysErr = rec->m_err_info;
    m_fd = 0;
    m_state = kNone;
  } else {
    m_state = kOpened;
    m_fd = static_cast<uint32_t>(rec->m_fd);
    m_lastSysErr.clear();
  }
}

void AsynFile::NoteResult(int32_t result, const std::string& errInfo) {
  if (result != 0) {
    m_lastSysErr = errInfo;
  } else {
    m_lastSysErr.clear();
  }
}

void AsynFile::ReleaseCollected() {
  for (uint32_t i = 0; i < m_writevCount; ++i) {
    if (m_writevItems[i].buffer != nullptr) data_memory_free_buffer(m_writevItems[i].buffer);
    m_writevItems[i].buffer = nullptr;
  }
  m_writevCount = 0;
  m_writevLen = 0;
  m_writevPos = ~0ULL;
}
