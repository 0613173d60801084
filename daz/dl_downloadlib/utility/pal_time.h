// The engine's task (thread) and time functions.
//
// Durations and time-outs use the monotonic clock (pal_current_tick_ms);
// time stamps use the wall clock (pal_current_time_ms, pal_time). Both clocks
// and pal_sleep are read through one process-wide PalClock, the system clock
// unless a test installs its own with pal_set_clock, so code that measures or
// waits can be driven without real time passing.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

// Calendar time as eight 32-bit fields.
struct tagTIME_t {
  int32_t sec;   // 0-60
  int32_t min;   // 0-59
  int32_t hour;  // 0-23
  int32_t mday;  // 1-31
  int32_t mon;   // 0-11
  int32_t year;  // full year, e.g. 2024
  int32_t wday;  // 0 = Sunday
  int32_t yday;  // 0-365
};

// The clock seam behind every pal_ time function.
class PalClock {
 public:
  virtual ~PalClock() = default;
  // Monotonic nanoseconds since an arbitrary start.
  virtual int64_t MonotonicNs() = 0;
  // Wall-clock microseconds since 1970-01-01 UTC into *us: 0, or the system
  // error number when the clock cannot be read (*us unchanged).
  virtual int32_t WallTimeUs(int64_t* us) = 0;
  virtual void Sleep(uint32_t ms) = 0;
};

// The real clocks and sleep.
PalClock* pal_system_clock();

// Makes `clock` the clock of every pal_ time function (null: the system
// clock) and returns the one it replaces. The clock must outlive its use.
PalClock* pal_set_clock(PalClock* clock);

// A clock that moves only when told to; sleeping advances it. Thread-safe.
class PalManualClock : public PalClock {
 public:
  explicit PalManualClock(int64_t monotonic_ms = 1000000, int64_t wall_ms = 1700000000000);
  int64_t MonotonicNs() override { return mono_ns_.load(); }
  int32_t WallTimeUs(int64_t* us) override;
  void Sleep(uint32_t ms) override { AdvanceMs(ms); }

  void AdvanceMs(int64_t ms);
  int64_t NowMs() const { return mono_ns_.load() / 1000000; }
  // Makes the wall clock unreadable (WallTimeUs returns `err`) or readable (0).
  void SetWallError(int32_t err) { wall_error_.store(err); }

 private:
  std::atomic<int64_t> mono_ns_;
  std::atomic<int64_t> wall_us_;
  std::atomic<int32_t> wall_error_{0};
};

// Installs a clock for the life of the object and restores the previous one.
class ScopedPalClock {
 public:
  explicit ScopedPalClock(PalClock* clock) : previous_(pal_set_clock(clock)) {}
  ~ScopedPalClock() { pal_set_clock(previous_); }
  ScopedPalClock(const ScopedPalClock&) = delete;
  ScopedPalClock& operator=(const ScopedPalClock&) = delete;

 private:
  PalClock* previous_;
};

typedef void* (*pal_task_func)(void* arg);

// Starts a system thread running func(arg) with a stack of `stack_size`
// bytes (0: 262144). Returns 0 and the thread id in *id, or the system error.
int32_t pal_create_task(pal_task_func func, uint32_t stack_size, void* arg, pthread_t* id);

// Joins the thread; -1 when it is the calling thread, else the join result.
int32_t pal_finish_task(pthread_t id);

// Detaches the thread; -1 when it is the calling thread.
int32_t pal_detach_task(pthread_t id);

// Detaches the calling thread.
int32_t pal_pthread_detach();

pthread_t pal_get_self_taskid();

// Ignores SIGPIPE for the process. Returns 0.
int32_t pal_ignore_signal();

int32_t pal_sleep(uint32_t ms);

// Wall-clock seconds since 1970 into *seconds: 0, or the system error number.
int32_t pal_time(uint32_t* seconds);

// Wall-clock milliseconds since 1970.
uint64_t pal_current_time_ms();

// Monotonic clock in whole seconds, milliseconds and nanoseconds.
uint32_t pal_current_tick();
int64_t pal_current_tick_ms();
// Both return nanoseconds: callers of the first rely on that.
int64_t pal_current_tick_us();
int64_t pal_current_tick_ns();

// (end_sec - start_sec) * 10^9 + end_ns - start_ns.
int64_t pal_time_interval_ns(int64_t start_sec, int64_t start_ns, int64_t end_sec, int64_t end_ns);

// Local calendar time of `seconds` since 1970. 0, or 1 (with *out zeroed
// when given) for a null record, 0xFFFFFFFF or a failed conversion.
int32_t pal_localtime(uint32_t seconds, tagTIME_t* out);

// Local calendar time of now. Returns 0.
int32_t pal_local_time(tagTIME_t* out);

// True when both wall-clock millisecond times fall into the same UTC day.
bool pal_same_day(uint64_t time1_ms, uint64_t time2_ms);
