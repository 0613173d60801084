// The loop-thread frame: loop, clock and messenger come up together and the
// loop runs out once the frame is taken down.
#include "ptl/transport/env/ptl_context.h"

#include <gtest/gtest.h>

#include <thread>

#include "ptl/transport/env/ptl_timing.h"

namespace PTL {
namespace {

TEST(PtlAsynFrameTest, UpRunAndDown) {
  PtlTiming::ScaleForTest(1000);  // a 5 ms clock
  PtlAsynFrame frame;
  ASSERT_EQ(frame.Init(), 0);
  ASSERT_NE(frame.msger, nullptr);
  EXPECT_EQ(frame.clocks.clock.Interval(), 5u);
  struct State {
    PtlAsynFrame* frame;
    Clock::iterator watch;
    int ticks = 0;
    bool posted = false;
  } st{&frame, {}, 0, false};
  st.watch = frame.clocks.clock.WatchTick(
      [](Clock* c, uint64_t, unsigned long user) {
        auto* s = reinterpret_cast<State*>(user);
        if (++s->ticks == 2) c->StopWatch(s->watch);
      },
      reinterpret_cast<unsigned long>(&st));
  std::thread other([&] { frame.msger->Post([&st] { st.posted = true; }); });
  other.join();
  for (int i = 0; i < 100000 && (st.ticks < 2 || !st.posted); ++i) frame.loop.RunOnce(UV_RUN_ONCE);
  EXPECT_EQ(st.ticks, 2);
  EXPECT_TRUE(st.posted);
  frame.Uninit();
  EXPECT_EQ(frame.loop.Run(), 0);  // nothing left to keep it going
  PtlTiming::Reset();
}

}  // namespace
}  // namespace PTL
