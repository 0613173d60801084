#include "task/daz_store_writer.h"

#include <pthread.h>

dazStoreWriter::dazStoreWriter() : m_thread([this] { run(); }) {}

dazStoreWriter::~dazStoreWriter() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopping = true;
  }
  m_wake.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

uint64_t dazStoreWriter::post(Job job) {
  return postChecked([job = std::move(job)] {
    job();
    return 0;
  });
}

uint64_t dazStoreWriter::postChecked(CheckedJob job) {
  uint64_t ticket;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_jobs.push_back(std::move(job));
    ticket = ++m_queued;
  }
  m_wake.notify_one();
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

void dazStoreWriter::waitFor(uint64_t ticket) {
  if (onWriterThread()) return;
  std::unique_lock<std::mutex> lock(m_mutex);
  m_done.wait(lock, [&] { return m_finished >= ticket; });
}

void dazStoreWriter::drain() { waitFor(lastTicket()); }

int32_t dazStoreWriter::waitForResult(uint64_t from, uint64_t to) {
  if (onWriterThread()) return 0;
  std::unique_lock<std::mutex> lock(m_mutex);
  m_done.wait(lock, [&] { return m_finished >= to; });
  auto it = m_failures.upper_bound(from);
  return it != m_failures.end() && it->first <= to ? it->second : 0;
}

void dazStoreWriter::run() {
  pthread_setname_np(pthread_self(), "daz_store");
  std::unique_lock<std::mutex> lock(m_mutex);
  while (true) {
    m_wake.wait(lock, [&] { return m_stopping || !m_jobs.empty(); });
    if (m_jobs.empty()) return;  // stopping, and everything ran
    CheckedJob job = std::move(m_jobs.front());
    m_jobs.pop_front();
    lock.unlock();
    const int32_t rc = job();
    job = nullptr;
    lock.lock();
    ++m_finished;
    if (rc != 0) m_failures.emplace(m_finished, rc);
    while (!m_failures.empty() && m_failures.begin()->first + kKeptResults < m_finished)
      m_failures.erase(m_failures.begin());
    m_done.notify_all();
  }
}
