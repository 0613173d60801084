/*
 * Runs delayed tasks either as Qt timers on the application's thread or from a queue ordered by
 * virtual time. In both, disposing the returned handle only sets a shared flag, which is read when
 * the task's turn comes; the timer or queue entry itself stays until then.
 */
#include "platform/reactive/Scheduler.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <climits>
#include <chrono>

namespace jv::rx {

MainThreadScheduler& MainThreadScheduler::instance() {
  static MainThreadScheduler scheduler;
  return scheduler;
}

qint64 MainThreadScheduler::nowMs() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

Disposable MainThreadScheduler::schedule(qint64 delayMs, Task task) {
  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return Disposable();
  // QTimer::singleShot() takes an int here, so longer delays are cut to INT_MAX, and negative ones
  // count as 0.
  const qint64 delay = std::clamp<qint64>(delayMs, 0, INT_MAX);
  // Due `delay` from now, not from when the thread gets to start the timer:
  // a task scheduled while the thread is still busy (before its event loop
  // runs, say) is not held back by that much longer.
  const qint64 due = nowMs() + delay;
  // The timer must be started on the application's thread.
  QMetaObject::invokeMethod(
      app,
      [app, due, cancelled, task = std::move(task)]() mutable {
        // Of a 50 ms delay, 20 ms are left if the thread gets here after 30 ms, and 0 if it gets
        // here after 120 ms.
        const qint64 left = std::clamp<qint64>(due - instance().nowMs(), 0, INT_MAX);
        QTimer::singleShot(static_cast<int>(left), app, [cancelled, task = std::move(task)] {
          if (!cancelled->load()) task();
        });
      },
      Qt::QueuedConnection);
  return Disposable([cancelled] { cancelled->store(true); });
}

qint64 VirtualTimeScheduler::nowMs() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return now_;
}

Disposable VirtualTimeScheduler::schedule(qint64 delayMs, Task task) {
  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // The sequence number breaks ties: two tasks due at 500 run in the order they were scheduled.
    queue_.emplace(std::make_pair(now_ + std::max<qint64>(0, delayMs), sequence_++),
                   Entry{std::move(task), cancelled});
  }
  return Disposable([cancelled] { cancelled->store(true); });
}

void VirtualTimeScheduler::advanceBy(qint64 ms) {
  qint64 target;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    target = now_ + ms;
  }
  for (;;) {
    Entry entry;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      auto it = queue_.begin();
      // The queue is read afresh on each round, so a task scheduled by a running task also runs in
      // this call if it falls due by the target.
      if (it == queue_.end() || it->first.first > target) {
        now_ = target;
        return;
      }
      now_ = it->first.first;
      entry = std::move(it->second);
      queue_.erase(it);
      if (*entry.cancelled) continue;
    }
    // Runs without the lock, since a task may call schedule() or nowMs(), which take it.
    entry.task();
  }
}

std::size_t VirtualTimeScheduler::pendingCount() const {
  std::lock_guard<std::mutex> guard(mutex_);
  std::size_t count = 0;
  for (const auto& [key, entry] : queue_) count += entry.cancelled->load() ? 0 : 1;
  return count;
}

}  // namespace jv::rx
