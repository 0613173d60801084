/*
 * Wraps a uv_timer_t whose data pointer leads back to its Timer, so the static libuv callback can
 * reach the stored std::function. Create hands out an initialised but stopped timer. Start and
 * Stop then drive it, and Release ends it through uv_close when the count reaches zero.
 */
#include "ptl/transport/core/timer.h"

#include "ptl/transport/core/uv_handle_close.h"

namespace PTL {

struct TimerDestroy {
  static void Destroy(Timer* t) { delete t; }
};

Timer::Timer(Callback callback, unsigned long bindData)
    : m_callback(std::move(callback)), m_bindData(bindData) {
  m_handle.data = this;
}

int Timer::Init(uv_loop_t* loop) {
  int rc = uv_timer_init(loop, &m_handle);
  m_handle.data = this;
  return rc;
}

int Timer::Start(uint64_t timeout, uint64_t repeat) {
  return uv_timer_start(&m_handle, &Timer::UvTimeOut, timeout, repeat);
}

int Timer::Stop() { return uv_timer_stop(&m_handle); }

uint64_t Timer::DueIn() const {
  // libuv works out the due time from the last timeout set, even after a stop, so an inactive
  // handle is answered first.
  if (uv_is_active(reinterpret_cast<const uv_handle_t*>(&m_handle)) == 0) return 0;
  return uv_timer_get_due_in(&m_handle);
}

void Timer::UvTimeOut(uv_timer_t* handle) {
  Timer* self = static_cast<Timer*>(handle->data);
  self->m_callback(self);  // an empty callback throws std::bad_function_call
}

void Timer::Release() {
  if (--m_refCount > 0) return;
  uv_close(reinterpret_cast<uv_handle_t*>(&m_handle),
           &UvHandleCloseHelper<Timer, TimerDestroy>::OnClosed);
}

Timer* TimerCreator::Create(uv_loop_t* loop, Timer::Callback callback, unsigned long bindData,
                            int& err) {
  Timer* t = new Timer(std::move(callback), bindData);
  err = uv_timer_init(loop, &t->m_handle);
  if (err != 0) {
    // After a failed init the loop does not hold the handle, so the timer is deleted directly,
    // without uv_close.
    TimerDestroy::Destroy(t);
    return nullptr;
  }
  t->m_handle.data = t;
  return t;
}

}  // namespace PTL
