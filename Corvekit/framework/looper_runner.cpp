#include "Corvekit/framework/looper_runner.h"

#include <utility>

namespace corvekit {

LooperRunner::~LooperRunner() {
  exit();
  if (m_loop == nullptr) return;
  ev_async_stop(m_loop, &m_exit);
  ev_async_stop(m_loop, &m_post);
  ev_loop_destroy(m_loop);
}

bool LooperRunner::init() {
  if (m_loop != nullptr) return true;
  // Linux has no kqueue: epoll is the backend.
  m_loop = ev_loop_new(EVBACKEND_EPOLL);
  if (m_loop == nullptr) return false;
  ev_async_init(&m_exit, &LooperRunner::async_exit_handler);
  ev_async_init(&m_post, &LooperRunner::async_post_handler);
  m_exit.data = m_post.data = this;
  return true;
}

bool LooperRunner::run() {
  if (m_loop == nullptr || m_thread.joinable()) return false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_accepting = true;
  }
  m_thread = std::thread(&LooperRunner::thread_looper_run, this);
  wait_ev_thread_running_up();
  return true;
}

void LooperRunner::thread_looper_run() {
  ev_async_start(m_loop, &m_exit);
  ev_async_start(m_loop, &m_post);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_running = true;
  }
  m_cv.notify_all();
  // What was posted before the watchers started.
  ev_async_send(m_loop, &m_post);
  ev_run(m_loop, 0);
  std::lock_guard<std::mutex> lock(m_mutex);
  m_running = false;
  m_accepting = false;
  m_posted.clear();
}

bool LooperRunner::exit() {
  if (!m_thread.joinable()) return true;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_accepting = false;
  }
  ev_async_send(m_loop, &m_exit);
  m_thread.join();
  return true;
}

bool LooperRunner::is_running() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_running;
}

void LooperRunner::wait_ev_thread_running_up() {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_cv.wait(lock, [this] { return m_running || !m_thread.joinable(); });
}

bool LooperRunner::post(std::function<void()> fn) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_accepting) return false;
    m_posted.push_back(std::move(fn));
  }
  ev_async_send(m_loop, &m_post);
  return true;
}

void LooperRunner::async_exit_handler(struct ev_loop* loop, ev_async*, int) {
  ev_break(loop, EVBREAK_ONE);
}

void LooperRunner::async_post_handler(struct ev_loop*, ev_async* w, int) {
  auto* self = static_cast<LooperRunner*>(w->data);
  std::deque<std::function<void()>> now;
  {
    std::lock_guard<std::mutex> lock(self->m_mutex);
    now.swap(self->m_posted);
  }
  for (auto& fn : now) fn();
}

}  // namespace corvekit
