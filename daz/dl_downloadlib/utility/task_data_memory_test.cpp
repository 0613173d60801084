#include "utility/task_data_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "utility/data_memory_manager.h"
#include "utility/mempool.h"
#include "utility/qj_errno.h"
#include "utility/slog_capture.h"
#include "utility/thread_test_util.h"

namespace {

constexpr int64_t kMiB = 1048576;

// A pool whose buffers are handed back at the end of each test.
class TaskDataMemroyTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (char* buffer : held_) EXPECT_EQ(pool_.FreeMemory(buffer), 0u);
    EXPECT_EQ(pool_.TaskCount(), 0u);
  }

  // One buffer of `mib` MiB for the task; the result of AllocMemory.
  int32_t Take(uint64_t task, int64_t mib, int noQuota = 0) {
    char* buffer = nullptr;
    int32_t ret = pool_.AllocMemory(task, &buffer, static_cast<uint32_t>(mib * kMiB), noQuota,
                                    __FILE__, __LINE__);
    if (ret == 0) held_.push_back(buffer);
    return ret;
  }
  // Takes 1 MiB buffers until refused; the MiB the task then holds.
  int64_t FillUntilRefused(uint64_t task) {
    while (Take(task, 1) == 0) {
      if (held_.size() > 1000) return -1;
    }
    int64_t use = 0;
    pool_.GetTaskTheoryMaxBufferCapacity(task, &use);
    return use / kMiB;
  }
  void Give(char* buffer) {
    for (auto it = held_.begin(); it != held_.end(); ++it) {
      if (*it == buffer) {
        held_.erase(it);
        break;
      }
    }
    EXPECT_EQ(pool_.FreeMemory(buffer), 0u);
  }

  SLogCapture log_;
  TaskDataMemroy pool_;
  std::vector<char*> held_;
};

TEST_F(TaskDataMemroyTest, DefaultsRefuseASingleTaskAboveFiftyMiB) {
  EXPECT_EQ(pool_.GetBufferSize(), 50 * kMiB);
  EXPECT_EQ(pool_.GetPoolSize(), 90 * kMiB);
  EXPECT_EQ(pool_.GetReserveSize(), 6 * kMiB);
  EXPECT_EQ(pool_.GetTaskMaxSize(), 50 * kMiB);
  // The test looks at the use before the buffer: the 51st MiB still passes.
  EXPECT_EQ(FillUntilRefused(1), 51);
  EXPECT_EQ(pool_.GetTaskMaxSize(), 50 * kMiB);  // S already equals T
  EXPECT_EQ(pool_.GetExceedSize(), 45 * kMiB);
  EXPECT_EQ(Take(1, 1), QJ_ERR_OVER_QUOTA);
  EXPECT_EQ(Take(1, 1, /*noQuota=*/1), 0);  // the quota does not apply
  EXPECT_TRUE(pool_.IsUseTooMuchMemory(1));
  EXPECT_FALSE(pool_.IsUseTooMuchMemory(2));
  // The marker of a task at its ceiling reaches the log, not standard output.
  EXPECT_GE(log_.Count("*T*"), 1);
}

TEST_F(TaskDataMemroyTest, CeilingGrowsInReserveStepsUpToTheBufferSize) {
  pool_.SetBufferSize(150 * kMiB);
  pool_.SetPoolSize(1000 * kMiB);
  struct Step {
    int64_t use_mib_before;  // what the task holds when it asks
    int64_t ceiling_mib_after;
  } const steps[] = {{40, 50}, {41, 56}, {44, 56}, {45, 62}, {50, 68}};
  int64_t held = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.use_mib_before);
    ASSERT_EQ(Take(1, step.use_mib_before - held, 1), 0);
    held = step.use_mib_before;
    ASSERT_EQ(Take(1, 1), 0);
    ++held;
    EXPECT_EQ(pool_.GetTaskMaxSize(), step.ceiling_mib_after * kMiB);
  }
  // Up to 150 MiB and no further; S never shrinks.
  EXPECT_EQ(FillUntilRefused(1), 151);
  EXPECT_EQ(pool_.GetTaskMaxSize(), 150 * kMiB);
  pool_.SetBufferSize(50 * kMiB);
  pool_.SetReserveBufferSize(10 * kMiB);
  EXPECT_EQ(pool_.GetTaskMaxSize(), 150 * kMiB);
}

TEST_F(TaskDataMemroyTest, ExceedCountsOnlyUseAboveTheReserve) {
  // Task 1 holds 2 + 4 MiB, task 2 holds 6 MiB: both at their reserve.
  ASSERT_EQ(Take(1, 2), 0);
  ASSERT_EQ(Take(1, 4), 0);
  char* four = held_.back();
  ASSERT_EQ(Take(2, 6), 0);
  EXPECT_EQ(pool_.GetExceedSize(), 0);
  ASSERT_EQ(Take(1, 1), 0);
  EXPECT_EQ(pool_.GetExceedSize(), 1 * kMiB);
  // Task 1 holds 7 MiB; giving back 4 MiB takes only the 1 MiB above R off.
  Give(four);
  EXPECT_EQ(pool_.GetExceedSize(), 0);
  // A buffer that crosses R counts only its part above R.
  ASSERT_EQ(Take(1, 10), 0);  // 3 -> 13 MiB
  EXPECT_EQ(pool_.GetExceedSize(), 7 * kMiB);
  ASSERT_EQ(Take(2, 2), 0);  // 6 -> 8 MiB
  EXPECT_EQ(pool_.GetExceedSize(), 9 * kMiB);
  EXPECT_EQ(pool_.GetSharePoolCapacity(), 81 * kMiB);
  pool_.UpdateCheckerSharePoolUse(3 * kMiB);
  EXPECT_EQ(pool_.GetSharePoolCapacity(), 78 * kMiB);
}

// The checkers' share takes from the pool and, with what the tasks hold,
// from the total budget: past it a task holding anything is refused, within
// its reserve too; one holding nothing still gets a buffer.
TEST_F(TaskDataMemroyTest, PoolAndCheckersShareRefuseTasksHoldingBuffers) {
  pool_.UpdateCheckerSharePoolUse(80 * kMiB);
  ASSERT_EQ(Take(1, 6), 0);
  ASSERT_EQ(Take(2, 6), 0);
  ASSERT_EQ(Take(1, 5), 0);  // use 6 (at R): not refused by the pool; E = 5
  EXPECT_EQ(pool_.GetSharePoolCapacity(), 5 * kMiB);
  EXPECT_EQ(Take(1, 1), QJ_ERR_OVER_QUOTA);  // 17 MiB held and 80 shared: past 96
  EXPECT_EQ(Take(2, 1), QJ_ERR_OVER_QUOTA);  // within its reserve, but holding 6
  EXPECT_EQ(Take(3, 6), 0);                  // holding nothing
  EXPECT_EQ(Take(3, 1), QJ_ERR_OVER_QUOTA);
  pool_.UpdateCheckerSharePoolUse(0);
  EXPECT_EQ(Take(1, 1), 0);
  EXPECT_EQ(Take(2, 1), 0);
}

TEST_F(TaskDataMemroyTest, SpecialTaskHasItsOwnCeiling) {
  const uint64_t vod = 0x500000007ULL;  // keyed by its low 32 bits
  pool_.SetSpecialTask(7, 32 * kMiB);
  pool_.UpdateCheckerSharePoolUse(500 * kMiB);  // the pool is exhausted
  EXPECT_EQ(FillUntilRefused(vod), 32);
  EXPECT_EQ(pool_.GetTaskTheoryMaxBufferCapacity(vod), 32 * kMiB);
  pool_.RemoveSpecialTask(vod);
  EXPECT_EQ(Take(vod, 1), QJ_ERR_OVER_QUOTA);  // now the pool rules apply
  pool_.SetSpecialTask(vod, 100 * kMiB);
  EXPECT_EQ(Take(vod, 1), 0);
}

TEST_F(TaskDataMemroyTest, LastFreeRemovesTheRecord) {
  char* a = nullptr;
  char* b = nullptr;
  ASSERT_EQ(pool_.AllocMemory(9, &a, 100, 0, __FILE__, __LINE__), 0);
  ASSERT_EQ(pool_.AllocMemory(9, &b, 300, 0, __FILE__, __LINE__), 0);
  std::memset(a, 0xAB, 100);
  std::memset(b, 0xCD, 300);
  EXPECT_EQ(pool_.GetBufferCapacity(b), 300u);
  EXPECT_EQ(pool_.GetBufferCapacity(nullptr), 0u);
  EXPECT_EQ(pool_.FreeMemory(a), 0u);
  EXPECT_TRUE(pool_.CheckIsLeak(9));
  EXPECT_EQ(
      log_.Count("Leak Memory:TaskID:9,alloc_count:2,free_count:1,alloc_size:400,free_size:100"),
      1);
  EXPECT_EQ(pool_.FreeMemory(b), 0u);
  EXPECT_FALSE(pool_.CheckIsLeak(9));
  EXPECT_EQ(pool_.TaskCount(), 0u);
  EXPECT_EQ(pool_.FreeMemory(nullptr), static_cast<uint32_t>(-1));
}

TEST_F(TaskDataMemroyTest, RaisingTheReserveRecomputesTheExceed) {
  ASSERT_EQ(Take(1, 12), 0);
  EXPECT_EQ(pool_.GetExceedSize(), 6 * kMiB);
  pool_.SetReserveBufferSize(6 * kMiB);  // unchanged: nothing happens
  EXPECT_EQ(log_.Count("exceed size recalc"), 0);
  pool_.SetReserveBufferSize(10 * kMiB);
  EXPECT_EQ(pool_.GetExceedSize(), 2 * kMiB);
  EXPECT_EQ(log_.Count("exceed size recalc: 6291456 -> 2097152"), 1);
}

TEST_F(TaskDataMemroyTest, LoadLevels) {
  struct Case {
    const char* name;
    int64_t capacity_mib;
    int32_t level;
  } const cases[] = {
      {"under 60 percent", 20, 1},
      {"between", 12, 2},
      {"above 90 percent", 11, 3},
  };
  char* buffer = nullptr;
  ASSERT_EQ(pool_.AllocMemory(5, &buffer, 10 * kMiB, 1, __FILE__, __LINE__), 0);
  held_.push_back(buffer);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pool_.SetSpecialTask(5, c.capacity_mib * kMiB);
    EXPECT_EQ(pool_.GetTaskMemLoadLevel(buffer), c.level);
  }
  // Within the reserve, light up to 80 percent of the capacity.
  pool_.SetSpecialTask(5, 13 * kMiB);
  EXPECT_EQ(pool_.GetTaskMemLoadLevel(buffer), 2);
  pool_.SetReserveBufferSize(11 * kMiB);
  EXPECT_EQ(pool_.GetTaskMemLoadLevel(buffer), 1);
  EXPECT_EQ(pool_.GetTaskMemLoadLevel(nullptr), -1);

  // An ordinary task: its reserve or use plus what is left of the pool.
  pool_.RemoveSpecialTask(5);
  pool_.SetReserveBufferSize(6 * kMiB);
  int64_t use = 0;
  EXPECT_EQ(pool_.GetTaskTheoryMaxBufferCapacity(5, &use), 50 * kMiB);
  EXPECT_EQ(use, 10 * kMiB);
  pool_.UpdateCheckerSharePoolUse(70 * kMiB);  // 90 + 10 - 4 - 70
  EXPECT_EQ(pool_.GetTaskTheoryMaxBufferCapacity(5), 26 * kMiB);
  EXPECT_EQ(pool_.GetTaskTheoryMaxBufferCapacity(6, &use), 22 * kMiB);
  EXPECT_EQ(use, 0);
}

// All tasks together hold at most the pool plus one reserve, also when each
// stays within its own reserve (100 downloads at once would otherwise hold
// a reserve each); a task holding nothing still gets its buffer, and past
// half the budget every task is heavily loaded, so it writes at once.
TEST_F(TaskDataMemroyTest, AllTasksTogetherStayWithinThePoolAndOneReserve) {
  pool_.SetPoolSize(10 * kMiB);  // budget 16 MiB with the 6 MiB reserve
  ASSERT_EQ(pool_.TotalBudget(), 16 * kMiB);
  char* first = nullptr;
  ASSERT_EQ(pool_.AllocMemory(1, &first, static_cast<uint32_t>(kMiB), 0, __FILE__, __LINE__), 0);
  held_.push_back(first);
  EXPECT_EQ(pool_.GetTaskMemLoadLevel(first), 1) << "one task, light";
  struct Step {
    const char* name;
    uint64_t task;
    int64_t mib;
    int32_t result;
    int64_t totalAfterMib;
  } const steps[] = {
      {"within its reserve", 1, 3, 0, 4},
      {"another task", 2, 4, 0, 8},
      {"a third", 3, 4, 0, 12},
      {"a fourth reaches the budget", 4, 4, 0, 16},
      {"a task holding something is refused", 1, 1, 111031, 16},
      {"even within its reserve", 2, 1, 111031, 16},
      {"a task holding nothing gets its buffer", 5, 1, 0, 17},
      {"but no second one", 5, 1, 111031, 17},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    EXPECT_EQ(Take(step.task, step.mib), step.result);
    EXPECT_EQ(pool_.GetTotalUse(), step.totalAfterMib * kMiB);
  }
  EXPECT_EQ(pool_.GetTaskMemLoadLevel(first), 3) << "past half the budget";
  EXPECT_EQ(Take(1, 1, 1), 0) << "without quota as before";
  // What reaches the disk makes room again.
  Give(first);
  Give(held_.back());
  EXPECT_EQ(pool_.GetTotalUse(), 16 * kMiB);
  EXPECT_EQ(Take(1, 1), 111031);
  Give(held_.front());  // task 1's 3 MiB
  EXPECT_EQ(Take(1, 1), 0);
  EXPECT_EQ(pool_.GetTotalUse(), 14 * kMiB);
  // A special task keeps its own ceiling whatever the others hold.
  pool_.SetSpecialTask(9, 4 * kMiB);
  EXPECT_EQ(Take(9, 1), 0);
  EXPECT_EQ(Take(9, 1), 0);
}

// Freed blocks are kept and handed out again (no new pages to fault in):
// a small one for its own length, a large one for any large length; every
// kept block goes once no task holds a buffer.
TEST_F(TaskDataMemroyTest, FreedBlocksAreReusedSmallByLengthLargeForAnyLength) {
  ASSERT_EQ(Take(1, 1, 1), 0);
  char* first = held_.back();
  ASSERT_EQ(Take(1, 1, 1), 0);  // the task keeps holding one throughout
  const uint64_t mapped = pool_.GetMappedCount();
  Give(first);
  EXPECT_EQ(pool_.GetKeptCount(), 1u);
  EXPECT_EQ(pool_.GetKeptBytes(), kMiB);
  ASSERT_EQ(Take(2, 1, 1), 0);
  EXPECT_EQ(held_.back(), first) << "the kept block goes to the next request of its length";
  EXPECT_EQ(pool_.GetKeptCount(), 0u);
  int64_t use = 0;
  pool_.GetTaskTheoryMaxBufferCapacity(2, &use);
  EXPECT_EQ(use, kMiB) << "a reused block is counted like a new one";

  // A large block serves other large lengths, grown or cut to them; every
  // byte is written, so a block too short for its length shows.
  struct Case {
    uint32_t length;
    int64_t kept_after_free;  // one block kept, in whole pages
  };
  const Case cases[] = {
      {2 * 1024 * 1024, 2 * kMiB},  // grown from 1 MiB
      {65536 + 100, 65536 + 4096},  // cut down
      {300 * 1024, 300 * 1024},     // grown again
      {TaskDataMemroy::kAlignMinLength, TaskDataMemroy::kAlignMinLength},
  };
  Give(held_.back());
  for (const Case& c : cases) {
    ASSERT_EQ(pool_.GetKeptCount(), 1u);
    char* buffer = nullptr;
    ASSERT_EQ(pool_.AllocMemory(1, &buffer, c.length, 1, __FILE__, __LINE__), 0);
    EXPECT_EQ(pool_.GetKeptCount(), 0u) << c.length;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer) % 4096, 0u) << c.length;
    EXPECT_EQ(pool_.GetBufferCapacity(buffer), c.length);
    std::memset(buffer, 0x5A, c.length);
    EXPECT_EQ(pool_.FreeMemory(buffer), 0u);
    EXPECT_EQ(pool_.GetKeptBytes(), c.kept_after_free) << c.length;
  }
  EXPECT_EQ(pool_.GetMappedCount(), mapped) << "no large request needed a fresh mapping";

  // Small blocks serve their own length only, and blocks below 16 KiB are
  // not kept.
  char* tiny = nullptr;
  ASSERT_EQ(pool_.AllocMemory(1, &tiny, 4096, 1, __FILE__, __LINE__), 0);
  EXPECT_EQ(pool_.FreeMemory(tiny), 0u);
  EXPECT_EQ(pool_.GetKeptCount(), 1u);
  // A peer's 16 KiB data block is kept and comes back for the next one.
  char* block = nullptr;
  ASSERT_EQ(pool_.AllocMemory(1, &block, 16384, 1, __FILE__, __LINE__), 0);
  EXPECT_EQ(pool_.GetKeptCount(), 1u) << "the large kept block does not serve a small length";
  EXPECT_EQ(pool_.FreeMemory(block), 0u);
  EXPECT_EQ(pool_.GetKeptBytes(), TaskDataMemroy::kAlignMinLength + 16384);
  char* again = nullptr;
  ASSERT_EQ(pool_.AllocMemory(2, &again, 16384, 1, __FILE__, __LINE__), 0);
  EXPECT_EQ(again, block);
  EXPECT_EQ(pool_.FreeMemory(again), 0u);
  char* other = nullptr;
  ASSERT_EQ(pool_.AllocMemory(2, &other, 20000, 1, __FILE__, __LINE__), 0);
  EXPECT_EQ(pool_.GetKeptCount(), 2u) << "nor a small one another length";
  EXPECT_EQ(pool_.FreeMemory(other), 0u);

  // The last buffer back: nothing is kept.
  Give(held_.back());
  EXPECT_EQ(pool_.TaskCount(), 0u);
  EXPECT_EQ(pool_.GetKeptBytes(), 0);
  EXPECT_EQ(pool_.GetKeptCount(), 0u);
  EXPECT_EQ(pool_.GetPeakUse(), 0);
}

// What the pool holds, in use and kept, stays within the most the tasks held
// at once (or 8 MiB); what is kept within twice the use (at least 8 MiB) and the
// buffer size T; checked after every step of mixed traffic.
TEST_F(TaskDataMemroyTest, KeptBlocksStayWithinTheUseAndItsPeak) {
  const uint32_t lengths[] = {16384, 65536, 65536 + 4096, 131072, 262144, 300000, 1048576, 2097152};
  struct Run {
    int64_t buffer_size;  // T
    int64_t fill;         // what the tasks take before giving back
  };
  const Run runs[] = {{50 * kMiB, 96 * kMiB}, {50 * kMiB, 20 * kMiB}, {12 * kMiB, 40 * kMiB}};
  for (const Run& run : runs) {
    pool_.SetBufferSize(run.buffer_size);
    std::vector<char*> taken;
    uint32_t seed = 7;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    auto check = [&](const char* step) {
      const int64_t use = pool_.GetTotalUse(), kept = pool_.GetKeptBytes();
      EXPECT_LE(use + kept, std::max(TaskDataMemroy::kKeepMaxBytes, pool_.GetPeakUse())) << step;
      EXPECT_LE(kept, std::min(run.buffer_size, std::max(TaskDataMemroy::kKeepMaxBytes, 2 * use)))
          << step;
    };
    // Waves: the tasks fill up, give most back in an arbitrary order, fill
    // up again with other lengths.
    for (int wave = 0; wave < 4; ++wave) {
      while (pool_.GetTotalUse() < run.fill) {
        char* b = nullptr;
        const uint32_t length = lengths[(next() >> 8) % 8];
        ASSERT_EQ(pool_.AllocMemory(1 + next() % 100, &b, length, 1, __FILE__, __LINE__), 0);
        std::memset(b, 0x33, length);
        taken.push_back(b);
        check("take");
      }
      while (taken.size() > 3) {
        const size_t i = (next() >> 8) % taken.size();
        EXPECT_EQ(pool_.FreeMemory(taken[i]), 0u);
        taken[i] = taken.back();
        taken.pop_back();
        check("give");
      }
    }
    // Quiet tasks holding little: no more than 8 MiB is kept.
    EXPECT_LE(pool_.GetKeptBytes(), TaskDataMemroy::kKeepMaxBytes);
    for (char* b : taken) EXPECT_EQ(pool_.FreeMemory(b), 0u);
    EXPECT_EQ(pool_.GetKeptBytes(), 0);
    EXPECT_EQ(pool_.GetPeakUse(), 0);
  }
}

// The checkers' read-back buffers come from the same blocks as the tasks'
// but count to no task: the tasks' use, the exceed and every task's quota
// stay as they were. Given back, a large one is kept for the next buffer
// (a task's or a checker's) while tasks hold buffers, and unmapped with the
// rest once none does.
TEST_F(TaskDataMemroyTest, CheckerBuffersAreTheBlocksOfNoTask) {
  ASSERT_EQ(Take(1, 1), 0);
  const int64_t use = pool_.GetTotalUse(), exceed = pool_.GetExceedSize();
  char* read = nullptr;
  ASSERT_EQ(pool_.AllocCheckerBuffer(&read, 262144), 0);
  std::memset(read, 0x5a, 262144);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(read) % 4096, 0u) << "a large one starts on a page";
  EXPECT_EQ(pool_.CheckerBufferCount(), 1u);
  EXPECT_EQ(pool_.GetTotalUse(), use);
  EXPECT_EQ(pool_.GetExceedSize(), exceed);
  EXPECT_EQ(pool_.TaskCount(), 1u);
  const uint64_t mapped = pool_.GetMappedCount();
  EXPECT_EQ(pool_.FreeMemory(read), 0u);
  EXPECT_EQ(pool_.CheckerBufferCount(), 0u);
  EXPECT_EQ(pool_.GetKeptBytes(), 262144) << "kept while a task holds a buffer";
  char* again = nullptr;
  ASSERT_EQ(pool_.AllocCheckerBuffer(&again, 200000), 0);
  EXPECT_EQ(pool_.GetMappedCount(), mapped) << "the kept block serves the next read";
  EXPECT_EQ(pool_.FreeMemory(again), 0u);
  char* small = nullptr;
  ASSERT_EQ(pool_.AllocCheckerBuffer(&small, 100), 0);
  EXPECT_EQ(pool_.FreeMemory(small), 0u);
  Give(held_.back());
  EXPECT_EQ(pool_.GetKeptBytes(), 0) << "no task holds a buffer: the kept blocks go";
  EXPECT_EQ(pool_.TaskCount(), 0u);
}

// Waiters hear of the next buffer given back, once; a cancelled one does
// not; one that registers again from its notice waits for the next buffer.
TEST_F(TaskDataMemroyTest, LargeBuffersStartOnAPageBoundaryNewOrKept) {
  // Lengths around the threshold; every byte of each buffer is written, so a
  // block too short for its lead shows under the sanitizers.
  const uint32_t lengths[] = {1,
                              4096,
                              TaskDataMemroy::kKeepMinLength - 1,
                              TaskDataMemroy::kKeepMinLength,
                              TaskDataMemroy::kAlignMinLength - 1,
                              TaskDataMemroy::kAlignMinLength,
                              TaskDataMemroy::kAlignMinLength + 100,
                              2 * 1024 * 1024};
  for (int round = 0; round < 2; ++round) {  // the second round reuses kept blocks
    std::vector<char*> taken;
    for (uint32_t length : lengths) {
      char* buffer = nullptr;
      ASSERT_EQ(pool_.AllocMemory(1, &buffer, length, 1, __FILE__, __LINE__), 0);
      std::memset(buffer, 0x5A, length);
      EXPECT_EQ(pool_.GetBufferCapacity(buffer), length);
      if (length >= TaskDataMemroy::kAlignMinLength) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer) % 4096, 0u) << length;
      }
      taken.push_back(buffer);
    }
    if (round == 0) {
      ASSERT_EQ(Take(1, 1, 1), 0);  // the task stays, so blocks are kept
    }
    for (char* buffer : taken) EXPECT_EQ(pool_.FreeMemory(buffer), 0u);
    if (round == 0) {
      EXPECT_EQ(pool_.GetKeptCount(), 5u) << "from kKeepMinLength up";
    }
  }
}

#if defined(__SANITIZE_ADDRESS__)
// Large buffers are mappings of the pool's own, which the address sanitizer
// does not watch by itself: a byte past a buffer's length, or a byte of a
// freed buffer whose block is kept, is reported as on the heap.
TEST_F(TaskDataMemroyTest, TheSanitizerSeesOverrunsAndUsesAfterTheFreeOfLargeBuffers) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const uint32_t length = TaskDataMemroy::kAlignMinLength + 100;
  EXPECT_DEATH(
      {
        char* buffer = nullptr;
        if (pool_.AllocMemory(1, &buffer, length, 1, __FILE__, __LINE__) == 0) {
          std::memset(buffer, 1, length);
          reinterpret_cast<volatile char*>(buffer)[length] = 1;
        }
      },
      "use-after-poison");
  EXPECT_DEATH(
      {
        char* buffer = nullptr;
        if (Take(1, 1, 1) == 0 &&
            pool_.AllocMemory(1, &buffer, length, 1, __FILE__, __LINE__) == 0) {
          pool_.FreeMemory(buffer);
          if (pool_.GetKeptCount() == 1) reinterpret_cast<volatile char*>(buffer)[0] = 1;
        }
      },
      "use-after-poison");
}
#endif

TEST_F(TaskDataMemroyTest, FreedBufferWaitersAreToldOnce) {
  struct Waiter {
    int told = 0;
    TaskDataMemroy* again = nullptr;
    static void Notify(void* self) {
      auto* w = static_cast<Waiter*>(self);
      ++w->told;
      if (w->again != nullptr) w->again->WaitForFreedBuffer(w, &Notify);
    }
  };
  Waiter a, b, c;
  c.again = &pool_;
  pool_.WaitForFreedBuffer(&a, &Waiter::Notify);
  pool_.WaitForFreedBuffer(&a, &Waiter::Notify);  // the same waiter once
  pool_.WaitForFreedBuffer(&b, &Waiter::Notify);
  pool_.WaitForFreedBuffer(&c, &Waiter::Notify);
  pool_.CancelFreedBufferWait(&b);
  EXPECT_EQ(pool_.FreedBufferWaiters(), 2u);
  ASSERT_EQ(Take(1, 1, 1), 0);
  EXPECT_EQ(a.told, 0) << "taking a buffer tells nobody";
  Give(held_.back());
  EXPECT_EQ(a.told, 1);
  EXPECT_EQ(b.told, 0);
  EXPECT_EQ(c.told, 1);
  EXPECT_EQ(pool_.FreedBufferWaiters(), 1u) << "c waits again";
  ASSERT_EQ(Take(1, 1, 1), 0);
  Give(held_.back());
  EXPECT_EQ(a.told, 1);
  EXPECT_EQ(c.told, 2);
  c.again = nullptr;
  pool_.CancelFreedBufferWait(&c);
}

TEST_F(TaskDataMemroyTest, LengthsThatCannotCarryTheHeaderAreRefused) {
  // length + 16 would wrap to a tiny block that the caller then overruns.
  char* buffer = nullptr;
  EXPECT_EQ(pool_.AllocMemory(1, &buffer, UINT32_MAX - 8, 1, __FILE__, __LINE__), QJ_ERR_NO_MEMORY);
  EXPECT_EQ(buffer, nullptr);
  int64_t use = -1;
  pool_.GetTaskTheoryMaxBufferCapacity(1, &use);
  EXPECT_EQ(use, 0);  // nothing counted
  EXPECT_EQ(pool_.GetExceedSize(), 0);
  // The task's (empty) record stays until a buffer of it comes back.
  EXPECT_EQ(pool_.TaskCount(), 1u);
  ASSERT_EQ(pool_.AllocMemory(1, &buffer, 1, 0, __FILE__, __LINE__), 0);
  EXPECT_EQ(pool_.FreeMemory(buffer), 0u);
}

TEST_F(TaskDataMemroyTest, DestructorReportsTasksStillHoldingBuffers) {
  char* buffer = nullptr;
  {
    TaskDataMemroy doomed;
    ASSERT_EQ(doomed.AllocMemory(77, &buffer, 64, 0, __FILE__, __LINE__), 0);
  }
  EXPECT_EQ(
      log_.Count("Leak Memory:TaskID:77,alloc_count:1,free_count:0,alloc_size:64,free_size:0"), 1);
  pal_free(buffer - TaskDataMemroy::kHeaderSize);  // the pool leaves buffers allocated
}

class TaskMemorySlotTest : public EngineThreadTest {};

TEST_F(TaskMemorySlotTest, OnePoolPerThread) {
  EXPECT_EQ(qj_get_thread_task_memory_manager(), nullptr);
  EXPECT_EQ(data_memory_free_buffer(nullptr), static_cast<uint32_t>(-1));
  ASSERT_EQ(qj_init_thread_task_memory_manager(), 0);
  TaskDataMemroy* pool = qj_get_thread_task_memory_manager();
  ASSERT_NE(pool, nullptr);
  ASSERT_EQ(qj_init_thread_task_memory_manager(), 0);
  EXPECT_EQ(qj_get_thread_task_memory_manager(), pool);

  char* buffer = nullptr;
  ASSERT_EQ(pool->AllocMemory(3, &buffer, 10, 0, __FILE__, __LINE__), 0);
  EXPECT_EQ(data_memory_free_buffer(buffer), 0u);
  EXPECT_FALSE(pool->CheckIsLeak(3));
  // The tasks' buffer releaser forwards to the same pool.
  ASSERT_EQ(pool->AllocMemory(4, &buffer, 10, 0, __FILE__, __LINE__), 0);
  TaskMemoryFree releaser;
  IDataMemoryFree& free_interface = releaser;
  free_interface.FreeDataBuffer(buffer);
  EXPECT_FALSE(pool->CheckIsLeak(4));

  pthread_t worker = StartWorker();
  RunOn(worker, [] { EXPECT_EQ(qj_get_thread_task_memory_manager(), nullptr); });
  qj_uninit_thread_task_memory_manager();
  EXPECT_EQ(qj_get_thread_task_memory_manager(), nullptr);
}

TEST(TaskMemorySlotWithoutThreadTest, RefusedOffEngineThreads) {
  EXPECT_EQ(qj_init_thread_task_memory_manager(), QJ_ERR_INVALID_ARG);
  EXPECT_EQ(qj_get_thread_task_memory_manager(), nullptr);
}

}  // namespace
