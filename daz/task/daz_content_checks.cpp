/*
 * Runs submitted jobs on a few threads that start on demand and wait on a condition variable
 * between jobs. One mutex guards the queue, the counts and the stop flag, and is released while a
 * job runs. cancelAll empties the queue, joins the threads and only then resets the flags, after
 * which submit accepts jobs again.
 */
#include "task/daz_content_checks.h"

#include <pthread.h>

dazContentChecks::dazContentChecks(size_t workers) : m_maxWorkers(workers == 0 ? 1 : workers) {}

dazContentChecks::~dazContentChecks() { cancelAll(); }

bool dazContentChecks::submit(Job job) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_stopping) return false;
  m_queue.push_back(std::move(job));
  if (m_idle > 0) {
    m_wake.notify_one();
  } else if (m_workers.size() < m_maxWorkers) {
    m_workers.emplace_back([this] { work(); });
  }
  return true;
}

void dazContentChecks::work() {
  pthread_setname_np(pthread_self(), "daz_check");
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    while (m_queue.empty() && !m_stopping) {
      ++m_idle;
      m_wake.wait(lock);
      --m_idle;
    }
    if (m_stopping) return;
    Job job = std::move(m_queue.front());
    m_queue.pop_front();
    ++m_running;
    ++m_started;
    lock.unlock();
    job(m_cancelled);
    job = nullptr;  // what the check holds goes before the pool may end
    lock.lock();
    --m_running;
  }
}

void dazContentChecks::cancelAll() {
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopping = true;
    m_cancelled.store(true);
    m_dropped += m_queue.size();
    m_queue.clear();
    workers.swap(m_workers);
    m_wake.notify_all();
  }
  // Joined without the lock, because a worker needs the mutex to finish its job's bookkeeping and
  // see m_stopping.
  for (std::thread& worker : workers) worker.join();
  std::lock_guard<std::mutex> lock(m_mutex);
  m_stopping = false;
  m_cancelled.store(false);
}

size_t dazContentChecks::pending() const {
  // Under the lock a job moving from the queue to a worker is counted exactly once.
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_queue.size() + m_running;
}

dazContentChecks& daz_contentChecks() {
  static dazContentChecks* checks = new dazContentChecks();  // outlives every exit handler
  return *checks;
}
