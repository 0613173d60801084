// A cancellable unit of work and its sleep.
//
// Task is the cancellation state that a piece of work polls and that others
// set. Task::sleep() waits on the calling thread until the interval has
// elapsed or the task is cancelled, whichever comes first; cancel() wakes a
// sleeping task at once. It never throws.
#pragma once

#include <QtGlobal>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <variant>

struct DispatchTimeInterval {
  enum class Kind { seconds, milliseconds, microseconds, nanoseconds, never };

  static DispatchTimeInterval seconds(qint64 n) { return {Kind::seconds, n}; }
  static DispatchTimeInterval milliseconds(qint64 n) { return {Kind::milliseconds, n}; }
  static DispatchTimeInterval microseconds(qint64 n) { return {Kind::microseconds, n}; }
  static DispatchTimeInterval nanoseconds(qint64 n) { return {Kind::nanoseconds, n}; }
  static DispatchTimeInterval never() { return {Kind::never, 0}; }

  // The interval in nanoseconds, capped at the largest 64-bit count; none
  // for never.
  std::optional<qint64> nanosecondsCount() const;

  Kind kind;
  qint64 amount;
};

class Task {
 public:
  Task() = default;
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;

  void cancel();
  bool isCancelled() const;

  // A value when the full interval elapsed; none when `task` was cancelled
  // before or during the wait. `never` waits until cancellation; a negative
  // interval does not wait.
  static std::optional<std::monostate> sleep(DispatchTimeInterval interval, Task& task);

 private:
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool cancelled_ = false;
};
