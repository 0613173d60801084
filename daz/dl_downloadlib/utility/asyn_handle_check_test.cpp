// The engine-thread lag guard: the cap decisions as a table, the history
// window, and a probe posted to a real engine thread on a manual clock.
#include "utility/asyn_handle_check.h"

#include <gtest/gtest.h>

#include <atomic>

#include "utility/global_info.h"
#include "utility/pal_time.h"
#include "utility/singleton_ex.h"
#include "utility/thread_test_util.h"

namespace asyn_handle_check_test {

TEST(AsynHandleCheckTest, CapDecisions) {
  struct Case {
    const char* name;
    uint64_t earlierDelay;  // one earlier probe (0: none) sets the average
    uint64_t delay;
    int32_t pipes;
    uint32_t queue;
    int32_t cap;
    int32_t want;
  } cases[] = {
      {"quiet stays off", 0, 379, 50, 20000, -1, -1},
      {"380 ms sets 100", 0, 380, 50, 100, -1, 100},
      {"380 ms with 200 pipes sets 160", 0, 380, 200, 100, -1, 160},
      {"20001 queued sets", 0, 10, 50, 20001, -1, 100},
      {"at the cap while slow holds", 200, 200, 100, 100, 100, 100},
      {"100 ms, avg 100, 17999 queued lifts", 100, 100, 50, 17999, 100, -1},
      {"100 ms, avg 100, 18000 queued holds", 100, 100, 50, 18000, 100, 100},
      {"between 150 and 379 holds", 0, 300, 60, 100, 100, 100},
      {"above 379 under the cap tightens from the pipes", 0, 400, 150, 100, 200, 120},
      {"above 379 at the cap holds", 0, 400, 200, 100, 100, 100},
      {"queue above 20000 tightens", 0, 10, 150, 20001, 200, 120},
  };
  for (const Case& c : cases) {
    AsynHandleCheck guard;
    if (c.earlierDelay != 0) guard.ApplyDelay(c.earlierDelay, c.pipes, 0, -1 == c.cap ? -1 : c.cap);
    EXPECT_EQ(guard.ApplyDelay(c.delay, c.pipes, c.queue, c.cap), c.want) << c.name;
  }
}

TEST(AsynHandleCheckTest, HistoryKeepsFiveCumulativeDelays) {
  AsynHandleCheck guard;
  for (uint64_t d : {10, 20, 30, 40, 50}) guard.ApplyDelay(d, 0, 0, -1);
  EXPECT_EQ(guard.History(), (std::deque<uint64_t>{10, 30, 60, 100, 150}));
  EXPECT_EQ(guard.AverageDelay(), 35u);  // (150 - 10) / 4
  guard.ApplyDelay(60, 0, 0, -1);
  EXPECT_EQ(guard.History(), (std::deque<uint64_t>{30, 60, 100, 150, 210}));
}

using AsynHandleCheckThreadTest = EngineThreadTest;

TEST_F(AsynHandleCheckThreadTest, ProbeMeasuresTheWaitOfAPostedEvent) {
  PalManualClock clock;
  ScopedPalClock scoped(&clock);
  GlobalInfo* info = SingletonEx<GlobalInfo>::CreateInstance();
  ASSERT_NE(info, nullptr);
  info->data_pipe_count = 150;
  info->inner_force_pipe_limit = -1;
  pthread_t w = StartWorker();
  AsynHandleCheck* guard = nullptr;
  RunOn(w, [&] {
    guard = new AsynHandleCheck;
    // A quiet thread without a cap posts nothing and forgets its history.
    guard->ApplyDelay(5, 0, 0, -1);
    guard->DoAsynHandleCheck();
    EXPECT_FALSE(guard->ProbePending());
    EXPECT_TRUE(guard->History().empty());
    // With a cap set the probe goes out; the clock moves 400 ms before it runs.
    info->inner_force_pipe_limit = 200;
    guard->DoAsynHandleCheck();
    EXPECT_TRUE(guard->ProbePending());
    guard->DoAsynHandleCheck();  // one probe at a time
    clock.AdvanceMs(400);
  });
  std::atomic<bool> done{false};
  for (int i = 0; i < 2000 && !done; ++i) {
    RunOn(w, [&] { done = !guard->ProbePending(); });
  }
  EXPECT_TRUE(done.load());
  RunOn(w, [&] {
    EXPECT_EQ(guard->History(), std::deque<uint64_t>{400});
    delete guard;
  });
  EXPECT_EQ(info->inner_force_pipe_limit, 120);
  info->inner_force_pipe_limit = -1;
  info->data_pipe_count = 0;
  SingletonEx<GlobalInfo>::DestroyInstance();
}

}  // namespace asyn_handle_check_test
