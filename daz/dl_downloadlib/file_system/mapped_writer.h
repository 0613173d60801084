// MappedWriter: writes a large vector into a file through a shared mapping,
// with several threads copying at once.
//
// A buffered write holds the file's lock while it copies into the page
// cache, so one file takes one writer at a time however many threads write
// to it. Stores into a shared mapping take no such lock: faults on
// different pages run in parallel. Write therefore
//   1. reserves the blocks of the range (a full device fails here, never
//      under the mapping) and so grows the file to the range's end when it
//      is shorter, as a write would;
//   2. maps the pages the range touches, a window of at most 8 MiB at a
//      time (mapped pages count towards the process's resident size);
//   3. cuts the window into slices that its copier threads and the calling
//      thread take in turn, each stored with GuardedCopy;
//   4. unmaps the window: the pages stay in the page cache, dirty, as after
//      a write; a sync of the file writes them like any others.
// Bytes of the touched pages outside the range are left as they are.
//
// It returns 0 once every byte is stored, else the error number of the step
// that failed (EFAULT when a copy met a bus error, the file having been cut
// short meanwhile). After a failure an unknown part of the range may be
// stored: the caller writes the whole range again the plain way, which also
// reports the failure as a plain write would.
//
// The copiers start on the first Write; Write is called on one thread at a
// time (eng_fs). Buffers are only read.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "utility/pal_fs.h"

class FsFileIo;

class MappedWriter {
 public:
  // `copiers` threads beside the caller (0: the caller copies alone).
  explicit MappedWriter(unsigned copiers);
  // Joins the copiers (no Write may be running).
  ~MappedWriter();
  MappedWriter(const MappedWriter&) = delete;
  MappedWriter& operator=(const MappedWriter&) = delete;

  // Writes items[0..count), `total` bytes in all, at `pos` of fd.
  int32_t Write(FsFileIo* io, uint32_t fd, const PAL_FS_WRITEV_INFO* items, uint32_t count,
                uint64_t pos, uint64_t total);

  unsigned copiers() const { return m_copiers; }

  // Whether the file system of fd refused a reservation as something it
  // cannot do (its writes then go the plain way without asking again);
  // Forget(fd) when fd is closed, as its number may name another file next.
  bool Refuses(uint32_t fd) const { return m_refusing.count(fd) != 0; }
  void Forget(uint32_t fd) { m_refusing.erase(fd); }

 private:
  struct Slice {
    uint64_t from = 0;  // byte offsets within the vector
    uint64_t to = 0;
  };
  void Start();
  // Maps the pages of the vector's bytes [from, to) and has them copied.
  int32_t WriteWindow(uint32_t fd, const PAL_FS_WRITEV_INFO* items, uint32_t count, uint64_t pos,
                      uint64_t from, uint64_t to);
  void Run();
  // Copies the vector's bytes [s.from, s.to) to dst + s.from.
  bool CopySlice(const Slice& s);
  // Takes slices until none is left; false when one of them failed.
  bool TakeSlices(std::unique_lock<std::mutex>& lock);

  const unsigned m_copiers;
  std::vector<std::thread> m_threads;
  std::mutex m_lock;
  std::condition_variable m_work, m_done;
  // The write in progress.
  char* m_dst = nullptr;
  const PAL_FS_WRITEV_INFO* m_items = nullptr;
  uint32_t m_count = 0;
  std::vector<Slice> m_slices;
  size_t m_next = 0;     // the next slice nobody took
  size_t m_running = 0;  // slices taken and not finished
  bool m_failed = false;
  bool m_quit = false;
  std::set<uint32_t> m_refusing;  // only touched by the calling thread
};
