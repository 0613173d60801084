/*
 * Start puts a range on a shared queue and tops the pool up to kThreads detached workers. Run
 * takes jobs in order and issues their pieces with m_lock released, so Start and Drop never wait
 * for a slow start. Drop only marks jobs; the worker that holds one sees the mark before its next
 * piece, closes the descriptor and frees the job. m_lock guards both queues, the thread count and
 * the jobs' changing fields.
 */
#include "file_system/write_back_starter.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>
#include <thread>

#include "file_system/file_system_io.h"

WriteBackStarter& WriteBackStarter::Shared() {
  static WriteBackStarter* starter = new WriteBackStarter;
  return *starter;
}

bool WriteBackStarter::Start(const void* owner, FsFileIo* io, int fd, uint64_t pos,
                             uint64_t length) {
  std::lock_guard<std::mutex> lock(m_lock);
  while (m_threads < kThreads) {
    try {
      std::thread([this] { Run(); }).detach();
    } catch (const std::system_error&) {
      break;
    }
    // The new thread must take m_lock before it can lower m_threads, so the count is raised first.
    ++m_threads;
  }
  if (m_threads == 0) return false;
  m_queued.push_back(new Job{owner, io, fd, pos, pos + length, false});
  m_ready.notify_one();
  return true;
}

void WriteBackStarter::Drop(const void* owner) {
  std::lock_guard<std::mutex> lock(m_lock);
  // The workers close the descriptors: a last close of a deleted file
  // frees its blocks, which can wait for the disk too.
  for (Job* job : m_queued)
    if (job->owner == owner) job->dropped = true;
  for (Job* job : m_running)
    if (job->owner == owner) job->dropped = true;
}

void WriteBackStarter::WaitIdle() {
  std::unique_lock<std::mutex> lock(m_lock);
  m_idle.wait(lock, [this] { return m_queued.empty() && m_running.empty(); });
}

unsigned WriteBackStarter::threads() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_threads;
}

void WriteBackStarter::Run() {
  pthread_setname_np(pthread_self(), "eng_wback");
  std::unique_lock<std::mutex> lock(m_lock);
  while (true) {
    // The predicate is checked once more at the timeout, under the lock, so a job queued at the
    // last moment is taken and not left without a thread.
    if (!m_ready.wait_for(lock, kIdle, [this] { return !m_queued.empty(); })) {
      --m_threads;
      return;
    }
    Job* job = m_queued.front();
    m_queued.pop_front();
    m_running.push_back(job);
    while (!job->dropped && job->pos < job->end) {
      const uint64_t at = job->pos, piece = std::min(job->end - at, kPiece);
      lock.unlock();
      job->io->StartWriteBack(static_cast<uint32_t>(job->fd), at, piece);
      lock.lock();
      job->pos = at + piece;
    }
    lock.unlock();
    ::close(job->fd);
    lock.lock();
    // Removed only after the close, so WaitIdle returns with the descriptors closed.
    m_running.erase(std::find(m_running.begin(), m_running.end(), job));
    delete job;
    if (m_queued.empty() && m_running.empty()) m_idle.notify_all();
  }
}
