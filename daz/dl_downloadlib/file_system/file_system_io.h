// FsFileIo: the file calls the file-system worker makes.
//
// Every method forwards to the engine's file primitive of the same meaning
// (utility/pal_fs.h) and has its contract. The worker reaches the disk only
// through one FsFileIo, so a test can derive from it, override a call to
// fail, short-write or block, and forward to the base class for the real
// work.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "utility/pal_fs.h"

class FsFileIo {
 public:
  virtual ~FsFileIo() = default;

  virtual int32_t Open(const char* path, int32_t flags, uint32_t& fd) {
    return pal_open_ex(path, flags, fd);
  }
  virtual int32_t Close(uint32_t fd) { return pal_close_ex(fd); }
  virtual int32_t Read(uint32_t fd, char* buffer, int32_t size, uint32_t* read_size) {
    return pal_read(fd, buffer, size, read_size);
  }
  // Writes at `pos` (the descriptor's position is not used) into the page
  // cache; the worker starts the write-back with StartWriteBack.
  virtual int32_t Write(uint32_t fd, const char* buffer, uint32_t size, uint64_t pos,
                        uint32_t* written) {
    PAL_FS_WRITEV_INFO one{const_cast<char*>(buffer), size};
    uint64_t done = 0;
    int32_t r = pal_pwrite_v_cached(fd, &one, 1, pos, &done);
    if (r == 0 && written != nullptr) *written = static_cast<uint32_t>(done);
    return r;
  }
  virtual int32_t WriteV(uint32_t fd, const PAL_FS_WRITEV_INFO* items, uint32_t count, uint64_t pos,
                         uint64_t* written) {
    return pal_pwrite_v_cached(fd, items, count, pos, written);
  }
  // Reserves the blocks of a range before it is filled through a mapping:
  // 0, or the system error number.
  virtual int32_t Reserve(uint32_t fd, uint64_t pos, uint64_t length) {
    return pal_reserve_range(fd, pos, length);
  }
  virtual void StartWriteBack(uint32_t fd, uint64_t pos, uint64_t count) {
    pal_start_write_back(fd, pos, count);
  }
  // 0, or the system error number of a failed fdatasync.
  virtual int32_t Sync(uint32_t fd) { return -pal_flush(fd, 0); }
  virtual int32_t SetFilePos(uint32_t fd, uint64_t pos) { return pal_setfilepos(fd, pos); }
  virtual int32_t Truncate(const char* path, uint64_t length) { return pal_truncate(path, length); }
  virtual int32_t RemoveFile(const char* path, int32_t line, const char* function) {
    return pal_remove_file(path, line, function);
  }

  // The real calls, shared by every worker that was given no other.
  static FsFileIo* Default() {
    static FsFileIo real;
    return &real;
  }
};
