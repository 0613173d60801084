// One shared repeating tick that many watchers subscribe to: the timer runs
// only while somebody watches, and the first tick comes one full interval
// after the first WatchTick. A watcher may stop itself inside its tick.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>

namespace PTL {

class EventLoop;
class Timer;

class Clock {
 public:
  using TickFn = void (*)(Clock*, uint64_t now, unsigned long user);
  struct CallbackRecord {
    TickFn fn;
    unsigned long user;
  };
  using iterator = std::list<CallbackRecord>::iterator;

  Clock() = default;
  Clock(const Clock&) = delete;
  Clock& operator=(const Clock&) = delete;

  int Init(EventLoop* loop, uint32_t intervalMs);
  iterator WatchTick(TickFn fn, unsigned long user);
  void StopWatch(const iterator& it);
  void Uninit();
  uint32_t Interval() const { return m_interval; }
  size_t WatcherCount() const { return m_count; }

 private:
  static void OnTick(Timer* timer);

  EventLoop* m_loop = nullptr;
  Timer* m_timer = nullptr;
  uint32_t m_interval = 0;
  std::list<CallbackRecord> m_watchers;
  size_t m_count = 0;
};

// The environment's group of clocks: one clock of the frame's interval.
struct ClockGroup {
  Clock clock;
  int Init(EventLoop* loop, uint32_t intervalMs) { return clock.Init(loop, intervalMs); }
  void Uninit() { clock.Uninit(); }
};

}  // namespace PTL
