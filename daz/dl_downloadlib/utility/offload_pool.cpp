#include "utility/offload_pool.h"

#include <string>

#include "utility/thread_manager.h"

OffloadPool::OffloadPool(unsigned threads, const char* name, Step work, Step answer,
                         unsigned urgentOnly)
    : m_work(work), m_answer(answer) {
  const std::string thread_name = name != nullptr ? name : "";
  for (unsigned i = 0; i < threads; ++i) {
    const bool urgent = i < urgentOnly;
    m_threads.emplace_back([this, thread_name, urgent] {
      qj_set_thread_name(thread_name.c_str());
      Run(urgent);
    });
  }
}

OffloadPool::~OffloadPool() {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_quit = true;
  }
  m_ready.notify_all();
  m_urgentReady.notify_all();
  for (std::thread& t : m_threads) t.join();
}

void OffloadPool::SetWake(uv_async_t* wake) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_wakeHandle = wake;
}

void OffloadPool::Push(TAG_MSG* msg) {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_queued.push_back(msg);
    ++m_busy;
  }
  m_ready.notify_one();
}

void OffloadPool::PushUrgent(TAG_MSG* msg) {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_urgent.push_back(msg);
    ++m_busy;
  }
  // Whichever worker is free first: one kept for urgent jobs, or an
  // ordinary one.
  m_urgentReady.notify_one();
  m_ready.notify_one();
}

void OffloadPool::AnswerFinished() {
  std::vector<TAG_MSG*> done;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_finished.empty()) return;
    done.swap(m_finished);
  }
  for (TAG_MSG* msg : done) m_answer(msg);
}

void OffloadPool::WaitIdle() {
  std::unique_lock<std::mutex> lock(m_lock);
  m_idle.wait(lock, [this] { return m_busy == 0; });
  m_wakeHandle = nullptr;
}

void OffloadPool::Serve(uint64_t* idle_ns) {
  uv_loop_t* loop = get_wait_container();
  if (loop != nullptr) {
    while (!qj_need_stop_thread()) {
      wait_for_notice(loop, 1, idle_ns);
      {
        // Only while this loop pops again after each message: an answer
        // posted after it ends must wake the thread.
        const QueuedMessageRun run;
        for (;;) {
          const uint32_t stopping = qj_need_stop_thread() ? 1 : 0;
          TAG_MSG* msg = nullptr;
          pop_message(&msg);
          if (msg == nullptr) break;
          msg->stopping = stopping;
          if (msg->handler != nullptr) msg->handler(msg);
          AnswerFinished();
        }
      }
      AnswerFinished();
    }
  }
  // Jobs handed out before the stop are answered with their results; what
  // arrives from here on is drained as stopping.
  WaitIdle();
  AnswerFinished();
  qj_standard_thread_poll(idle_ns);
}

void OffloadPool::Run(bool urgentOnly) {
  std::unique_lock<std::mutex> lock(m_lock);
  for (;;) {
    (urgentOnly ? m_urgentReady : m_ready).wait(lock, [this, urgentOnly] {
      return m_quit || !m_urgent.empty() || (!urgentOnly && !m_queued.empty());
    });
    std::deque<TAG_MSG*>& from = !m_urgent.empty() ? m_urgent : m_queued;
    if (from.empty() || (urgentOnly && &from == &m_queued)) return;
    TAG_MSG* msg = from.front();
    from.pop_front();
    lock.unlock();
    m_work(msg);
    lock.lock();
    m_finished.push_back(msg);
    --m_busy;
    // Signalled under the lock: WaitIdle, which clears the handle, cannot
    // return between the count reaching 0 and this signal.
    if (m_wakeHandle != nullptr) notice(m_wakeHandle);
    if (m_busy == 0) m_idle.notify_all();
  }
}
