/*
 * Runs callbacks after a delay, once or repeatedly. A QJTimer maps ids to heap-allocated TimerMSG
 * records and leaves the counting to a driver, either libuv on the thread's loop or a manual one
 * that tests step forward. On expiry the driver calls QJTimer::Fire, which runs the callback and
 * then cancels a one-shot timer. Once Init has succeeded a record is released through the driver's
 * Close, which defers the deletion. A thread can keep one timer set in its thread record, to be
 * created before use and removed at the end.
 */
#include "utility/pal_timer.h"

#include <new>

#include "utility/qj_errno.h"
#include "utility/slog.h"
#include "utility/thread_manager.h"

namespace {
SLogId s_logId("qj_timer");

// Holds no state of its own, so one instance serves every timer set.
class UvTimerDriver final : public QJTimerDriver {
 public:
  int32_t Init(TimerMSG* timer) override {
    uv_loop_t* loop = get_wait_container();
    if (loop == nullptr) return UV_EINVAL;
    return uv_timer_init(loop, &timer->handle);
  }
  int32_t Start(TimerMSG* timer, uint64_t timeout, uint64_t repeat) override {
    // OnExpire finds the record again through handle.data, which must therefore be set before the
    // timer starts.
    return uv_timer_start(&timer->handle, OnExpire, timeout, repeat);
  }
  int32_t Again(TimerMSG* timer) override { return uv_timer_again(&timer->handle); }
  void Close(TimerMSG* timer) override {
    uv_timer_stop(&timer->handle);
    // uv_close finishes later, on the loop, and libuv uses the handle until then. The record
    // contains the handle, so it is deleted in the close callback and not here.
    uv_close(reinterpret_cast<uv_handle_t*>(&timer->handle),
             [](uv_handle_t* h) { delete static_cast<TimerMSG*>(h->data); });
  }

 private:
  static void OnExpire(uv_timer_t* handle) { QJTimer::Fire(static_cast<TimerMSG*>(handle->data)); }
};

UvTimerDriver g_uvDriver;

}  // namespace

QJTimerDriver* qj_uv_timer_driver() { return &g_uvDriver; }

QJTimer::QJTimer() : QJTimer(&g_uvDriver) {}

QJTimer::QJTimer(QJTimerDriver* driver) : m_owner(pthread_self()), m_driver(driver) {}

// Records point back to their set, so pending timers are closed before the set goes away.
QJTimer::~QJTimer() { ClearTimer(); }

uint64_t QJTimer::StartTimer(uint32_t interval, bool repeat, QJTimerCallback callback, void* user1,
                             void* user2) {
  uint64_t id = 0;
  // The id is written only on success, and 0 is what callers see for a failure.
  if (InitStartTimer(interval, repeat, callback, nullptr, user1, user2, &id) != 0) {
    SLOG_ERROR(s_logId, "init and start timer failed");
    return 0;
  }
  return id;
}

int32_t QJTimer::start_timer(QJTimer* timers, QJTimerShortCallback callback, void* user1,
                             void* user2, uint32_t interval, uint64_t* id) {
  // Without a set the calling thread's own one is used, which exists only after
  // qj_init_thread_timer. Timers started this way fire once.
  QJTimer* set = timers != nullptr ? timers : qj_get_thread_timer();
  if (set == nullptr ||
      set->InitStartTimer(interval, false, nullptr, callback, user1, user2, id) != 0) {
    SLOG_ERROR(s_logId, "init and start timer failed");
    return 1;
  }
  return 0;
}

// Returns 0, or 1 after any failure. The callers pass one kind of callback and null for the other,
// and Fire calls whichever is set.
int32_t QJTimer::InitStartTimer(uint32_t interval, bool repeat, QJTimerCallback callback,
                                QJTimerShortCallback short_callback, void* user1, void* user2,
                                uint64_t* id) {
  auto* timer = new (std::nothrow) TimerMSG();
  if (timer == nullptr) return 1;
  timer->id = ++m_lastId;
  timer->user1 = user1;
  timer->user2 = user2;
  timer->callback = callback;
  timer->short_callback = short_callback;
  timer->repeat = repeat;
  timer->interval = interval;
  timer->handle.data = timer;
  timer->set = this;

  int32_t ret = m_driver->Init(timer);
  if (ret != 0) {
    SLOG_ERROR(s_logId, "uv_timer_init error: %s", uv_strerror(ret));
    SLOG_ERROR(s_logId, "init timer failed");
    // The driver did not accept the record, so it can be deleted directly. After a successful Init
    // it has to go through Close, as in the next failure branch.
    delete timer;
    return 1;
  }
  // A repeat value of 0 means a single expiry. An interval of 500 is passed as (500, 0) for a
  // one-shot timer and as (500, 500) for a repeating one.
  ret = m_driver->Start(timer, interval, repeat ? interval : 0);
  if (ret != 0) {
    SLOG_ERROR(s_logId, "uv_timer_start error: %s", uv_strerror(ret));
    SLOG_ERROR(s_logId, "start timer failed");
    m_driver->Close(timer);
    return 1;
  }
  // The record enters the map only once it is running, so the map holds no timer that failed to
  // start.
  m_timers[timer->id] = timer;
  *id = timer->id;
  return 0;
}

// An unknown id is also answered with true: a one-shot timer that has fired is already gone from
// the map, and cancelling late is normal.
bool QJTimer::CancelTimer(uint64_t id) {
  auto it = m_timers.find(id);
  if (it == m_timers.end()) {
    SLOG_WARN(s_logId, "cancel_timer timerid: %llu, has timeout yet",
              static_cast<unsigned long long>(id));
    return true;
  }
  TimerMSG* timer = it->second;
  // The entry is removed before the close, because the record may no longer be used once the
  // driver has it.
  m_timers.erase(it);
  m_driver->Close(timer);
  return true;
}

int32_t QJTimer::RestartTimer(uint64_t id) {
  auto it = m_timers.find(id);
  if (it == m_timers.end()) {
    SLOG_WARN(s_logId, "restart_timer timerid: %llu, has timeout yet",
              static_cast<unsigned long long>(id));
    return 0;
  }
  // Restarting makes sense only for a repeating timer, whose next expiry is then a full interval
  // from now. A one-shot timer keeps its running countdown.
  if (!it->second->repeat) return 0;
  return m_driver->Again(it->second);
}

void QJTimer::ClearTimer() {
  std::map<uint64_t, TimerMSG*> timers;
  // The map is emptied before the first close, so none of the ids can be found any more while the
  // records are handed over.
  timers.swap(m_timers);
  for (auto& entry : timers) m_driver->Close(entry.second);
}

void QJTimer::Fire(TimerMSG* timer) {
  // The record may be closed by its own callback: read what is needed first.
  const uint64_t id = timer->id;
  const bool repeat = timer->repeat;
  QJTimer* set = timer->set;
  if (timer->callback != nullptr) {
    timer->callback(id, timer->user1, timer->user2);
  } else if (timer->short_callback != nullptr) {
    timer->short_callback(timer->user1, timer->user2);
  }
  // The callback may have cancelled this timer itself; the id is then unknown and CancelTimer only
  // logs a warning. The set must outlive the callback of a one-shot timer, since it is used here
  // afterwards.
  if (!repeat) set->CancelTimer(id);
}

// This and the next two functions work on a handle owned by the caller. No record or id is
// involved, so CancelTimer and ClearTimer do not reach it.
int32_t QJTimer::InitTimer(uv_timer_t* handle) {
  uv_loop_t* loop = get_wait_container();
  int32_t ret = loop != nullptr ? uv_timer_init(loop, handle) : UV_EINVAL;
  if (ret != 0) SLOG_ERROR(s_logId, "uv_timer_init error: %s", uv_strerror(ret));
  return ret;
}

int32_t QJTimer::StartTimer(uv_timer_t* handle, uv_timer_cb callback, uint64_t timeout,
                            uint64_t repeat) {
  // A running timer keeps its old timing; the new timeout, repeat and callback are ignored and the
  // call counts as a success.
  if (uv_is_active(reinterpret_cast<uv_handle_t*>(handle))) return 0;
  int32_t ret = uv_timer_start(handle, callback, timeout, repeat);
  if (ret != 0) SLOG_ERROR(s_logId, "uv_timer_start error: %s", uv_strerror(ret));
  return ret;
}

int32_t QJTimer::RestartTimer(uv_timer_t* handle) {
  int32_t ret = uv_timer_again(handle);
  if (ret != 0) SLOG_ERROR(s_logId, "uv_timer_again error: %s", uv_strerror(ret));
  return ret;
}

// --- Manual driver ---

QJManualTimerDriver::~QJManualTimerDriver() { CompleteCloses(); }

int32_t QJManualTimerDriver::Init(TimerMSG* timer) {
  // A failure set for a test is used up by one call, so the next Init works again. Start does the
  // same with its own code.
  if (fail_init_ != 0) {
    int32_t code = fail_init_;
    fail_init_ = 0;
    return code;
  }
  countdowns_[timer] = Countdown{};
  return 0;
}

int32_t QJManualTimerDriver::Start(TimerMSG* timer, uint64_t timeout, uint64_t repeat) {
  if (fail_start_ != 0) {
    int32_t code = fail_start_;
    fail_start_ = 0;
    return code;
  }
  auto it = countdowns_.find(timer);
  if (it == countdowns_.end()) return UV_EINVAL;
  it->second.due = clock_->NowMs() + static_cast<int64_t>(timeout);
  it->second.repeat = repeat;
  // The sequence number settles ties: of two timers due at the same time, the one scheduled first
  // fires first.
  it->second.seq = ++seq_;
  it->second.armed = true;
  return 0;
}

int32_t QJManualTimerDriver::Again(TimerMSG* timer) {
  auto it = countdowns_.find(timer);
  if (it == countdowns_.end()) return UV_EINVAL;
  Countdown& c = it->second;
  // Without a repeat value the countdown is left as it is and 0 is returned.
  if (c.repeat != 0) {
    c.due = clock_->NowMs() + static_cast<int64_t>(c.repeat);
    c.seq = ++seq_;
    c.armed = true;
  }
  return 0;
}

void QJManualTimerDriver::Close(TimerMSG* timer) {
  // The timer can no longer fire from here on, but the record stays in memory until
  // CompleteCloses, much as with uv_close.
  countdowns_.erase(timer);
  closing_.push_back(timer);
}

void QJManualTimerDriver::CompleteCloses() {
  std::vector<TimerMSG*> closed;
  closed.swap(closing_);
  for (TimerMSG* timer : closed) delete timer;
}

// Fires what falls due within the span in time order. With a timer of period 100 started at 0, a
// call with 250 fires at 100 and 200, leaves the clock at 250 and the next expiry at 300. The
// countdowns are searched afresh in each round, because a callback may start, restart or cancel
// timers.
void QJManualTimerDriver::Advance(int64_t ms) {
  const int64_t target = clock_->NowMs() + ms;
  for (;;) {
    TimerMSG* next = nullptr;
    const Countdown* best = nullptr;
    for (const auto& [timer, c] : countdowns_) {
      if (!c.armed || c.due > target) continue;
      if (best == nullptr || c.due < best->due || (c.due == best->due && c.seq < best->seq)) {
        best = &c;
        next = timer;
      }
    }
    if (next == nullptr) break;
    Countdown& c = countdowns_[next];
    // The clock is moved to the due time first, so the callback sees the moment of its expiry and
    // not the end of the span. An overdue timer does not turn the clock back.
    if (c.due > clock_->NowMs()) clock_->AdvanceMs(c.due - clock_->NowMs());
    // As libuv does, the next period is scheduled before the callback runs.
    if (c.repeat != 0) {
      c.due = clock_->NowMs() + static_cast<int64_t>(c.repeat);
      c.seq = ++seq_;
    } else {
      c.armed = false;
    }
    // The callback can close this timer and erase its countdown, so neither c nor next is used
    // after this call.
    QJTimer::Fire(next);
    CompleteCloses();
  }
  // A callback may itself have advanced the clock beyond the target, in which case it stays there.
  if (target > clock_->NowMs()) clock_->AdvanceMs(target - clock_->NowMs());
  CompleteCloses();
}

size_t QJManualTimerDriver::ArmedCount() const {
  size_t n = 0;
  for (const auto& entry : countdowns_) n += entry.second.armed ? 1 : 0;
  return n;
}

// --- Per-thread slot ---

int32_t qj_init_thread_timer(QJTimerDriver* driver) {
  TAG_THREAD* rec = qj_get_thread_record();
  if (rec == nullptr) return QJ_ERR_INVALID_ARG;
  // A second call keeps the existing set and its driver, whatever driver is passed.
  if (rec->timer != nullptr) return 0;
  rec->timer = new (std::nothrow) QJTimer(driver != nullptr ? driver : &g_uvDriver);
  return rec->timer != nullptr ? 0 : QJ_ERR_NO_MEMORY;
}

void qj_uninit_thread_timer() {
  TAG_THREAD* rec = qj_get_thread_record();
  if (rec == nullptr) return;
  // Deleting the set closes the timers still running. Clearing the pointer afterwards lets
  // qj_get_thread_timer report null and a later init create a new set.
  delete rec->timer;
  rec->timer = nullptr;
}

QJTimer* qj_get_thread_timer() {
  TAG_THREAD* rec = qj_get_thread_record();
  return rec != nullptr ? rec->timer : nullptr;
}
