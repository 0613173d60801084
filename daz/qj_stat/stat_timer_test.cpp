#include "qj_stat/stat_timer.h"

#include <gtest/gtest.h>

namespace {

// Counts expiries; after the third it hands the timer back, which closes
// the handle and deletes the timer on the loop (ASan reports any leak or
// late use).
struct Listener : StatTimerEvent {
  int fired = 0;
  int last_id = -1;
  void OnStatTimerCallBack(StatTimer* timer, int id) override {
    last_id = id;
    if (++fired == 3) timer->UninitTimer();
  }
};

TEST(StatTimerTest, FiresRepeatedlyThenDeletesItselfAfterUninit) {
  uv_loop_t loop;
  ASSERT_EQ(uv_loop_init(&loop), 0);
  Listener listener;
  auto* timer = new StatTimer(&loop, 42);
  timer->SetListener(&listener);
  ASSERT_TRUE(timer->InitTimer());
  timer->StartTimer(1, 1);
  timer->StartTimer(100000, 100000);  // already running: unchanged
  uv_run(&loop, UV_RUN_DEFAULT);      // returns once the closed handle is gone
  EXPECT_EQ(listener.fired, 3);
  EXPECT_EQ(listener.last_id, 42);
  EXPECT_EQ(uv_loop_close(&loop), 0);
}

TEST(StatTimerTest, StoppedTimerDoesNotFire) {
  uv_loop_t loop;
  ASSERT_EQ(uv_loop_init(&loop), 0);
  Listener listener;
  auto* timer = new StatTimer(&loop, 1);
  timer->SetListener(&listener);
  ASSERT_TRUE(timer->InitTimer());
  timer->StartTimer(0, 0);
  timer->StopTimer();
  timer->UninitTimer();
  uv_run(&loop, UV_RUN_DEFAULT);
  EXPECT_EQ(listener.fired, 0);
  EXPECT_EQ(uv_loop_close(&loop), 0);
}

}  // namespace
