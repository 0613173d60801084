/*
 * Turns an interval into a nanosecond count and lets a thread wait that long on a condition
 * variable which cancellation can cut short. sleep() and cancel() share one mutex and one flag.
 * The flag is never cleared, so a cancelled task ends every later sleep without waiting.
 */
#include "JVBasicService/Task.h"

#include <chrono>
#include <limits>

std::optional<qint64> DispatchTimeInterval::nanosecondsCount() const {
  qint64 factor = 1;
  switch (kind) {
    case Kind::seconds:
      factor = 1000000000;
      break;
    case Kind::milliseconds:
      factor = 1000000;
      break;
    case Kind::microseconds:
      factor = 1000;
      break;
    case Kind::nanoseconds:
      factor = 1;
      break;
    case Kind::never:
      return std::nullopt;
  }
  qint64 result = 0;
  // The factor is positive, so the sign of the amount tells which end was passed: 10000000000
  // seconds would be 10^19 ns and gives the 64-bit maximum.
  if (__builtin_mul_overflow(amount, factor, &result)) {
    return amount < 0 ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
  }
  return result;
}

void Task::cancel() {
  {
    // Set under the sleeper's mutex, so the change cannot slip between its check of the flag and
    // its wait.
    std::lock_guard<std::mutex> guard(mutex_);
    cancelled_ = true;
  }
  wake_.notify_all();
}

bool Task::isCancelled() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return cancelled_;
}

std::optional<std::monostate> Task::sleep(DispatchTimeInterval interval, Task& task) {
  std::unique_lock<std::mutex> lock(task.mutex_);
  if (task.cancelled_) return std::nullopt;
  const std::optional<qint64> nanoseconds = interval.nanosecondsCount();
  if (!nanoseconds) {
    task.wake_.wait(lock, [&] { return task.cancelled_; });
    return std::nullopt;
  }
  if (*nanoseconds <= 0) return std::monostate{};
  // A steady deadline; a far one is capped so that adding to now cannot
  // overflow (about 100 years).
  const auto wait = std::chrono::nanoseconds(
      std::min<qint64>(*nanoseconds, qint64{100} * 365 * 24 * 3600 * 1000000000));
  const auto deadline = std::chrono::steady_clock::now() + wait;
  // The result is the flag itself, so a cancellation that coincides with the deadline counts as
  // cancelled.
  if (task.wake_.wait_until(lock, deadline, [&] { return task.cancelled_; })) {
    return std::nullopt;
  }
  return std::monostate{};
}
