/*
 * Supplies the engine's clock readings, sleep and thread calls. Reading the time and sleeping go
 * through Clock(), which looks up the installed PalClock on each call, so a swap by pal_set_clock
 * takes effect from the next call on. The task functions are thin layers over pthreads and pass
 * its error numbers through. The calendar and interval helpers work only on their arguments,
 * except pal_local_time, which asks for the current time first.
 */
#include "utility/pal_time.h"

#include <sched.h>
#include <signal.h>
#include <sys/time.h>
#include <time.h>

#include <cerrno>
#include <cstring>

namespace {

class SystemClock final : public PalClock {
 public:
  int64_t MonotonicNs() override {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
  }
  int32_t WallTimeUs(int64_t* us) override {
    struct timeval tv;
    if (gettimeofday(&tv, nullptr) != 0) return errno;
    *us = static_cast<int64_t>(tv.tv_sec) * 1000000LL + tv.tv_usec;
    return 0;
  }
  void Sleep(uint32_t ms) override {
    struct timespec ts;
    ts.tv_sec = ms / 1000;
    // The nanosecond part has to stay below one second, hence the split: 2500 ms becomes 2 s and
    // 500000000 ns.
    ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    // When a signal interrupts the sleep, nanosleep writes the remaining time back into ts, so the
    // next round sleeps only for the rest.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
  }
};

// Never destroyed: engine threads a host leaves running at exit (a host need
// not stop the engine) still read the clock while static objects go.
SystemClock& SystemClockInstance() {
  static SystemClock* clock = new SystemClock;
  return *clock;
}
// Null stands for the system clock, so the pointer needs no dynamic
// initialisation and holds before any other static object runs.
std::atomic<PalClock*> g_clock{nullptr};

PalClock* Clock() {
  // The pointer is loaded once and then tested and used from the local, so a swap in between
  // cannot turn a checked pointer into null.
  PalClock* clock = g_clock.load(std::memory_order_acquire);
  return clock != nullptr ? clock : &SystemClockInstance();
}

constexpr uint32_t kDefaultTaskStack = 262144;

}  // namespace

PalClock* pal_system_clock() { return &SystemClockInstance(); }

PalClock* pal_set_clock(PalClock* clock) {
  // The exchange reads the old clock and stores the new one in a single step. Null is translated
  // on return, so a caller can pass the result straight back to restore the clock.
  PalClock* previous = g_clock.exchange(clock, std::memory_order_acq_rel);
  return previous != nullptr ? previous : &SystemClockInstance();
}

PalManualClock::PalManualClock(int64_t monotonic_ms, int64_t wall_ms)
    : mono_ns_(monotonic_ms * 1000000), wall_us_(wall_ms * 1000) {}

int32_t PalManualClock::WallTimeUs(int64_t* us) {
  // The error is checked before the write, which keeps *us unchanged on failure.
  int32_t err = wall_error_.load();
  if (err != 0) return err;
  *us = wall_us_.load();
  return 0;
}

// Both clocks move by the same span, each in its own unit: 1 ms is 1000000 on the monotonic
// counter and 1000 on the wall counter.
void PalManualClock::AdvanceMs(int64_t ms) {
  mono_ns_.fetch_add(ms * 1000000);
  wall_us_.fetch_add(ms * 1000);
}

// The thread starts joinable, so it has to be ended with pal_finish_task or detached for its
// resources to be released. The attributes are destroyed on success and failure alike.
int32_t pal_create_task(pal_task_func func, uint32_t stack_size, void* arg, pthread_t* id) {
  pthread_attr_t attr;
  int ret = pthread_attr_init(&attr);
  if (ret != 0) return ret;
  ret = pthread_attr_setstacksize(&attr, stack_size == 0 ? kDefaultTaskStack : stack_size);
  if (ret == 0) ret = pthread_create(id, &attr, func, arg);
  pthread_attr_destroy(&attr);
  return ret;
}

int32_t pal_finish_task(pthread_t id) {
  // A thread that joined itself would wait for its own end.
  if (pthread_equal(id, pthread_self())) return -1;
  return pthread_join(id, nullptr);
}

int32_t pal_detach_task(pthread_t id) {
  if (pthread_equal(id, pthread_self())) return -1;
  return pthread_detach(id);
}

int32_t pal_pthread_detach() { return pthread_detach(pthread_self()); }

pthread_t pal_get_self_taskid() { return pthread_self(); }

int32_t pal_ignore_signal() {
  // By default a write to a closed pipe or socket raises SIGPIPE and ends the process; when it is
  // ignored, the write fails with EPIPE instead.
  signal(SIGPIPE, SIG_IGN);
  return 0;
}

int32_t pal_sleep(uint32_t ms) {
  Clock()->Sleep(ms);
  return 0;
}

int32_t pal_time(uint32_t* seconds) {
  int64_t us = 0;
  int32_t err = Clock()->WallTimeUs(&us);
  if (err != 0) return err;
  *seconds = static_cast<uint32_t>(us / 1000000);
  return 0;
}

uint64_t pal_current_time_ms() {
  int64_t us = 0;
  // A result of 0 stands for a wall clock that could not be read.
  if (Clock()->WallTimeUs(&us) != 0) return 0;
  return static_cast<uint64_t>(us / 1000000) * 1000 + static_cast<uint64_t>(us % 1000000) / 1000;
}

uint32_t pal_current_tick() { return static_cast<uint32_t>(Clock()->MonotonicNs() / 1000000000LL); }

int64_t pal_current_tick_ms() { return Clock()->MonotonicNs() / 1000000; }

int64_t pal_current_tick_us() { return Clock()->MonotonicNs(); }

int64_t pal_current_tick_ns() { return Clock()->MonotonicNs(); }

int64_t pal_time_interval_ns(int64_t start_sec, int64_t start_ns, int64_t end_sec, int64_t end_ns) {
  return (end_sec - start_sec) * 1000000000LL + end_ns - start_ns;
}

int32_t pal_localtime(uint32_t seconds, tagTIME_t* out) {
  if (out == nullptr) return 1;
  // The record is cleared before the remaining checks, so a refused or failed conversion leaves
  // zeros and no stale fields.
  std::memset(out, 0, sizeof(*out));
  if (seconds == 0xFFFFFFFFu) return 1;
  time_t t = static_cast<time_t>(seconds);
  struct tm tmv;
  if (localtime_r(&t, &tmv) == nullptr) return 1;
  out->sec = tmv.tm_sec;
  out->min = tmv.tm_min;
  out->hour = tmv.tm_hour;
  out->mday = tmv.tm_mday;
  out->mon = tmv.tm_mon;
  // The C library counts years from 1900, so 124 becomes 2024. The month is copied as it is and
  // stays zero-based.
  out->year = tmv.tm_year + 1900;
  out->wday = tmv.tm_wday;
  out->yday = tmv.tm_yday;
  return 0;
}

int32_t pal_local_time(tagTIME_t* out) {
  uint32_t now = 0;
  pal_time(&now);
  pal_localtime(now, out);
  return 0;
}

bool pal_same_day(uint64_t time1_ms, uint64_t time2_ms) {
  // Integer division by the milliseconds in a day gives the day number since 1970.
  return time1_ms / 86400000ULL == time2_ms / 86400000ULL;
}
