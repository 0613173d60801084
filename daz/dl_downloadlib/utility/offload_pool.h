// OffloadPool: plain threads that run the blocking part of an engine
// thread's requests, so that thread goes back to its messages at once.
//
// The owner (an engine thread with its own loop) hands a request message to
// the pool; a free worker runs `work` on it, puts it on the finished list and
// wakes the owner, which runs `answer` on it. So the messages, their senders
// and their cancellation stay those of the owner (only the owner posts
// answers; the workers are no engine threads and post nothing), while the
// blocking calls no longer hold up what is queued behind them. Jobs finish in
// any order; every receiver matches answers by message id.
//
// The owner serves its messages with Serve instead of the standard worker
// loop: it answers the finished jobs after every message and every wake-up,
// and when the owner stops, the jobs handed out before are finished and
// answered before the remaining queue is drained.
#pragma once

#include <uv.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "utility/pal_msg.h"

class OffloadPool {
 public:
  using Step = void (*)(TAG_MSG* msg);

  // `threads` workers named `name` (the system keeps 15 characters); `work`
  // runs on a worker, `answer` on the owner. Of them, `urgentOnly` take up
  // urgent jobs only, so that one never waits for a long job to end.
  OffloadPool(unsigned threads, const char* name, Step work, Step answer, unsigned urgentOnly = 0);
  // Lets the workers finish what is queued and joins them.
  ~OffloadPool();
  OffloadPool(const OffloadPool&) = delete;
  OffloadPool& operator=(const OffloadPool&) = delete;

  size_t workers() const { return m_threads.size(); }

  // On the owner, once its loop runs: the handle that wakes it.
  void SetWake(uv_async_t* wake);
  // On the owner: queues the job for the next free worker. Another thread
  // may queue too while the owner serves (the answer still runs on the
  // owner), so long as it never does once the owner is asked to stop.
  void Push(TAG_MSG* msg);
  // An urgent job: a short one that must not wait behind long ones. It goes
  // ahead of the jobs queued, to any worker that is free, the ones kept for
  // urgent jobs included.
  void PushUrgent(TAG_MSG* msg);
  // On the owner: answers every job finished so far.
  void AnswerFinished();
  // On the owner as it stops: returns once no job is queued or running. No
  // worker signals the wake handle afterwards, so the owner may close it.
  void WaitIdle();

  // The owner's main loop: the standard worker loop with the finished jobs
  // answered after every message and wake-up; on the stop, the jobs handed
  // out are awaited and answered, then the queue is drained as usual.
  void Serve(uint64_t* idle_ns);

 private:
  void Run(bool urgentOnly);

  Step m_work;
  Step m_answer;
  std::mutex m_lock;
  // Ordinary workers wait on m_ready, the ones kept for urgent jobs on
  // m_urgentReady: a wake-up for an ordinary job never goes to a worker that
  // would not take it up.
  std::condition_variable m_ready, m_urgentReady, m_idle;
  std::deque<TAG_MSG*> m_queued;
  std::deque<TAG_MSG*> m_urgent;
  std::vector<TAG_MSG*> m_finished;
  size_t m_busy = 0;  // queued or running
  uv_async_t* m_wakeHandle = nullptr;
  bool m_quit = false;
  std::vector<std::thread> m_threads;
};
