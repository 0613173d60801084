// A libuv timer for a statistics channel's loop. UninitTimer closes the
// handle; the close completion deletes the StatTimer, so the owner forgets
// its pointer right after that call. Used only on the loop's thread.
#pragma once

#include <uv.h>

#include <cstdint>

class StatTimer;

class StatTimerEvent {
 public:
  virtual ~StatTimerEvent() = default;
  virtual void OnStatTimerCallBack(StatTimer* timer, int id) = 0;
};

class StatTimer {
 public:
  StatTimer(uv_loop_t* loop, int id) : m_loop(loop), m_id(id) {}
  void SetListener(StatTimerEvent* listener) { m_listener = listener; }
  bool InitTimer();
  // Starts unless already running (then nothing changes).
  void StartTimer(uint64_t timeout_ms, uint64_t repeat_ms);
  void StopTimer();
  void RestartTimer();
  void UninitTimer();

 private:
  ~StatTimer() = default;  // only the close completion deletes it
  static void OnTimer(uv_timer_t* handle);
  static void OnClosed(uv_handle_t* handle);

  uv_loop_t* m_loop;
  StatTimerEvent* m_listener = nullptr;
  uv_timer_t m_timer{};
  int m_id;
  bool m_inited = false;
};
