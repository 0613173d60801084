/*
 * Checks which result each kind of sleep gives, and that unit conversion is exact up to its cap.
 */
#include "JVBasicService/Task.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace {

TEST(TaskTest, SleepEndsWithValueOrCancellation) {
  Task task;
  EXPECT_TRUE(Task::sleep(DispatchTimeInterval::milliseconds(0), task));
  EXPECT_TRUE(Task::sleep(DispatchTimeInterval::nanoseconds(-5), task));

  // A long sleep resumes at once when the task is cancelled.
  std::promise<void> started;
  // Runs on its own thread, since the sleep would otherwise block the one that has to cancel it.
  std::future<std::optional<std::monostate>> result = std::async(std::launch::async, [&] {
    started.set_value();
    return Task::sleep(DispatchTimeInterval::seconds(3600), task);
  });
  // The promise shows only that the thread has started; if cancel() comes before the sleep begins,
  // that sleep still returns none, so both orders pass.
  started.get_future().wait();
  task.cancel();
  EXPECT_FALSE(result.get());
  EXPECT_TRUE(task.isCancelled());
  // Cancelled before the wait: no wait at all.
  EXPECT_FALSE(Task::sleep(DispatchTimeInterval::never(), task));
}

TEST(TaskTest, IntervalConversion) {
  using D = DispatchTimeInterval;
  EXPECT_EQ(D::seconds(2).nanosecondsCount(), 2000000000);
  EXPECT_EQ(D::milliseconds(3).nanosecondsCount(), 3000000);
  EXPECT_EQ(D::microseconds(4).nanosecondsCount(), 4000);
  EXPECT_EQ(D::nanoseconds(5).nanosecondsCount(), 5);
  EXPECT_EQ(D::never().nanosecondsCount(), std::nullopt);
  // Multiplying this by 1000000000 overflows, so the count stays at the maximum.
  EXPECT_EQ(D::seconds(std::numeric_limits<qint64>::max()).nanosecondsCount(),
            std::numeric_limits<qint64>::max());
}

}  // namespace
