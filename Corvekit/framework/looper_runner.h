// One statistics channel's event loop (libev, epoll) and the thread that
// runs it. run() returns once the loop thread is in its loop; exit() breaks
// the loop through an async wake-up and joins the thread. Other threads
// reach the loop only through async watchers; post() is one such way.
#pragma once

#include <ev.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace corvekit {

class LooperRunner {
 public:
  LooperRunner() = default;
  ~LooperRunner();
  LooperRunner(const LooperRunner&) = delete;
  LooperRunner& operator=(const LooperRunner&) = delete;

  // Creates the loop and its wake-ups; false when the loop cannot be made.
  bool init();
  // false when the thread exists already (or init did not succeed); else
  // starts it and returns once it runs.
  bool run();
  // Breaks the loop of a running thread and joins it; a thread never
  // started leaves nothing to stop. True.
  bool exit();
  bool is_running();
  struct ev_loop* get_ev_loop() const { return m_loop; }
  void wait_ev_thread_running_up();
  // Runs `fn` on the loop thread, in posting order; false (and `fn`
  // dropped) once the loop is gone or not yet made.
  bool post(std::function<void()> fn);

 private:
  void thread_looper_run();
  static void async_exit_handler(struct ev_loop* loop, ev_async* w, int events);
  static void async_post_handler(struct ev_loop* loop, ev_async* w, int events);

  struct ev_loop* m_loop = nullptr;
  ev_async m_exit{};
  ev_async m_post{};
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_running = false;
  bool m_accepting = false;  // posts are taken (guarded by m_mutex)
  std::deque<std::function<void()>> m_posted;
  std::thread m_thread;
};

}  // namespace corvekit
