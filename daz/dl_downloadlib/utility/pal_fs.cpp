#include "utility/pal_fs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <uv.h>

#include <cerrno>
#include <cstring>

#include "utility/qj_errno.h"
#include "utility/slog.h"
#include "utility/ufs.h"
#include "utility/uv_handle_close.h"

namespace {

SLogId s_logId("common");

// The system's text for a positive error number (thread-safe).
struct ErrText {
  char buf[128];
  explicit ErrText(int err) {
    const char* text = strerror_r(err, buf, sizeof(buf));
    if (text != buf) {
      strncpy(buf, text, sizeof(buf) - 1);
      buf[sizeof(buf) - 1] = '\0';
    }
  }
  const char* c_str() const { return buf; }
};

// Writes the whole of [data, data + size), continuing short writes. A write
// that makes no progress without an error counts as an I/O error, so a full
// buffer is never dropped silently.
int32_t write_fully(uint32_t fd, const char* data, uint32_t size) {
  while (size > 0) {
    uint32_t done = 0;
    int32_t r = pal_write(fd, data, size, &done);
    if (r != 0) return r;
    if (done == 0) return EIO;
    data += done;
    size -= done;
  }
  return 0;
}

}  // namespace

int32_t pal_open_ex(const char* path, int32_t flags, uint32_t& fd, int32_t mode) {
  if (path == nullptr || path[0] == '\0' || strnlen(path, PAL_FS_MAX_PATH) >= PAL_FS_MAX_PATH) {
    SLOG_ERROR(s_logId, "pal_open_ex filepath invalid, filepath=[%s]",
               path != nullptr ? path : "(null)");
    return QJ_ERR_INVALID_ARG;
  }
  uv_fs_t req;
  int r = uv_fs_open(nullptr, &req, path, flags, mode, nullptr);
  uv_fs_req_cleanup(&req);
  if (r < 0) {
    SLOG_ERROR(s_logId,
               "pal_open_ex open failed, filepath=[%s] flag=[0x%x] errno=[%d] errinfo=[%s]", path,
               static_cast<unsigned>(flags), -r, ErrText(-r).c_str());
    return -r;
  }
  fd = static_cast<uint32_t>(r);
  return 0;
}

int32_t pal_close_ex(uint32_t fd) {
  uv_fs_t req;
  int r = CloseUvFile(&req, static_cast<uv_file>(fd));
  uv_fs_req_cleanup(&req);
  if (r < 0) {
    SLOG_ERROR(s_logId, "pal_close_ex close failed, fd=[%u] ret_val=[%d] errno=[%d] errInfo=[%s]",
               fd, -r, -r, ErrText(-r).c_str());
    return -r;
  }
  return 0;
}

void pal_check_file_id_all_closed() {}

int32_t pal_read(uint32_t fd, char* buffer, int32_t size, uint32_t* read_size) {
  // The size is signed; a negative one would turn into a huge read length.
  if (size < 0) {
    SLOG_ERROR(s_logId, "pal_read read failed, fd=[%u] size=[%d] errno=[%d] errInfo=[%s]", fd, size,
               EINVAL, ErrText(EINVAL).c_str());
    return EINVAL;
  }
  uv_buf_t buf = uv_buf_init(buffer, static_cast<unsigned>(size));
  int r;
  do {
    uv_fs_t req;
    r = uv_fs_read(nullptr, &req, static_cast<uv_file>(fd), &buf, 1, -1, nullptr);
    uv_fs_req_cleanup(&req);
  } while (r == UV_EINTR);
  if (r < 0) {
    SLOG_ERROR(s_logId, "pal_read read failed, fd=[%u] size=[%d] errno=[%d] errInfo=[%s]", fd, size,
               -r, ErrText(-r).c_str());
    return -r;
  }
  if (read_size != nullptr) *read_size = static_cast<uint32_t>(r);
  return 0;
}

namespace {

// Plain positional writes reach the page cache in calls of at most this many
// bytes, cut on its multiples in the file. The page cache sizes the folios it
// takes for a write by the length of the call, and large folios come from
// the large free blocks, which a machine that gives its free memory back to
// its host has given back: each one's first use pays the host for fresh
// memory. 1 GiB written in calls of 8 MiB or 2 MiB took 0.47-0.65 s of CPU
// against 0.23-0.26 s in calls of 256 KiB to 1 MiB while the freed blocks
// were still at hand; once they had been given back (a download a few
// seconds after the last), a 1 GiB download took 2.0 s of CPU in calls of
// 512 KiB and 1.5 s in calls of 128 KiB, where curl's writes of a few tens
// of KiB took 1.3 s either way. Below 64 KiB the work per folio makes it
// dearer again. A call per piece costs nothing beside its copy.
constexpr uint64_t kCachedWritePiece = 128 * 1024;

// A write's write-back is started for whole windows of this many bytes of
// the file (pal_write_back_span), once the write reaches a window's end: a
// download then streams to disk at the disk's own pace instead of stalling
// on every piece as fdatasync would, and the disk gets requests of a window
// each. Started for every piece, pieces of 16 KiB went to the disk in
// requests of 16 KiB, at 0.6 of the rate of dd writing the same.
constexpr uint64_t kWriteBackWindow = 1024 * 1024;

// Starts write-back, without waiting, of the windows that the `count` bytes
// written at `pos` complete. The bytes past the last window's end wait for
// the next write or the file's flush. Files that are not regular (pipes,
// devices) refuse it, which is fine.
void StartWriteBackOfWindows(uint32_t fd, uint64_t pos, uint64_t count) {
  const PalWriteBackSpan span = pal_write_back_span(pos, count);
  if (span.length == 0) return;
  (void)sync_file_range(static_cast<int>(fd), static_cast<off_t>(span.from),
                        static_cast<off_t>(span.length), SYNC_FILE_RANGE_WRITE);
}

// The same for the `count` bytes just written before the current position.
void StartWriteBack(uint32_t fd, uint64_t count) {
  if (count == 0) return;
  const off_t end = lseek(static_cast<int>(fd), 0, SEEK_CUR);
  if (end == static_cast<off_t>(-1) || static_cast<uint64_t>(end) < count) return;
  StartWriteBackOfWindows(fd, static_cast<uint64_t>(end) - count, count);
}

// Starts write-back of exactly the `count` bytes at `pos`.
void StartWriteBackAt(uint32_t fd, uint64_t pos, uint64_t count) {
  if (count == 0) return;
  (void)sync_file_range(static_cast<int>(fd), static_cast<off_t>(pos), static_cast<off_t>(count),
                        SYNC_FILE_RANGE_WRITE);
}

}  // namespace

int32_t pal_write(uint32_t fd, const char* buffer, uint32_t size, uint32_t* written) {
  uv_buf_t buf = uv_buf_init(const_cast<char*>(buffer), size);
  uv_fs_t req;
  // libuv retries interrupted writes itself.
  int r = uv_fs_write(nullptr, &req, static_cast<uv_file>(fd), &buf, 1, -1, nullptr);
  uv_fs_req_cleanup(&req);
  if (r < 0) {
    SLOG_ERROR(s_logId, "pal_write write failed, fd=[%u] errno=[%d] errInfo=[%s]", fd, -r,
               ErrText(-r).c_str());
    return -r;
  }
  if (written != nullptr) *written = static_cast<uint32_t>(r);
  StartWriteBack(fd, static_cast<uint64_t>(r));
  return 0;
}

int32_t pal_write_v(uint32_t fd, const PAL_FS_WRITEV_INFO* items, uint32_t count,
                    uint64_t* written) {
  // The gather list is copied into a fixed array: more elements than it holds
  // would overrun it.
  if (count > PAL_FS_WRITEV_MAX || (count > 0 && items == nullptr)) {
    SLOG_ERROR(s_logId, "pal_write_v writev failed, fd=[%u] ret=[%d] errno=[%d] errInfo=[%s]", fd,
               EINVAL, EINVAL, ErrText(EINVAL).c_str());
    return EINVAL;
  }
  struct iovec iov[PAL_FS_WRITEV_MAX];
  uint64_t total = 0;
  for (uint32_t i = 0; i < count; ++i) {
    iov[i].iov_base = items[i].buffer;
    iov[i].iov_len = items[i].length;
    total += items[i].length;
  }

  uint64_t done = 0;
  uint32_t first = 0;  // first element not yet written completely
  for (int call = 0; call < 6; ++call) {
    ssize_t n;
    do {
      n = writev(static_cast<int>(fd), iov + first, static_cast<int>(count - first));
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      int err = errno;
      SLOG_ERROR(s_logId, "pal_write_v writev failed, fd=[%u] ret=[%d] errno=[%d] errInfo=[%s]", fd,
                 err, err, ErrText(err).c_str());
      return err;
    }
    done += static_cast<uint64_t>(n);
    if (done >= total) break;
    // Skip the elements the system took whole and advance into the one it
    // stopped in; the next call starts from there.
    size_t left = static_cast<size_t>(n);
    while (first < count && left >= iov[first].iov_len) {
      left -= iov[first].iov_len;
      ++first;
    }
    iov[first].iov_base = static_cast<char*>(iov[first].iov_base) + left;
    iov[first].iov_len -= left;
  }
  if (written != nullptr) *written = done;
  StartWriteBack(fd, done);
  return 0;
}

namespace {

// Skips the elements of iov[*first..count) that `n` bytes cover whole and
// advances into the one they end in.
void AdvanceIov(struct iovec* iov, uint32_t count, uint32_t* first, uint64_t n) {
  size_t left = static_cast<size_t>(n);
  while (*first < count && left >= iov[*first].iov_len) {
    left -= iov[*first].iov_len;
    ++*first;
  }
  if (*first < count) {
    iov[*first].iov_base = static_cast<char*>(iov[*first].iov_base) + left;
    iov[*first].iov_len -= left;
  }
}

// Writes iov[0..count) at `at` through the page cache, in calls that each
// end where pal_cached_write_piece_end says, continuing short writes (at
// most six short calls), and starts their write-back. 0 with *done
// (possibly short), or the error number.
int32_t WriteCached(uint32_t fd, struct iovec* iov, uint32_t count, uint64_t at, uint64_t* done,
                    bool start_write_back) {
  uint64_t total = 0;
  for (uint32_t i = 0; i < count; ++i) total += iov[i].iov_len;
  uint64_t d = 0;
  uint32_t first = 0;
  for (int shortCalls = 0; shortCalls < 6 && d < total;) {
    // The call covers iov[first..last], the last element cut to `want`'s end
    // for the call and given its length back after it.
    const uint64_t want = pal_cached_write_piece_end(at + d, at + total) - (at + d);
    uint32_t last = first;
    uint64_t covered = iov[first].iov_len;
    while (covered < want && last + 1 < count) covered += iov[++last].iov_len;
    const size_t cut = static_cast<size_t>(covered > want ? covered - want : 0);
    iov[last].iov_len -= cut;
    ssize_t n;
    do {
      n = pwritev(static_cast<int>(fd), iov + first, static_cast<int>(last - first + 1),
                  static_cast<off_t>(at + d));
    } while (n < 0 && errno == EINTR);
    iov[last].iov_len += cut;
    if (n < 0) {
      int err = errno;
      SLOG_ERROR(s_logId, "pal_pwrite_v pwritev failed, fd=[%u] errno=[%d] errInfo=[%s]", fd, err,
                 ErrText(err).c_str());
      return err;
    }
    if (n == 0) break;
    if (static_cast<uint64_t>(n) < want) ++shortCalls;
    d += static_cast<uint64_t>(n);
    AdvanceIov(iov, count, &first, static_cast<uint64_t>(n));
  }
  *done = d;
  if (start_write_back) StartWriteBackOfWindows(fd, at, d);
  return 0;
}

int32_t PWriteV(uint32_t fd, const PAL_FS_WRITEV_INFO* items, uint32_t count, uint64_t pos,
                uint64_t* written, bool start_write_back) {
  if (count > PAL_FS_WRITEV_MAX || (count > 0 && items == nullptr) ||
      pos > static_cast<uint64_t>(INT64_MAX)) {
    SLOG_ERROR(s_logId, "pal_pwrite_v pwritev failed, fd=[%u] errno=[%d] errInfo=[%s]", fd, EINVAL,
               ErrText(EINVAL).c_str());
    return EINVAL;
  }
  struct iovec iov[PAL_FS_WRITEV_MAX];
  for (uint32_t i = 0; i < count; ++i) {
    iov[i].iov_base = items[i].buffer;
    iov[i].iov_len = items[i].length;
  }
  // Through the page cache, as every other program writes a download: the
  // write returns once the bytes are copied and the disk takes them at its
  // own pace while more arrive (write-back is started at once). Writing
  // around the cache (O_DIRECT) saved that copy but made every write wait
  // for the device, one at a time: 1 GiB took 2.3 s instead of 1.4 s on a
  // disk that a page-cache writer such as curl fills in 1.3 s.
  uint64_t done = 0;
  if (int32_t err = WriteCached(fd, iov, count, pos, &done, start_write_back); err != 0) return err;
  if (written != nullptr) *written = done;
  return 0;
}

}  // namespace

PalWriteBackSpan pal_write_back_span(uint64_t pos, uint64_t count) {
  const uint64_t reached = (pos + count) / kWriteBackWindow * kWriteBackWindow;
  if (count == 0 || reached <= pos) return {pos, 0};
  const uint64_t from = pos / kWriteBackWindow * kWriteBackWindow;
  return {from, reached - from};
}

uint64_t pal_cached_write_piece_end(uint64_t pos, uint64_t end) {
  const uint64_t next = (pos / kCachedWritePiece + 1) * kCachedWritePiece;
  return next < end ? next : end;
}

int32_t pal_pwrite_v(uint32_t fd, const PAL_FS_WRITEV_INFO* items, uint32_t count, uint64_t pos,
                     uint64_t* written) {
  return PWriteV(fd, items, count, pos, written, true);
}

int32_t pal_pwrite_v_cached(uint32_t fd, const PAL_FS_WRITEV_INFO* items, uint32_t count,
                            uint64_t pos, uint64_t* written) {
  return PWriteV(fd, items, count, pos, written, false);
}

void pal_start_write_back(uint32_t fd, uint64_t pos, uint64_t count) {
  StartWriteBackAt(fd, pos, count);
}

int32_t pal_pwrite(uint32_t fd, const char* buffer, uint32_t size, uint64_t pos,
                   uint32_t* written) {
  PAL_FS_WRITEV_INFO one{const_cast<char*>(buffer), size};
  uint64_t done = 0;
  int32_t r = pal_pwrite_v(fd, &one, 1, pos, &done);
  if (r == 0 && written != nullptr) *written = static_cast<uint32_t>(done);
  return r;
}

int32_t pal_flush(uint32_t fd, int32_t /*unused*/) {
  uv_fs_t req;
  int r = uv_fs_fdatasync(nullptr, &req, static_cast<uv_file>(fd), nullptr);
  uv_fs_req_cleanup(&req);
  return r;
}

int32_t pal_setfilepos(uint32_t fd, uint64_t pos) {
  if (lseek(static_cast<int>(fd), static_cast<off_t>(pos), SEEK_SET) == static_cast<off_t>(-1)) {
    int err = errno;
    SLOG_ERROR(s_logId,
               "pal_setfilepos seek failed, fd=[%u] filepos=[%llu] errno=[%d] errInfo=[%s]", fd,
               static_cast<unsigned long long>(pos), err, ErrText(err).c_str());
    return 1;
  }
  return 0;
}

int32_t pal_truncate(const char* path, uint64_t length) {
  if (length > static_cast<uint64_t>(INT64_MAX)) return EFBIG;
  return -ufs::truncate(path, static_cast<int64_t>(length));
}

int32_t pal_alloc_file_size(uint32_t fd, uint64_t size) {
  int64_t current = ufs::filesize(static_cast<uv_file>(fd));
  if (current < 0) current = 0;
  if (static_cast<uint64_t>(current) >= size) return 0;
  // Reserve the blocks without touching the length, so a failed reservation
  // leaves the file as it was; the length is set only once space is held.
  if (fallocate(static_cast<int>(fd), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) != 0)
    return -1;
  return ftruncate(static_cast<int>(fd), static_cast<off_t>(size));
}

int32_t pal_alloc_file_size_fast(uint32_t fd, uint64_t size) {
  int64_t current = ufs::filesize(static_cast<uv_file>(fd));
  if (current < 0) current = 0;
  return static_cast<uint64_t>(current) < size ? 1 : 0;
}

int32_t pal_reserve_range(uint32_t fd, uint64_t pos, uint64_t length) {
  if (pos > static_cast<uint64_t>(INT64_MAX) || length > static_cast<uint64_t>(INT64_MAX) - pos)
    return EFBIG;
  int r;
  do {
    r = fallocate(static_cast<int>(fd), 0, static_cast<off_t>(pos), static_cast<off_t>(length));
  } while (r != 0 && errno == EINTR);
  return r == 0 ? 0 : errno;
}

int32_t pal_write_save_to_buffer(uint32_t fd, char* buffer, uint32_t capacity, uint32_t* fill,
                                 const char* source, uint32_t source_length) {
  if (fill == nullptr || *fill > capacity) return EINVAL;
  // Summed in 64 bits: a 32-bit sum could wrap and let the copy run past the
  // end of the buffer.
  if (static_cast<uint64_t>(*fill) + source_length > capacity) {
    int32_t r = write_fully(fd, buffer, *fill);
    if (r != 0) return r;
    *fill = 0;
  }
  if (source_length > capacity) return write_fully(fd, source, source_length);
  if (source_length > 0) memcpy(buffer + *fill, source, source_length);
  *fill += source_length;
  return 0;
}

int32_t pal_copy_file(const char* from, const char* to) {
  uv_fs_t req;
  int in = uv_fs_open(nullptr, &req, from, O_RDONLY, 0, nullptr);
  uv_fs_req_cleanup(&req);
  if (in < 0) return in;

  int r = uv_fs_fstat(nullptr, &req, in, nullptr);
  uv_stat_t src = req.statbuf;
  uv_fs_req_cleanup(&req);
  int out = -1;
  if (r == 0 && S_ISDIR(src.st_mode)) r = UV_EISDIR;
  if (r == 0) {
    // Not truncated at open: the destination may be the source itself.
    out = uv_fs_open(nullptr, &req, to, O_WRONLY | O_CREAT, static_cast<int>(src.st_mode & 0777),
                     nullptr);
    uv_fs_req_cleanup(&req);
    if (out < 0) r = out;
  }
  if (r == 0) {
    r = uv_fs_fstat(nullptr, &req, out, nullptr);
    uv_stat_t dst = req.statbuf;
    uv_fs_req_cleanup(&req);
    if (r == 0 && dst.st_dev == src.st_dev && dst.st_ino == src.st_ino) {
      CloseUvFile(&req, out);
      uv_fs_req_cleanup(&req);
      CloseUvFile(&req, in);
      uv_fs_req_cleanup(&req);
      return 0;
    }
  }
  if (r == 0) {
    r = uv_fs_ftruncate(nullptr, &req, out, 0, nullptr);
    uv_fs_req_cleanup(&req);
  }
  int64_t offset = 0;
  while (r == 0 && static_cast<uint64_t>(offset) < src.st_size) {
    size_t chunk = static_cast<size_t>(src.st_size - offset);
    int n = uv_fs_sendfile(nullptr, &req, out, in, offset, chunk, nullptr);
    uv_fs_req_cleanup(&req);
    if (n < 0) {
      r = n;
    } else if (n == 0) {
      break;  // the source got shorter while copying
    } else {
      offset += n;
    }
  }
  if (out >= 0) {
    int c = CloseUvFile(&req, out);
    uv_fs_req_cleanup(&req);
    if (r == 0) r = c;
    // A half-written copy must not pass for a good one.
    if (r != 0) {
      uv_fs_unlink(nullptr, &req, to, nullptr);
      uv_fs_req_cleanup(&req);
    }
  }
  CloseUvFile(&req, in);
  uv_fs_req_cleanup(&req);
  return r;
}

FILE* pal_fopen(const char* path, const char* mode) {
  if (path == nullptr || mode == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  int flags;
  switch (mode[0]) {
    case 'r':
      flags = 0;
      break;
    case 'w':
      flags = O_CREAT | O_TRUNC;
      break;
    case 'a':
      flags = O_CREAT | O_APPEND;
      break;
    default:
      errno = EINVAL;
      return nullptr;
  }
  bool plus = false;
  for (const char* m = mode + 1; *m != '\0'; ++m) {
    if (*m == '+') plus = true;
    if (*m == 'x') flags |= O_EXCL;
    if (*m == 'e') flags |= O_CLOEXEC;
  }
  flags |= plus ? O_RDWR : (mode[0] == 'r' ? O_RDONLY : O_WRONLY);
  // open() instead of fopen(): fopen would create the file with 0666.
  int fd = open(path, flags, PAL_FS_MODE_DEFAULT);
  if (fd < 0) return nullptr;
  FILE* f = fdopen(fd, mode);
  if (f == nullptr) {
    int err = errno;
    close(fd);
    errno = err;
  }
  return f;
}

int32_t pal_remove_file(const char* path, int32_t line, const char* function) {
  if (path == nullptr || path[0] == '\0') return 0;
  uv_fs_t req;
  int r = uv_fs_unlink(nullptr, &req, path, nullptr);
  uv_fs_req_cleanup(&req);
  SLOG_INFO(s_logId, "DeleteFile[%d]\t[%s]\tby[%s:%d]", r, path,
            function != nullptr ? function : "", line);
  return r;
}

bool pal_file_exist(const char* path) {
  if (path == nullptr) return false;
  uv_fs_t req;
  int r = uv_fs_lstat(nullptr, &req, path, nullptr);
  uv_fs_req_cleanup(&req);
  return r == 0;
}

bool pal_dir_exist(const char* path) {
  if (path == nullptr) return false;
  uv_fs_t req;
  int r = uv_fs_lstat(nullptr, &req, path, nullptr);
  bool dir = r == 0 && S_ISDIR(req.statbuf.st_mode);
  uv_fs_req_cleanup(&req);
  return dir;
}
