// Writes that bypass the page cache.
//
// A download writes every byte once and does not read it back soon: copying
// it into the page cache first costs the writing thread about as much CPU as
// receiving it did, and the copy reads buffers that have long left the
// processor's caches. A write whose file position, element lengths and
// buffer addresses are all multiples of kDirectWriteAlign goes instead
// through a second descriptor of the same file opened with O_DIRECT (its
// "twin"), and the disk takes the bytes from the buffers themselves.
//
// The twin is opened through /proc/self/fd on the first such write and kept
// per descriptor; before each use the twin is checked to be the same file as
// the descriptor (device and inode), so a descriptor number closed without
// DirectWriteForget and reused for another file never reaches the old file.
// A file system that refuses O_DIRECT (at open or at the first write) is
// remembered and written through the page cache from then on.
//
// Durability is the same as for any write: the bytes are on the device, but
// the file's size and extents are not recorded until the file is synced
// (fdatasync on the descriptor covers the twin's writes, it is one file).
// Reads through the descriptor see the written bytes (the kernel drops the
// cached pages of a range written directly).
//
// Thread-safe; all state is process-wide.
#pragma once

#include <sys/types.h>
#include <sys/uio.h>

#include <cstdint>

constexpr uint64_t kDirectWriteAlign = 4096;

// True when `count` elements at file position `pos` can be written directly.
bool DirectWriteAligned(const struct iovec* iov, int count, uint64_t pos);
// How many of the leading elements can be written directly from `pos`.
int DirectWriteLead(const struct iovec* iov, int count, uint64_t pos);

// Writes the elements at `pos` through fd's twin. Returns 0 with *written
// set (possibly short of the total), kDirectWriteNotTaken when nothing was
// written that way (no twin to be had, or the file system refused direct
// writes: the caller writes through the page cache), or the system error
// number of a failed write (e.g. ENOSPC), which the caller reports like a
// failure of an ordinary write.
constexpr int32_t kDirectWriteNotTaken = -1;
int32_t DirectWrite(int fd, const struct iovec* iov, int count, uint64_t pos, uint64_t* written);

// Closes fd's twin, if any. Called before fd itself is closed.
void DirectWriteForget(int fd);

// How many direct writes succeeded in this process (for tests and benches).
uint64_t DirectWriteCount();
