/*
 * Exercises a pool that runs submitted checks on a fixed number of worker threads. The checks
 * signal a Gate from their worker, and the test body waits on it before it cancels or reads
 * counters, so the expected numbers don't hang on scheduling. Checks capture the test's locals by
 * reference, so cancelAll or the pool's destruction has to end them before those locals go.
 */
#include "task/daz_content_checks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// A latch the test opens once.
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  int count = 0;
  void add() {
    std::lock_guard<std::mutex> lock(m);
    ++count;
    cv.notify_all();
  }
  bool waitFor(int n) {
    std::unique_lock<std::mutex> lock(m);
    // The predicate is tested before sleeping, so an add() that came first is not lost; after 30
    // seconds a stuck test fails instead of hanging.
    return cv.wait_for(lock, std::chrono::seconds(30), [&] { return count >= n; });
  }
};

TEST(DazContentChecksTest, EveryCheckRunsOnAtMostTheGivenWorkers) {
  dazContentChecks checks(2);
  std::atomic<int> running{0}, most{0}, done{0};
  Gate finished;
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(checks.submit([&](const std::atomic<bool>&) {
      const int now = ++running;
      // A failed exchange reloads `seen`, so the loop ends once `most` holds at least `now`,
      // whichever thread stored it.
      for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      --running;
      ++done;
      finished.add();
    }));
  }
  ASSERT_TRUE(finished.waitFor(20));
  EXPECT_EQ(20, done.load());
  EXPECT_LE(most.load(), 2);
  EXPECT_GE(most.load(), 1);
  checks.cancelAll();
  EXPECT_EQ(20u, checks.started());
  EXPECT_EQ(0u, checks.dropped());
}

// cancelAll: the queued checks never run, the running ones are told and
// cancelAll returns only after they returned; then checks run again.
TEST(DazContentChecksTest, CancelDropsQueuedStopsRunningAndWaitsForThem) {
  dazContentChecks checks(2);
  Gate inside;
  std::atomic<int> ended{0}, ranLate{0};
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(checks.submit([&](const std::atomic<bool>& cancelled) {
      inside.add();
      while (!cancelled.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      // Still busy a while after being told: cancelAll must wait for it.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ++ended;
    }));
  }
  for (int i = 0; i < 10; ++i)
    ASSERT_TRUE(checks.submit([&](const std::atomic<bool>&) { ++ranLate; }));
  // Both workers must be inside a check before the count is read: 2 running plus 10 queued make 12
  // pending.
  ASSERT_TRUE(inside.waitFor(2));
  EXPECT_EQ(12u, checks.pending());
  checks.cancelAll();
  EXPECT_EQ(2, ended.load());
  EXPECT_EQ(0, ranLate.load());
  EXPECT_EQ(0u, checks.pending());
  EXPECT_EQ(2u, checks.started());
  EXPECT_EQ(10u, checks.dropped());

  Gate again;
  ASSERT_TRUE(checks.submit([&](const std::atomic<bool>& cancelled) {
    EXPECT_FALSE(cancelled.load());
    again.add();
  }));
  EXPECT_TRUE(again.waitFor(1));
  checks.cancelAll();
  EXPECT_EQ(3u, checks.started());
}

// A pool that goes with checks queued and running ends them the same way.
TEST(DazContentChecksTest, DestructionCancelsAndWaits) {
  std::atomic<int> ended{0};
  Gate inside;
  {
    dazContentChecks checks(1);
    ASSERT_TRUE(checks.submit([&](const std::atomic<bool>& cancelled) {
      inside.add();
      while (!cancelled.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ++ended;
    }));
    // The only worker is held by the first check, so this one stays queued; had it run, `ended`
    // would show the extra 100.
    ASSERT_TRUE(checks.submit([&](const std::atomic<bool>&) { ended += 100; }));
    ASSERT_TRUE(inside.waitFor(1));
  }
  EXPECT_EQ(1, ended.load());
}

}  // namespace
