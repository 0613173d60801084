// Where delayed work runs and what time it is, so that time-based operators
// (the throttle) can run on the Qt main loop in the application and on a
// virtual clock in tests.
#pragma once

#include <QtGlobal>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/reactive/Reactive.h"

namespace jv::rx {

class Scheduler {
 public:
  using Task = std::function<void()>;
  virtual ~Scheduler() = default;
  // Milliseconds on a monotonic clock.
  virtual qint64 nowMs() const = 0;
  // Runs `task` once, `delayMs` from now, on the scheduler's thread.
  // Disposing the result before then cancels it.
  virtual Disposable schedule(qint64 delayMs, Task task) = 0;
};

// The application's main thread: tasks run as Qt timers of the
// QCoreApplication's thread, due their delay after the call that scheduled
// them. A task scheduled while no QCoreApplication exists is dropped.
class MainThreadScheduler : public Scheduler {
 public:
  static MainThreadScheduler& instance();
  qint64 nowMs() const override;
  Disposable schedule(qint64 delayMs, Task task) override;
};

// A clock that moves only when a test says so. advanceBy() runs every task
// that falls due, in time order (ties in scheduling order), on the calling
// thread, with the clock set to each task's due time while it runs.
class VirtualTimeScheduler : public Scheduler {
 public:
  qint64 nowMs() const override;
  Disposable schedule(qint64 delayMs, Task task) override;
  void advanceBy(qint64 ms);
  std::size_t pendingCount() const;

 private:
  struct Entry {
    Task task;
    std::shared_ptr<std::atomic<bool>> cancelled;
  };
  mutable std::mutex mutex_;
  qint64 now_ = 0;
  std::uint64_t sequence_ = 0;
  std::multimap<std::pair<qint64, std::uint64_t>, Entry> queue_;
};

}  // namespace jv::rx
