/*
 * Two tests run real threads against one holder, one counting updates made through modify() and
 * one looking for half-written values in copies. The third stays on one thread and checks that a
 * change may re-enter the lock.
 */
#include "JVBasicService/Atomic.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(AtomicTest, ModifyLosesNoUpdateUnderContention) {
  Atomic<long> counter(0);
  constexpr int kThreads = 8;
  constexpr int kIncrements = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kIncrements; ++i) counter.modify([](long& value) { ++value; });
    });
  }
  for (auto& thread : threads) thread.join();
  // 8 threads of 20000 increments make 160000; a lost update would leave the count lower.
  EXPECT_EQ(counter.wrappedValue(), long{kThreads} * kIncrements);
}

TEST(AtomicTest, ReadsSeeTheOldOrTheNewValueNeverAMixture) {
  // Each value is a long vector of one repeated number; a torn read would
  // show two different numbers.
  Atomic<std::vector<int>> shared(std::vector<int>(4096, 0));
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      while (!stop) {
        std::vector<int> seen = shared.wrappedValue();
        for (int v : seen) {
          if (v != seen.front()) {
            ++torn;
            break;
          }
        }
      }
    });
  }
  // The readers keep copying until `stop` is set after the last write, so reads can overlap the
  // replacements.
  for (int i = 1; i <= 2000; ++i) shared.setWrappedValue(std::vector<int>(4096, i));
  stop = true;
  // Joining first makes the count of torn reads final before it is checked.
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(shared.wrappedValue().front(), 2000);
}

TEST(AtomicTest, ModifyMayReadTheWrapperAgainAndReturnsTheResult) {
  Atomic<int> value(20);
  int before = value.modify([&](int& held) {
    // Reads 20, before the 22 is added, and that is what modify() hands back.
    int seen = value.wrappedValue();  // the recursive lock lets this through
    held += 22;
    return seen;
  });
  EXPECT_EQ(before, 20);
  EXPECT_EQ(value.wrappedValue(), 42);
  EXPECT_EQ(&value.projectedValue(), &value);
}

}  // namespace
