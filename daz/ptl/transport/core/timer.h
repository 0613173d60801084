// One-shot and repeating timers on the transport loop. The creator holds
// the one reference; Release closes the handle (a released timer never
// fires again) and the timer is freed once the close has completed.
#pragma once

#include <uv.h>

#include <cstdint>
#include <functional>

namespace PTL {

class Timer {
 public:
  using Callback = std::function<void(Timer*)>;

  Timer(Callback callback, unsigned long bindData);
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  int Init(uv_loop_t* loop);
  // First callback `timeout` ms after the loop's current time, then every
  // `repeat` ms unless it is 0. Safe inside the timer's own callback.
  int Start(uint64_t timeout, uint64_t repeat);
  int Stop();
  // Milliseconds from the loop's cached time to the next callback; 0 when
  // stopped or already due.
  uint64_t DueIn() const;
  unsigned long GetBindData() const { return m_bindData; }
  void Release();

 private:
  friend struct TimerDestroy;
  friend struct TimerCreator;
  ~Timer() = default;
  static void UvTimeOut(uv_timer_t* handle);

  int m_refCount = 1;
  uv_timer_t m_handle{};
  Callback m_callback;
  unsigned long m_bindData = 0;
};

struct TimerCreator {
  // A stopped timer, or null with the error in `err`.
  static Timer* Create(uv_loop_t* loop, Timer::Callback callback, unsigned long bindData, int& err);
};

}  // namespace PTL
