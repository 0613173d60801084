// dazStoreWriter: the thread that runs the task store's writes, one at a
// time in the order they were queued. The daz thread queues a write and goes
// on: it never waits for the disk syncs of a commit. Whoever must know that
// a write is on disk (a delete that answers only once it is committed, a
// shut-down) waits for the write's ticket instead.
//
// A caller that holds the writer runs the queued jobs itself while it waits
// for its ticket and no job runs elsewhere, one at a time and in order (it
// would only sleep meanwhile, and the hand-over to the writer's thread and
// back cost more than a commit). It takes the hold before it queues: a job
// queued meanwhile does not wake the writer's thread (more than one queued
// do, so that a large list committed in parts is written while it is made,
// and so does any other waiter), which takes what is left once the last
// hold is released. Only one job ever runs at a time, on whichever thread.
//
// Jobs may not wait for the thread that queued them; they hand their
// results back by posting (see dazSqlite::startWriter).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

class dazStoreWriter {
 public:
  using Job = std::function<void()>;
  // A job whose result (0 or a store code) a waiting caller may ask for.
  using CheckedJob = std::function<int32_t()>;

  dazStoreWriter();
  // Runs what is queued, then ends the thread.
  ~dazStoreWriter();
  dazStoreWriter(const dazStoreWriter&) = delete;
  dazStoreWriter& operator=(const dazStoreWriter&) = delete;

  // Queues `job` behind every job queued before; its ticket (1, 2, ...).
  uint64_t post(Job job);
  uint64_t postChecked(CheckedJob job);
  // The ticket of the last job queued (0 before any).
  uint64_t lastTicket() const;
  // Returns once the job of `ticket` and every job before it has run. Not
  // from a job (it would wait for itself).
  void waitFor(uint64_t ticket);
  // Waits for `to` like waitFor, then answers the result of the first
  // checked job after ticket `from` up to `to` that failed, or 0. Results
  // are kept while fewer than kKeptResults jobs ran after them. A caller
  // `holding` the writer runs the jobs itself.
  int32_t waitForResult(uint64_t from, uint64_t to, bool holding = false);
  static constexpr uint64_t kKeptResults = 1u << 16;
  // Returns once every job queued so far has run; on the writer's own
  // thread it returns at once.
  void drain();
  // Keeps the jobs queued from now on from waking the writer's thread, for
  // a caller that will wait for them (and so run them); release() once per
  // hold, after the wait.
  void hold();
  void release();
  // On the writer's thread, or inside a job run by a waiting caller.
  bool onWriterThread() const;
  // Jobs run so far.
  uint64_t finished() const;

 private:
  void run();
  // Under `lock`, with no job running and one queued: runs the first.
  void runFirst(std::unique_lock<std::mutex>& lock);
  // Under `lock`: waits until `ticket` ran; with `runHere`, running queued
  // jobs itself whenever none runs.
  void waitRunning(std::unique_lock<std::mutex>& lock, uint64_t ticket, bool runHere);
  // Under the lock: whether the writer's thread should take a job now.
  bool threadMayRun() const;

  mutable std::mutex m_mutex;
  std::condition_variable m_wake;  // a job queued, or the end
  std::condition_variable m_done;  // a job ran
  std::deque<CheckedJob> m_jobs;
  std::map<uint64_t, int32_t> m_failures;  // ticket -> result of failed jobs
  uint64_t m_queued = 0;
  uint64_t m_finished = 0;
  bool m_stopping = false;
  bool m_running = false;  // a job runs, on whichever thread
  int m_holds = 0;
  int m_outsideWaiters = 0;  // waiters that do not run jobs themselves
  std::thread m_thread;
};
