// QJTimer: the timer set of an engine thread.
//
// Each timer has a 64-bit id (1, 2, 3, ... in order of start attempts, never
// reused; 0 means "no timer") and calls a plain function with two user
// pointers on the set's thread when it fires. A one-shot timer stays
// registered during its own callback (the callback may restart or cancel it)
// and is cancelled right after it; a repeating timer fires every interval
// until cancelled. A set is used only on the thread that made it; nothing is
// locked.
//
// The countdowns themselves are run by a QJTimerDriver: libuv timers on the
// calling thread's loop in the engine, or QJManualTimerDriver, whose time
// moves only when a test advances it.
#pragma once

#include <pthread.h>
#include <uv.h>

#include <cstdint>
#include <map>
#include <vector>

#include "utility/pal_time.h"

class QJTimer;

typedef void (*QJTimerCallback)(uint64_t timer_id, void* user1, void* user2);
typedef void (*QJTimerShortCallback)(void* user1, void* user2);

// One started timer. Owned by its set until the set closes it; freed by the
// driver once the close has completed, so a firing under way ends safely.
struct TimerMSG {
  uint64_t id = 0;
  void* user1 = nullptr;
  void* user2 = nullptr;
  QJTimerCallback callback = nullptr;             // preferred when set
  QJTimerShortCallback short_callback = nullptr;  // used when callback is null
  bool repeat = false;
  uint32_t interval = 0;  // milliseconds
  uv_timer_t handle{};    // handle.data points back at the record
  QJTimer* set = nullptr;
};

// Runs the countdowns of a timer set. Every call happens on the set's thread.
class QJTimerDriver {
 public:
  virtual ~QJTimerDriver() = default;
  // Prepares the countdown of `timer`. 0 or a libuv error (nothing to close).
  virtual int32_t Init(TimerMSG* timer) = 0;
  // Arms it: first expiry after `timeout` ms, then every `repeat` ms (0: only
  // once). Each expiry calls QJTimer::Fire(timer). 0 or a libuv error, after
  // which the countdown must still be closed.
  virtual int32_t Start(TimerMSG* timer, uint64_t timeout, uint64_t repeat) = 0;
  // Restarts a repeating countdown with its full period from now. 0 or a
  // libuv error.
  virtual int32_t Again(TimerMSG* timer) = 0;
  // Stops and closes the countdown; the record is deleted when the close
  // completes, never within this call.
  virtual void Close(TimerMSG* timer) = 0;
};

// The libuv driver: timers on the calling thread's loop (get_wait_container).
QJTimerDriver* qj_uv_timer_driver();

class QJTimer {
 public:
  // A set whose timers run on the calling thread's libuv loop.
  QJTimer();
  // A set driven by `driver`, which must outlive it.
  explicit QJTimer(QJTimerDriver* driver);
  // Clears what is still registered.
  ~QJTimer();
  QJTimer(const QJTimer&) = delete;
  QJTimer& operator=(const QJTimer&) = delete;

  // Starts a timer firing after `interval` ms (and every `interval` ms when
  // `repeat`). Returns its id, or 0 after logging "init and start timer
  // failed".
  uint64_t StartTimer(uint32_t interval, bool repeat, QJTimerCallback callback, void* user1,
                      void* user2);

  // Starts a one-shot timer with a short callback on `timers` (null: the
  // calling thread's set). 0 with the id in *id, or 1 (logged) with *id
  // unchanged.
  static int32_t start_timer(QJTimer* timers, QJTimerShortCallback callback, void* user1,
                             void* user2, uint32_t interval, uint64_t* id);

  // The common body of both starts. 0 with the id in *id, or 1 (logged).
  // A failed attempt still uses up an id.
  int32_t InitStartTimer(uint32_t interval, bool repeat, QJTimerCallback callback,
                         QJTimerShortCallback short_callback, void* user1, void* user2,
                         uint64_t* id);

  // Stops and forgets the timer. An id that is not registered (fired
  // one-shot, cancelled, never issued, 0) is only logged. Always true.
  bool CancelTimer(uint64_t id);

  // Moves a repeating timer's next firing to one interval from now. A
  // one-shot timer is left alone; an unknown id is logged. 0 or the libuv
  // error.
  int32_t RestartTimer(uint64_t id);

  // Stops and forgets every registered timer.
  void ClearTimer();

  size_t TimerCount() const { return m_timers.size(); }
  pthread_t owner() const { return m_owner; }

  // Helpers for a libuv timer handle that another object embeds, on the
  // calling thread's loop. They log and return libuv results.
  static int32_t InitTimer(uv_timer_t* handle);
  // Starts the handle unless it is active already (then 0).
  static int32_t StartTimer(uv_timer_t* handle, uv_timer_cb callback, uint64_t timeout,
                            uint64_t repeat);
  static int32_t RestartTimer(uv_timer_t* handle);
  // Stops and closes the handle; when the close completes, deletes the T
  // that handle->data names.
  template <class T>
  static void UninitTimer(uv_timer_t* handle) {
    uv_timer_stop(handle);
    if (uv_is_closing(reinterpret_cast<uv_handle_t*>(handle))) return;
    uv_close(reinterpret_cast<uv_handle_t*>(handle),
             [](uv_handle_t* h) { delete static_cast<T*>(h->data); });
  }

  // Called by a driver when a countdown expires: runs the callback, then
  // cancels a one-shot timer.
  static void Fire(TimerMSG* timer);

 private:
  uint64_t m_lastId = 0;
  pthread_t m_owner;
  QJTimerDriver* m_driver;
  std::map<uint64_t, TimerMSG*> m_timers;
};

// A driver whose time moves only through Advance. It keeps a PalManualClock
// in step, so callbacks that read pal_current_tick_ms see the firing time.
class QJManualTimerDriver : public QJTimerDriver {
 public:
  explicit QJManualTimerDriver(PalManualClock* clock) : clock_(clock) {}
  ~QJManualTimerDriver() override;

  int32_t Init(TimerMSG* timer) override;
  int32_t Start(TimerMSG* timer, uint64_t timeout, uint64_t repeat) override;
  int32_t Again(TimerMSG* timer) override;
  void Close(TimerMSG* timer) override;

  // Moves the clock forward by `ms`, firing every countdown that falls due on
  // the way in due order (equal times in the order they were armed), as a
  // libuv loop would.
  void Advance(int64_t ms);
  size_t ArmedCount() const;
  // The next Init / Start fails with `code` (a libuv error such as UV_EINVAL).
  void FailNextInit(int32_t code) { fail_init_ = code; }
  void FailNextStart(int32_t code) { fail_start_ = code; }

 private:
  struct Countdown {
    int64_t due = 0;
    uint64_t repeat = 0;
    uint64_t seq = 0;
    bool armed = false;
  };
  void CompleteCloses();

  PalManualClock* clock_;
  std::map<TimerMSG*, Countdown> countdowns_;
  std::vector<TimerMSG*> closing_;
  uint64_t seq_ = 0;
  int32_t fail_init_ = 0;
  int32_t fail_start_ = 0;
};

// The calling thread's timer set slot. init creates a set (driven by
// `driver`, or by libuv on the thread's loop when null) unless the thread has
// one: 0, 111026, or 111041 when the thread has no record. uninit destroys
// the set and clears the slot. get returns the set, or null.
int32_t qj_init_thread_timer(QJTimerDriver* driver = nullptr);
void qj_uninit_thread_timer();
QJTimer* qj_get_thread_timer();
