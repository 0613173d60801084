#include "task/daz_store_writer.h"

#include <pthread.h>

namespace {
// The writer whose job this thread runs now (a waiting caller's), or null.
thread_local const dazStoreWriter* t_runningFor = nullptr;
}  // namespace

dazStoreWriter::dazStoreWriter() : m_thread([this] { run(); }) {}

dazStoreWriter::~dazStoreWriter() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopping = true;
  }
  m_wake.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

bool dazStoreWriter::onWriterThread() const {
  return t_runningFor == this || std::this_thread::get_id() == m_thread.get_id();
}

uint64_t dazStoreWriter::post(Job job) {
  return postChecked([job = std::move(job)] {
    job();
    return 0;
  });
}

uint64_t dazStoreWriter::postChecked(CheckedJob job) {
  uint64_t ticket;
  bool wake;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_jobs.push_back(std::move(job));
    ticket = ++m_queued;
    wake = threadMayRun();
  }
  if (wake) m_wake.notify_one();
  return ticket;
}

uint64_t dazStoreWriter::lastTicket() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_queued;
}

uint64_t dazStoreWriter::finished() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_finished;
}

void dazStoreWriter::hold() {
  std::lock_guard<std::mutex> lock(m_mutex);
  ++m_holds;
}

void dazStoreWriter::release() {
  bool wake;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_holds > 0) --m_holds;
    wake = threadMayRun();
  }
  if (wake) m_wake.notify_one();
}

bool dazStoreWriter::threadMayRun() const {
  if (m_running) return false;
  if (m_stopping) return true;
  // A hold leaves the last job queued to its caller; more than one (a list
  // committed in parts) the thread starts on while the rest are made, and
  // any for a waiter that does not run jobs itself.
  return m_jobs.size() > (m_holds == 0 || m_outsideWaiters > 0 ? 0u : 1u);
}

void dazStoreWriter::runFirst(std::unique_lock<std::mutex>& lock) {
  CheckedJob job = std::move(m_jobs.front());
  m_jobs.pop_front();
  m_running = true;
  lock.unlock();
  const dazStoreWriter* outer = t_runningFor;
  t_runningFor = this;
  const int32_t rc = job();
  job = nullptr;
  t_runningFor = outer;
  lock.lock();
  m_running = false;
  ++m_finished;
  if (rc != 0) m_failures.emplace(m_finished, rc);
  while (!m_failures.empty() && m_failures.begin()->first + kKeptResults < m_finished)
    m_failures.erase(m_failures.begin());
  m_done.notify_all();
}

void dazStoreWriter::waitRunning(std::unique_lock<std::mutex>& lock, uint64_t ticket,
                                 bool runHere) {
  if (!runHere) ++m_outsideWaiters;
  while (m_finished < ticket) {
    if (runHere && !m_running && !m_jobs.empty()) {
      runFirst(lock);
      continue;
    }
    if (threadMayRun()) m_wake.notify_one();
    m_done.wait(lock);
  }
  if (!runHere) --m_outsideWaiters;
  // What is left behind the ticket goes to the writer's thread (unless
  // another caller's hold keeps it for that caller).
  if (threadMayRun()) m_wake.notify_one();
}

void dazStoreWriter::waitFor(uint64_t ticket) {
  if (onWriterThread()) return;
  std::unique_lock<std::mutex> lock(m_mutex);
  waitRunning(lock, ticket, false);
}

void dazStoreWriter::drain() { waitFor(lastTicket()); }

int32_t dazStoreWriter::waitForResult(uint64_t from, uint64_t to, bool holding) {
  if (onWriterThread()) return 0;
  std::unique_lock<std::mutex> lock(m_mutex);
  waitRunning(lock, to, holding);
  auto it = m_failures.upper_bound(from);
  return it != m_failures.end() && it->first <= to ? it->second : 0;
}

void dazStoreWriter::run() {
  pthread_setname_np(pthread_self(), "daz_store");
  std::unique_lock<std::mutex> lock(m_mutex);
  while (true) {
    m_wake.wait(lock, [&] { return threadMayRun(); });
    if (m_jobs.empty()) return;  // stopping, and everything ran
    runFirst(lock);
  }
}
