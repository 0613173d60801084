// A channel's timers on its loop, by id: start() (re)arms one (seconds;
// repeat 0 is one-shot), stop() removes it, and a firing timer tells the
// handler its id. Loop thread only.
#pragma once

#include <ev.h>

#include <map>

namespace corvekit {

class ITimerHandler {
 public:
  virtual void on_timer(unsigned id) = 0;

 protected:
  ~ITimerHandler() = default;
};

class Timer {
 public:
  Timer() = default;
  ~Timer() { uninit(); }
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  bool init(struct ev_loop* loop, ITimerHandler* handler);
  bool start(unsigned id, double after, double repeat);
  // false when the id has no timer.
  bool stop(unsigned id);
  // Forgets the handler and drops every timer.
  void uninit();
  bool has(unsigned id) const { return m_timers.count(id) != 0; }

 private:
  struct Entry {
    ev_timer watcher;
    Timer* owner;
    unsigned id;
  };
  static void on_fire(struct ev_loop* loop, ev_timer* w, int events);

  struct ev_loop* m_loop = nullptr;
  ITimerHandler* m_handler = nullptr;
  std::map<unsigned, Entry*> m_timers;
};

}  // namespace corvekit
