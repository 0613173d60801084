#include "Corvekit/framework/looper_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "Corvekit/framework/ev_timer_set.h"

namespace corvekit {
namespace {

TEST(LooperRunnerTest, RunsOnceAndPostsReachTheLoopThreadInOrder) {
  LooperRunner never;
  EXPECT_TRUE(never.exit());  // never started: nothing to stop
  EXPECT_FALSE(never.run());  // no loop yet
  EXPECT_FALSE(never.post([] {}));

  LooperRunner runner;
  ASSERT_TRUE(runner.init());
  ASSERT_TRUE(runner.run());
  EXPECT_TRUE(runner.is_running());
  EXPECT_FALSE(runner.run());  // the thread exists
  std::vector<int> seen;
  std::promise<std::thread::id> where;
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(runner.post([&seen, i] { seen.push_back(i); }));
  ASSERT_TRUE(runner.post([&] { where.set_value(std::this_thread::get_id()); }));
  auto loopThread = where.get_future();
  ASSERT_EQ(std::future_status::ready, loopThread.wait_for(std::chrono::seconds(30)));
  EXPECT_NE(std::this_thread::get_id(), loopThread.get());
  ASSERT_EQ(100u, seen.size());
  for (int i = 0; i < 100; ++i) EXPECT_EQ(i, seen[size_t(i)]);
  EXPECT_TRUE(runner.exit());
  EXPECT_FALSE(runner.is_running());
  EXPECT_FALSE(runner.post([] {}));
}

TEST(LooperRunnerTest, PostsFromManyThreadsWhileExitingStayClean) {
  for (int round = 0; round < 20; ++round) {
    LooperRunner runner;
    ASSERT_TRUE(runner.init());
    ASSERT_TRUE(runner.run());
    std::atomic<int> ran{0};
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t)
      posters.emplace_back([&] {
        for (int i = 0; i < 200; ++i) runner.post([&] { ran.fetch_add(1); });
      });
    runner.exit();
    for (auto& t : posters) t.join();
    EXPECT_LE(ran.load(), 800);
  }
}

// Records the ids that fire; stops the loop after `stopAfter` firings.
struct Recorder : ITimerHandler {
  void on_timer(unsigned id) override {
    fired.push_back(id);
    if (id == 2 && ++repeats == 3) timers->stop(2);
    if (fired.size() >= stopAfter) ev_break(loop, EVBREAK_ALL);
  }
  struct ev_loop* loop = nullptr;
  Timer* timers = nullptr;
  std::vector<unsigned> fired;
  size_t stopAfter = 0;
  int repeats = 0;
};

TEST(EvTimerSetTest, OneShotRepeatRestartAndStop) {
  struct ev_loop* loop = ev_loop_new(EVBACKEND_EPOLL);
  Recorder rec;
  Timer timers;
  rec.loop = loop;
  rec.timers = &timers;
  ASSERT_TRUE(timers.init(loop, &rec));
  EXPECT_FALSE(timers.stop(99));
  ASSERT_TRUE(timers.start(1, 0.01, 0));     // one-shot
  ASSERT_TRUE(timers.start(2, 0.01, 0.01));  // repeats until it stops itself
  ASSERT_TRUE(timers.start(3, 60, 0));
  ASSERT_TRUE(timers.start(3, 0.02, 0));  // restarted sooner
  ASSERT_TRUE(timers.start(4, 0.01, 0));
  EXPECT_TRUE(timers.stop(4));  // never fires
  rec.stopAfter = 5;            // 1, 3 and three of 2
  ev_run(loop, 0);
  std::sort(rec.fired.begin(), rec.fired.end());
  EXPECT_EQ((std::vector<unsigned>{1, 2, 2, 2, 3}), rec.fired);
  EXPECT_FALSE(timers.has(2));
  EXPECT_TRUE(timers.has(1));  // a fired one-shot stays known until stopped
  timers.uninit();
  EXPECT_FALSE(timers.has(1));
  ev_loop_destroy(loop);
}

}  // namespace
}  // namespace corvekit
