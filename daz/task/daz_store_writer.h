// dazStoreWriter: the thread that runs the task store's writes, one at a
// time in the order they were queued. The daz thread queues a write and goes
// on: it never waits for the disk syncs of a commit. Whoever must know that
// a write is on disk (a delete that answers only once it is committed, a
// shut-down) waits for the write's ticket instead.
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
  // are kept while fewer than kKeptResults jobs ran after them.
  int32_t waitForResult(uint64_t from, uint64_t to);
  static constexpr uint64_t kKeptResults = 1u << 16;
  // Returns once every job queued so far has run; on the writer's own
  // thread it returns at once.
  void drain();
  bool onWriterThread() const { return std::this_thread::get_id() == m_thread.get_id(); }
  // Jobs run so far.
  uint64_t finished() const;

 private:
  void run();

  mutable std::mutex m_mutex;
  std::condition_variable m_wake;  // a job queued, or the end
  std::condition_variable m_done;  // a job ran
  std::deque<CheckedJob> m_jobs;
  std::map<uint64_t, int32_t> m_failures;  // ticket -> result of failed jobs
  uint64_t m_queued = 0;
  uint64_t m_finished = 0;
  bool m_stopping = false;
  std::thread m_thread;
};
