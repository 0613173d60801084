// The loop's deferred calls, messenger, timers, clock and threads. Time is
// never measured: the clock's first tick is checked against the loop's own
// cached time, and every wait is bounded by loop iterations.
#include "ptl/transport/core/event_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ptl/transport/core/clock.h"
#include "ptl/transport/core/thread.h"
#include "ptl/transport/core/thread_msger.h"
#include "ptl/transport/core/timer.h"

namespace PTL {
namespace {

struct LoopFixture {
  EventLoop loop;
  LoopFixture() { EXPECT_EQ(loop.Init(), 0); }
  // Runs iterations until done() or the bound is reached.
  void RunUntil(const std::function<bool()>& done, int bound = 100000) {
    for (int i = 0; i < bound && !done(); ++i) loop.RunOnce(UV_RUN_ONCE);
  }
};

struct Case {
  const char* name;
  std::function<void()> run;
};

TEST(PtlEventLoopTest, Behaviours) {
  std::vector<Case> cases = {
      {"a call pushed inside a batch runs on the next iteration",
       [] {
         LoopFixture f;
         std::vector<std::string> order;
         int iteration = 0;
         f.loop.CallQueue().Push([&] {
           order.push_back("a");
           f.loop.CallQueue().Push([&] { order.push_back("c@" + std::to_string(iteration)); });
         });
         f.loop.CallQueue().Push([&] { order.push_back("b@" + std::to_string(iteration)); });
         while (order.size() < 3 && iteration < 10) {
           f.loop.RunOnce(UV_RUN_NOWAIT);
           ++iteration;
         }
         EXPECT_EQ(order, (std::vector<std::string>{"a", "b@0", "c@1"}));
         f.loop.Run();
       }},
      {"ten posts from another thread run in order after one wake-up",
       [] {
         LoopFixture f;
         int err = 0;
         ThreadMsger* m = f.loop.CreatThreadMsger(err);
         ASSERT_NE(m, nullptr);
         std::vector<int> seen;
         std::vector<int> batchesSeen;
         int batch = 0;
         // A post from inside DoWork runs in a later batch.
         std::thread poster([&] {
           for (int i = 0; i < 10; ++i)
             m->Post([&seen, &batchesSeen, &batch, i] {
               seen.push_back(i);
               batchesSeen.push_back(batch);
             });
         });
         poster.join();
         f.loop.RunOnce(UV_RUN_ONCE);  // one wake-up runs the whole batch
         ++batch;
         EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
         EXPECT_EQ(batchesSeen, std::vector<int>(10, 0));
         bool later = false;
         m->Post([&] { m->Post([&] { later = true; }); });
         m->HandleMsg();
         EXPECT_FALSE(later);
         m->HandleMsg();
         EXPECT_TRUE(later);
         m->Release();
         f.loop.Run();
       }},
      {"a watcher may stop itself inside a tick; the first tick comes one interval after WatchTick",
       [] {
         LoopFixture f;
         Clock clock;
         ASSERT_EQ(clock.Init(&f.loop, 40), 0);
         struct State {
           Clock* clock;
           Clock::iterator self;
           int firstTicks = 0, secondTicks = 0;
           uint64_t firstAt = 0;
         } st{&clock, {}, 0, 0, 0};
         uv_update_time(f.loop.Loop());
         uint64_t watched = f.loop.GetTickCount();
         st.self = clock.WatchTick(
             [](Clock* c, uint64_t now, unsigned long user) {
               auto* s = reinterpret_cast<State*>(user);
               if (s->firstTicks++ == 0) s->firstAt = now;
               c->StopWatch(s->self);
             },
             reinterpret_cast<unsigned long>(&st));
         Clock::iterator second = clock.WatchTick(
             [](Clock*, uint64_t, unsigned long user) {
               reinterpret_cast<State*>(user)->secondTicks++;
             },
             reinterpret_cast<unsigned long>(&st));
         f.RunUntil([&] { return st.secondTicks >= 2; });
         EXPECT_EQ(st.firstTicks, 1);
         EXPECT_GE(st.firstAt, watched + 40);
         EXPECT_EQ(st.secondTicks, 2);
         clock.StopWatch(second);
         EXPECT_EQ(clock.WatcherCount(), 0u);
         clock.Uninit();
         f.loop.Run();
       }},
      {"Start(0, 0) fires once; Stop inside a repeating timer ends it",
       [] {
         LoopFixture f;
         int once = 0, repeating = 0;
         Timer* t = f.loop.CreateTimer([&](Timer*) { ++once; }, 0);
         ASSERT_EQ(t->Start(0, 0), 0);
         Timer* r = f.loop.CreateTimer(
             [&](Timer* self) {
               if (++repeating == 3) self->Stop();
             },
             0);
         ASSERT_EQ(r->Start(0, 1), 0);
         f.loop.Run();  // returns once both are inactive
         EXPECT_EQ(once, 1);
         EXPECT_EQ(repeating, 3);
         t->Release();
         r->Release();
         f.loop.Run();
       }},
      {"DueIn counts from the loop's cached time and is 0 once stopped or fired",
       [] {
         LoopFixture f;
         int fired = 0;
         Timer* t = f.loop.CreateTimer([&](Timer*) { ++fired; }, 0);
         EXPECT_EQ(t->DueIn(), 0u);
         ASSERT_EQ(t->Start(500, 0), 0);
         EXPECT_EQ(t->DueIn(), 500u);
         ASSERT_EQ(t->Start(4000, 4000), 0);  // a restart replaces the wait
         EXPECT_EQ(t->DueIn(), 4000u);
         t->Stop();
         EXPECT_EQ(t->DueIn(), 0u);
         ASSERT_EQ(t->Start(1, 0), 0);
         f.RunUntil([&] { return fired == 1; });
         EXPECT_EQ(fired, 1);
         EXPECT_EQ(t->DueIn(), 0u);
         t->Release();
         f.loop.Run();
       }},
      {"a moved Thread holds -9; assigning over a held thread detaches it",
       [] {
         std::atomic<int> ran{0};
         Thread a([&ran] { ran++; });
         EXPECT_EQ(a.State(), 0);
         Thread b(std::move(a));
         EXPECT_EQ(a.State(), UV_EBADF);
         EXPECT_EQ(b.State(), 0);
         Thread c([&ran](int add) { ran += add; }, 10);
         b = std::move(c);  // b's first thread is detached
         EXPECT_EQ(c.State(), UV_EBADF);
         b.Join();
         EXPECT_EQ(b.State(), UV_EBADF);
         for (int i = 0; i < 5000000 && ran.load() != 11; ++i) std::this_thread::yield();
         EXPECT_EQ(ran.load(), 11);
       }},
      {"a loop never initialised touches no libuv state", [] { EventLoop never; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.run();
  }
}

// Four threads post 100000 messages in all; each runs on the loop thread,
// and each thread's messages run in the order it posted them.
TEST(PtlEventLoopTest, FourPostersKeepTheirOrder) {
  LoopFixture f;
  int err = 0;
  ThreadMsger* m = f.loop.CreatThreadMsger(err);
  ASSERT_NE(m, nullptr);
  constexpr int kThreads = 4, kEach = 25000;
  std::vector<int> next(kThreads, 0);
  int total = 0;
  bool ordered = true, onLoop = true;
  std::thread::id loopThread = std::this_thread::get_id();
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        m->Post([&, t, i] {
          if (std::this_thread::get_id() != loopThread) onLoop = false;
          if (next[t] != i) ordered = false;
          next[t] = i + 1;
          ++total;
        });
      }
    });
  }
  f.RunUntil([&] { return total == kThreads * kEach; }, 10000000);
  for (auto& p : posters) p.join();
  f.RunUntil([&] { return total == kThreads * kEach; }, 10000000);
  EXPECT_EQ(total, kThreads * kEach);
  EXPECT_TRUE(ordered);
  EXPECT_TRUE(onLoop);
  m->Release();
  f.loop.Run();
}

}  // namespace
}  // namespace PTL
