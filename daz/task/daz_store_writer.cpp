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

void dazStoreWriter::run() {
  pthread_setname_np(pthread_self(), "daz_store");
  std::unique_lock<std::mutex> lock(m_mutex);
  while (true) {
    m_wake.wait(lock, [&] { return m_stopping || !m_jobs.empty(); });
    if (m_jobs.empty()) return;  // stopping, and everything ran
    Job job = std::move(m_jobs.front());
    m_jobs.pop_front();
    lock.unlock();
    job();
    job = nullptr;
    lock.lock();
    ++m_finished;
    m_done.notify_all();
  }
}
