// WriteBackStarter: the threads that start the write-back of written ranges
// (FsFileIo::StartWriteBack) for every eng_fs of the process.
//
// Behind a busy disk one such start waits for room in the device's queue,
// or for the block allocation it takes, 50-250 ms at a time, and nothing can
// cut that wait short. So the starter's threads belong to the process, not to
// an engine: an engine's shut-down drops its jobs (Drop) and returns without
// waiting for a start still in the system; that one ends on its own, and the
// threads end with the process. Nothing depends on a start: the system
// writes the pages back in any case, and durability comes from the syncs.
//
// A job starts its range in pieces of at most kPiece bytes, in order, and
// looks before each whether it was dropped. A thread left without jobs for
// kIdle ends, and the next job starts a new one: a process that downloads
// nothing holds none.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

class FsFileIo;

class WriteBackStarter {
 public:
  static constexpr uint64_t kPiece = 2 * 1024 * 1024;
  static constexpr unsigned kThreads = 2;
  static constexpr std::chrono::milliseconds kIdle{2000};

  // The process's starter (never destroyed: its threads may still run while
  // the process ends).
  static WriteBackStarter& Shared();

  // Queues the start of `length` bytes at `pos` of `fd`, a descriptor the
  // job owns and closes, through `io` (which must outlive the job: the real
  // calls always do). `owner` names the jobs Drop takes back. False when no
  // thread could be had: fd is left to the caller.
  bool Start(const void* owner, FsFileIo* io, int fd, uint64_t pos, uint64_t length);
  // Takes back `owner`'s jobs: the queued ones are not started and a running
  // one starts no further piece (their descriptors are closed). Returns at
  // once, without waiting for a start still in the system.
  void Drop(const void* owner);
  // Returns once no job is queued or running (tests whose io ends with them).
  void WaitIdle();
  // The threads running now.
  unsigned threads();

 private:
  struct Job {
    const void* owner;
    FsFileIo* io;
    int fd;
    uint64_t pos, end;
    bool dropped;
  };

  WriteBackStarter() = default;
  void Run();

  std::mutex m_lock;
  std::condition_variable m_ready, m_idle;
  std::deque<Job*> m_queued;
  std::deque<Job*> m_running;
  unsigned m_threads = 0;
};
