// Synchronous file primitives of the engine.
//
// Thin blocking calls over libuv's file functions in synchronous mode (no
// loop, the result taken from the request at once), over stdio and over a few
// POSIX calls. They keep no state and may be called from any thread; calls on
// one descriptor share its file position.
//
// Descriptors are the system's own, handed out as unsigned 32-bit values; the
// caller owns and closes them. Unless a call says otherwise it returns 0 on
// success and the positive system error number on failure.
//
// Files are created with mode 0644 by default (0600 on request for
// configuration and state files), always filtered by the process umask; the
// permission bits of an existing file are never changed.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <cstdint>
#include <cstdio>

#include "utility/pal_path.h"

// Open flags: each is the platform's own flag of the same meaning, so the
// flag word goes to the system unchanged.
constexpr int32_t O_FS_RDONLY = O_RDONLY;
constexpr int32_t O_FS_WRONLY = O_WRONLY;
constexpr int32_t O_FS_RDWR = O_RDWR;
constexpr int32_t O_FS_CREATE = O_CREAT;
constexpr int32_t O_FS_TRUNC = O_TRUNC;

// Permission bits for files the engine creates (before the umask).
constexpr int32_t PAL_FS_MODE_DEFAULT = 0644;  // task data and other files
constexpr int32_t PAL_FS_MODE_PRIVATE = 0600;  // configuration and state

// Longest path (with its terminator) the engine hands to the system.
constexpr int32_t PAL_FS_MAX_PATH = 4096;

// Most elements one pal_write_v call takes.
constexpr uint32_t PAL_FS_WRITEV_MAX = 128;

// One element of a gather write.
struct PAL_FS_WRITEV_INFO {
  char* buffer;
  uint32_t length;
};

// Opens `path` with `flags` (O_FS_*); a created file gets `mode` & ~umask.
// Stores the descriptor in `fd`. A null or empty path or one of 4096 bytes or
// more is refused with 111041 before the system is asked.
int32_t pal_open_ex(const char* path, int32_t flags, uint32_t& fd,
                    int32_t mode = PAL_FS_MODE_DEFAULT);

// Closes fd, and first its direct-write twin if it has one.
int32_t pal_close_ex(uint32_t fd);

// Descriptors are the system's own, so there is nothing to check.
void pal_check_file_id_all_closed();

// One read of up to `size` bytes at the current position (retried while
// interrupted). *read_size = bytes read, 0 at end of file. A negative size is
// refused with EINVAL.
int32_t pal_read(uint32_t fd, char* buffer, int32_t size, uint32_t* read_size);

// Writes `size` bytes at the current position (retried while interrupted);
// *written may be short of `size`. Then asks the system to flush the windows
// of the file the write completed (pal_write_back_span): their write-back
// starts, nobody waits for it, and its result is not looked at. Durability
// is not promised here: whoever records bytes as written (a task config)
// first has the file's data synced with pal_flush or the file-system
// worker's sync request.
int32_t pal_write(uint32_t fd, const char* buffer, uint32_t size, uint32_t* written);

// Gather write of `count` elements at the current position. A short write
// is continued from the first incomplete element, at most six system calls in
// all; *written receives the total, which may still be short. On a write
// failure *written is left untouched. More than PAL_FS_WRITEV_MAX elements
// are refused with EINVAL. Like pal_write, it then asks the system to flush
// the windows the write completed, without waiting.
int32_t pal_write_v(uint32_t fd, const PAL_FS_WRITEV_INFO* items, uint32_t count,
                    uint64_t* written);

// Gather write of `count` elements at file position `pos` (the descriptor's
// own position is neither used nor moved), through the page cache with
// write-back started for the windows it completes, as pal_write_v. It is
// made in calls that end where pal_cached_write_piece_end says; a call that
// writes less than it asked is continued, at most six such calls; *written
// receives the total, which may still be short. On failure *written is left
// untouched (what the calls before wrote stays written). More than
// PAL_FS_WRITEV_MAX elements are refused with EINVAL.
int32_t pal_pwrite_v(uint32_t fd, const PAL_FS_WRITEV_INFO* items, uint32_t count, uint64_t pos,
                     uint64_t* written);
// The same for one buffer.
int32_t pal_pwrite(uint32_t fd, const char* buffer, uint32_t size, uint64_t pos, uint32_t* written);
// Where the call of a positional write that goes on at `pos` and stops at
// `end` ends: at the next multiple of 128 KiB in the file after `pos`, or at
// `end` before it (the page cache allocates cheaper pages for such calls
// than for one long call).
uint64_t pal_cached_write_piece_end(uint64_t pos, uint64_t end);
// The range whose write-back a write of `count` bytes at `pos` starts: the
// whole windows of 1 MiB of the file that the write completes, from the
// start of the window holding `pos` (the earlier pieces of that window go
// with it); length 0 when the write ends inside the window it began in.
struct PalWriteBackSpan {
  uint64_t from;
  uint64_t length;
};
PalWriteBackSpan pal_write_back_span(uint64_t pos, uint64_t count);
// As pal_pwrite_v without starting the write-back, for a writer that has it
// started elsewhere (pal_start_write_back): on a busy device starting it
// waits for room in the device's queue, which a writer serving other
// requests must not.
int32_t pal_pwrite_v_cached(uint32_t fd, const PAL_FS_WRITEV_INFO* items, uint32_t count,
                            uint64_t pos, uint64_t* written);
// Starts write-back of `count` bytes at `pos` (nobody waits for the data to
// reach the disk; the call itself may wait for room in the device's queue).
// Descriptors that are no regular file refuse it, which is fine.
void pal_start_write_back(uint32_t fd, uint64_t pos, uint64_t count);

// Flushes the file's data to disk. Returns the libuv result (0 or negative).
int32_t pal_flush(uint32_t fd, int32_t unused);

// Moves the position to `pos` from the start. Returns 0, or 1 on failure.
int32_t pal_setfilepos(uint32_t fd, uint64_t pos);

// Sets the length of the file at `path`. 27 (EFBIG) when `length` does not
// fit a signed 64-bit value.
int32_t pal_truncate(const char* path, uint64_t length);

// Reserves disk space for `size` bytes in one all-or-nothing request and then
// sets the length to `size`. Returns 0 when the file is already that long;
// -1 (errno set) when the space could not be reserved, the length unchanged;
// else the result of setting the length (0 or -1).
int32_t pal_alloc_file_size(uint32_t fd, uint64_t size);

// Reserves nothing: 1 when the file is shorter than `size`, else 0.
int32_t pal_alloc_file_size_fast(uint32_t fd, uint64_t size);

// Reserves the blocks of `length` bytes at `pos` (those already held keep
// their bytes); the file grows to pos + length when it is shorter. 0, or the
// system error number (ENOSPC for a full device, EOPNOTSUPP where the file
// system cannot reserve), the file unchanged.
int32_t pal_reserve_range(uint32_t fd, uint64_t pos, uint64_t length);

// Write-behind buffering into the caller's `buffer` of `capacity` bytes, of
// which *fill are in use. Buffered bytes are written out when the new source
// would not fit; a source larger than the whole buffer is written directly.
// Every write is completed or fails: on failure the error is returned and
// *fill still counts the bytes not yet written.
int32_t pal_write_save_to_buffer(uint32_t fd, char* buffer, uint32_t capacity, uint32_t* fill,
                                 const char* source, uint32_t source_length);

// Copies `from` to `to`, replacing an existing destination. A new destination
// gets the source's permission bits filtered by the umask. Returns 0 or a
// negative libuv code; copying a file onto itself does nothing.
int32_t pal_copy_file(const char* from, const char* to);

// The stdio open call, except that a file it creates gets mode 0644 & ~umask.
FILE* pal_fopen(const char* path, const char* mode);

// Unlinks `path` and logs the result with the caller's function and line.
// Returns 0 or a negative libuv code; a null or empty path removes nothing.
int32_t pal_remove_file(const char* path, int32_t line, const char* function);

// True when the path's own status (a final symbolic link not followed) can be
// read, whatever kind of node it is.
bool pal_file_exist(const char* path);

// True when the path's own status names a directory (a symbolic link to a
// directory is not one here).
bool pal_dir_exist(const char* path);

// Owns one stdio stream (possibly null), opened with pal_fopen and closed on
// destruction.
class SDAutoFile {
 public:
  SDAutoFile(const char* path, const char* mode) : m_file(pal_fopen(path, mode)) {}
  ~SDAutoFile() {
    if (m_file != nullptr) fclose(m_file);
  }
  SDAutoFile(const SDAutoFile&) = delete;
  SDAutoFile& operator=(const SDAutoFile&) = delete;

  operator FILE*() const { return m_file; }
  FILE* get() const { return m_file; }

 private:
  FILE* m_file;
};
