/*
 * Sends byte ranges of files to sockets on worker threads and reports each outcome on the libuv
 * loop. Post queues a job; a worker moves it to the running list, runs it without the lock and
 * puts it on the done list, and the async handle wakes the loop, where Deliver empties that list.
 * One mutex guards the lists and the stop flag. Start has to come before Post, because a finishing
 * worker signals through the handle that Start creates.
 */
#include "vod_play/vod_file_sender.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "vod_play/vod_client_session.h"

namespace {

// sendfile(2) has no MSG_NOSIGNAL: a player that closed its connection
// would raise SIGPIPE on the worker, and its default action ends the host
// process, which the engine does not own. The workers block it, so the call
// fails with EPIPE instead, and take the signal that stays pending for the
// thread off again.
sigset_t PipeSignal() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  return set;
}

// The zero timeout turns sigtimedwait into a poll: it takes a pending SIGPIPE, then fails at once
// when none is left, which ends the loop. The calling thread must have the signal blocked, as Work
// arranges.
void DropPendingPipeSignal() {
  const sigset_t set = PipeSignal();
  const timespec none{0, 0};
  while (sigtimedwait(&set, nullptr, &none) == SIGPIPE) {
  }
}

}  // namespace

VodFd::~VodFd() {
  if (m_fd >= 0) ::close(m_fd);
}

bool VodFileSender::Start(uv_loop_t* loop) {
  if (m_async != nullptr) return true;
  auto* async = new uv_async_t;
  if (uv_async_init(loop, async, &OnAsync) != 0) {
    delete async;
    return false;
  }
  async->data = this;
  m_async = async;
  m_stopping = false;
  return true;
}

void VodFileSender::Stop() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopping = true;
    // A worker sees the flag only between calls, so the joins below wait until its current
    // sendfile or poll returns.
    for (auto& job : m_running) job->cancel = true;
    m_queue.clear();
  }
  m_wake.notify_all();
  // Joined without the mutex: a worker needs it to take its job off m_running before it can
  // return.
  for (std::thread& t : m_workers) t.join();
  m_workers.clear();
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_running.clear();
    m_done.clear();
  }
  if (m_async != nullptr) {
    m_async->data = nullptr;
    // libuv uses the handle until the close callback, so it is freed there and the loop has to
    // turn once more after Stop.
    uv_close(reinterpret_cast<uv_handle_t*>(m_async),
             [](uv_handle_t* h) { delete reinterpret_cast<uv_async_t*>(h); });
    m_async = nullptr;
  }
}

void VodFileSender::Post(const std::shared_ptr<VodSendJob>& job) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queue.push_back(job);
    // With two workers and one job running, a new job makes 1 + 1 > 2 false and the idle worker
    // takes it; with both busy, 2 + 1 > 2 starts a third.
    if (m_workers.size() < static_cast<size_t>(kWorkers) &&
        m_running.size() + m_queue.size() > m_workers.size()) {
      m_workers.emplace_back(&VodFileSender::Work, this);
    }
  }
  m_wake.notify_one();
}

void VodFileSender::Work() {
  const sigset_t pipe = PipeSignal();
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  for (;;) {
    std::shared_ptr<VodSendJob> job;
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
      if (m_stopping) return;
      job = std::move(m_queue.front());
      m_queue.pop_front();
      m_running.push_back(job);
    }
    Run(*job);
    m_sentBytes += job->sent;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_running.erase(std::find(m_running.begin(), m_running.end(), job));
      if (m_stopping) return;
      m_done.push_back(std::move(job));
      // Sends may merge into one callback, which is why Deliver takes the whole list.
      uv_async_send(m_async);
    }
  }
}

void VodFileSender::Run(VodSendJob& job) {
  const int file = ::open(job.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) {
    job.result = VodSendJob::Result::kNoFile;
    job.error = errno;
    return;
  }
  VodFd hold(file);
  const int sock = job.socket->get();
  // sendfile advances this offset by what it sent, so a partial send resumes at the right byte.
  off_t offset = static_cast<off_t>(job.pos);
  while (job.sent < job.len) {
    if (job.cancel) {
      job.result = VodSendJob::Result::kCancelled;
      return;
    }
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kCallBytes, job.len - job.sent));
    const ssize_t n = ::sendfile(sock, file, &offset, want);
    if (n > 0) {
      job.sent += static_cast<uint64_t>(n);
      continue;
    }
    if (n == 0) {
      // The file is shorter than what the engine knows it wrote: it was
      // replaced. Without bytes sent the engine's own reader takes over.
      job.result = job.sent == 0 ? VodSendJob::Result::kNoFile : VodSendJob::Result::kFailed;
      return;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      pollfd p{sock, POLLOUT, 0};
      const int r = ::poll(&p, 1, kStallMs);
      if (r == 0) {
        job.result = VodSendJob::Result::kStalled;
        return;
      }
      if (r < 0 && errno != EINTR) {
        job.result = VodSendJob::Result::kFailed;
        job.error = errno;
        return;
      }
      continue;
    }
    // Saved first, since the sigtimedwait loop ends by failing and overwrites errno.
    job.error = errno;
    if (job.error == EPIPE) DropPendingPipeSignal();
    job.result = VodSendJob::Result::kFailed;
    return;
  }
  job.result = VodSendJob::Result::kDone;
}

void VodFileSender::OnAsync(uv_async_t* handle) {
  auto* self = static_cast<VodFileSender*>(handle->data);
  if (self != nullptr) self->Deliver();
}

void VodFileSender::Deliver() {
  std::vector<std::shared_ptr<VodSendJob>> done;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Swapped out so that OnFileSent runs without the mutex; a Post from inside it would lock the
    // mutex again.
    done.swap(m_done);
  }
  for (auto& job : done) {
    VodClientSession* session = job->session;
    job->session = nullptr;
    if (session != nullptr) session->OnFileSent(*job);
  }
}
