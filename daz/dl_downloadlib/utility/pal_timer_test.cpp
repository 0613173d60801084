#include "utility/pal_timer.h"

#include <gtest/gtest.h>

#include <vector>

#include "utility/slog_capture.h"
#include "utility/thread_test_util.h"

namespace {

struct Firing {
  uint64_t id;
  int64_t at_ms;  // manual clock, relative to the test's start
  void* user1;
  void* user2;
};

// A timer set on a manual clock: time moves only through Advance.
class TimerTest : public ::testing::Test {
 protected:
  static void Record(uint64_t id, void* user1, void* user2) {
    auto* self = static_cast<TimerTest*>(user1);
    self->firings_.push_back({id, pal_current_tick_ms() - self->start_ms_, user1, user2});
  }
  std::vector<int64_t> Times() const {
    std::vector<int64_t> out;
    for (const auto& f : firings_) out.push_back(f.at_ms);
    return out;
  }

  PalManualClock clock_;
  ScopedPalClock use_clock_{&clock_};
  int64_t start_ms_ = pal_current_tick_ms();
  QJManualTimerDriver driver_{&clock_};  // outlives the set
  QJTimer timers_{&driver_};
  SLogCapture log_;
  std::vector<Firing> firings_;
  int tag_ = 0;
};

TEST_F(TimerTest, IdsCountStartAttempts) {
  EXPECT_EQ(timers_.StartTimer(10, false, Record, this, nullptr), 1u);
  EXPECT_EQ(timers_.StartTimer(10, false, Record, this, nullptr), 2u);

  driver_.FailNextStart(UV_EINVAL);
  EXPECT_EQ(timers_.StartTimer(10, false, Record, this, nullptr), 0u);
  EXPECT_EQ(log_.Count("uv_timer_start error: invalid argument"), 1);
  EXPECT_EQ(log_.Count("] start timer failed"), 1);
  EXPECT_EQ(log_.Count("init and start timer failed"), 1);

  driver_.FailNextInit(UV_ENOMEM);
  EXPECT_EQ(timers_.StartTimer(10, false, Record, this, nullptr), 0u);
  EXPECT_EQ(log_.Count("uv_timer_init error: "), 1);
  EXPECT_EQ(log_.Count("] init timer failed"), 1);

  EXPECT_EQ(timers_.StartTimer(10, false, Record, this, nullptr), 5u) << "failed attempts use ids";
  EXPECT_EQ(timers_.TimerCount(), 3u);
  driver_.Advance(10);
  EXPECT_EQ(firings_.size(), 3u) << "failed timers never fire";
}

TEST_F(TimerTest, OneShotFiresOnceWithItsIdAndUserData) {
  uint64_t id = timers_.StartTimer(100, false, Record, this, &tag_);
  driver_.Advance(99);
  EXPECT_TRUE(firings_.empty());
  driver_.Advance(1);
  ASSERT_EQ(firings_.size(), 1u);
  EXPECT_EQ(firings_[0].id, id);
  EXPECT_EQ(firings_[0].at_ms, 100);
  EXPECT_EQ(firings_[0].user1, this);
  EXPECT_EQ(firings_[0].user2, &tag_);

  driver_.Advance(10000);
  EXPECT_EQ(firings_.size(), 1u);
  EXPECT_EQ(timers_.TimerCount(), 0u);
  EXPECT_EQ(log_.Count("cancel_timer"), 0) << "a plain one-shot ends quietly";

  EXPECT_TRUE(timers_.CancelTimer(id));
  EXPECT_EQ(log_.Count("cancel_timer timerid: 1, has timeout yet"), 1);
}

TEST_F(TimerTest, RestartMovesARepeatingTimersNextFiring) {
  uint64_t id = timers_.StartTimer(1000, true, Record, this, nullptr);
  driver_.Advance(2500);
  EXPECT_EQ(timers_.RestartTimer(id), 0);
  driver_.Advance(999);
  EXPECT_EQ(Times(), (std::vector<int64_t>{1000, 2000}));
  driver_.Advance(1001);
  EXPECT_EQ(Times(), (std::vector<int64_t>{1000, 2000, 3500, 4500}));
  EXPECT_TRUE(timers_.CancelTimer(id));
  driver_.Advance(5000);
  EXPECT_EQ(firings_.size(), 4u);
  EXPECT_EQ(log_.Count("has timeout yet"), 0);
}

TEST_F(TimerTest, RestartLeavesOneShotAndUnknownTimersAlone) {
  uint64_t id = timers_.StartTimer(1000, false, Record, this, nullptr);
  driver_.Advance(500);
  EXPECT_EQ(timers_.RestartTimer(id), 0);
  EXPECT_EQ(timers_.RestartTimer(77), 0);
  EXPECT_EQ(log_.Count("restart_timer timerid: 77, has timeout yet"), 1);
  driver_.Advance(500);
  EXPECT_EQ(Times(), std::vector<int64_t>{1000});
}

TEST_F(TimerTest, CancelOfZeroOnlyWarns) {
  timers_.StartTimer(10, false, Record, this, nullptr);
  EXPECT_TRUE(timers_.CancelTimer(0));
  EXPECT_EQ(log_.Count("cancel_timer timerid: 0, has timeout yet"), 1);
  driver_.Advance(10);
  EXPECT_EQ(firings_.size(), 1u);
}

TEST_F(TimerTest, CallbackCancellingItsOwnOneShotWarnsOnce) {
  struct Ctx {
    QJTimer* timers;
    int calls = 0;
  } ctx{&timers_};
  uint64_t id = timers_.StartTimer(
      50, false,
      [](uint64_t own, void* user1, void*) {
        auto* c = static_cast<Ctx*>(user1);
        ++c->calls;
        c->timers->CancelTimer(own);
      },
      &ctx, nullptr);
  driver_.Advance(100);
  EXPECT_EQ(ctx.calls, 1);
  EXPECT_EQ(timers_.TimerCount(), 0u);
  EXPECT_EQ(log_.Count("cancel_timer timerid: " + std::to_string(id) + ", has timeout yet"), 1);
}

TEST_F(TimerTest, CallbackMayStartAndCancelOtherTimers) {
  struct Ctx {
    QJTimer* timers;
    uint64_t victim = 0;
    std::vector<char> order = {};
  } ctx{&timers_};
  auto mark = [](uint64_t, void* user1, void* user2) {
    static_cast<Ctx*>(user1)->order.push_back(*static_cast<char*>(user2));
  };
  static char kA = 'a', kB = 'b', kC = 'c';
  timers_.StartTimer(
      10, false,
      [](uint64_t, void* user1, void*) {
        auto* c = static_cast<Ctx*>(user1);
        c->order.push_back('a');
        c->timers->CancelTimer(c->victim);
        c->timers->StartTimer(
            5, false,
            [](uint64_t, void* u1, void* u2) {
              static_cast<Ctx*>(u1)->order.push_back(*static_cast<char*>(u2));
            },
            c, &kC);
      },
      &ctx, &kA);
  ctx.victim = timers_.StartTimer(12, false, mark, &ctx, &kB);
  driver_.Advance(100);
  EXPECT_EQ(ctx.order, (std::vector<char>{'a', 'c'}));
}

TEST_F(TimerTest, EqualDueTimesFireInStartOrder) {
  uint64_t second = timers_.StartTimer(20, false, Record, this, nullptr);
  uint64_t first = timers_.StartTimer(10, false, Record, this, nullptr);
  uint64_t third = timers_.StartTimer(20, false, Record, this, nullptr);
  driver_.Advance(20);
  ASSERT_EQ(firings_.size(), 3u);
  EXPECT_EQ(firings_[0].id, first);
  EXPECT_EQ(firings_[1].id, second);
  EXPECT_EQ(firings_[2].id, third);
}

TEST_F(TimerTest, ShortCallbackStartsAOneShot) {
  struct Hits {
    int n = 0;
    void* second = nullptr;
  } hits;
  uint64_t id = 99;
  ASSERT_EQ(QJTimer::start_timer(
                &timers_,
                [](void* u1, void* u2) {
                  static_cast<Hits*>(u1)->n++;
                  static_cast<Hits*>(u1)->second = u2;
                },
                &hits, &tag_, 30, &id),
            0);
  EXPECT_EQ(id, 1u);
  driver_.Advance(1000);
  EXPECT_EQ(hits.n, 1);
  EXPECT_EQ(hits.second, &tag_);
  EXPECT_EQ(timers_.TimerCount(), 0u);

  driver_.FailNextStart(UV_EINVAL);
  uint64_t untouched = 1234;
  EXPECT_EQ(QJTimer::start_timer(
                &timers_, [](void*, void*) {}, nullptr, nullptr, 5, &untouched),
            1);
  EXPECT_EQ(untouched, 1234u);
  EXPECT_EQ(log_.Count("init and start timer failed"), 1);
}

TEST_F(TimerTest, ClearedTimersNeverFire) {
  timers_.StartTimer(10, true, Record, this, nullptr);
  timers_.StartTimer(20, false, Record, this, nullptr);
  timers_.StartTimer(30, false, Record, this, nullptr);
  timers_.ClearTimer();
  EXPECT_EQ(timers_.TimerCount(), 0u);
  EXPECT_EQ(driver_.ArmedCount(), 0u);
  driver_.Advance(10000);
  EXPECT_TRUE(firings_.empty());
  EXPECT_EQ(log_.Count("has timeout yet"), 0);
}

// The same set over real libuv timers on an engine thread's loop.
class UvTimerTest : public EngineThreadTest {};

TEST_F(UvTimerTest, OneShotFiresOnceWhileTheLoopRuns) {
  pthread_t w = StartWorker();
  struct Probe {
    int one_shot = 0;
    int repeats = 0;
    TestLatch later_done;
  } probe;
  RunOn(w, [&] {
    ASSERT_EQ(qj_init_thread_timer(), 0);
    QJTimer* timers = qj_get_thread_timer();
    ASSERT_NE(timers, nullptr);
    EXPECT_NE(timers->StartTimer(
                  1, false, [](uint64_t, void* p, void*) { ++static_cast<Probe*>(p)->one_shot; },
                  &probe, nullptr),
              0u);
    // A repeating timer that cancels itself on its third firing, then lets
    // the test look.
    EXPECT_NE(timers->StartTimer(
                  3, true,
                  [](uint64_t id, void* p, void*) {
                    auto* pr = static_cast<Probe*>(p);
                    if (++pr->repeats == 3) {
                      qj_get_thread_timer()->CancelTimer(id);
                      pr->later_done.Open();
                    }
                  },
                  &probe, nullptr),
              0u);
  });
  probe.later_done.Wait();
  RunOn(w, [&] {
    EXPECT_EQ(probe.one_shot, 1);
    EXPECT_EQ(probe.repeats, 3);
    EXPECT_EQ(qj_get_thread_timer()->TimerCount(), 0u);
    qj_uninit_thread_timer();
    EXPECT_EQ(qj_get_thread_timer(), nullptr);
  });
}

TEST_F(UvTimerTest, ClearedTimerIsReleasedWithoutFiring) {
  pthread_t w = StartWorker();
  int fired = 0;
  RunOn(w, [&] {
    ASSERT_EQ(qj_init_thread_timer(), 0);
    qj_get_thread_timer()->StartTimer(
        60000, true, [](uint64_t, void* p, void*) { ++*static_cast<int*>(p); }, &fired, nullptr);
    qj_uninit_thread_timer();  // clears; the close completes on the loop
  });
  RunOnAndSettle(w, [] {});
  EXPECT_EQ(fired, 0);
}

TEST_F(UvTimerTest, HandleHelpersDeleteTheOwnerWhenClosed) {
  pthread_t w = StartWorker();
  struct Owner {
    uv_timer_t handle;
    TestLatch* fired;
    TestLatch* gone;
    ~Owner() { gone->Open(); }
  };
  TestLatch fired, gone;
  RunOn(w, [&] {
    auto* owner = new Owner{{}, &fired, &gone};
    ASSERT_EQ(QJTimer::InitTimer(&owner->handle), 0);
    owner->handle.data = owner;
    auto cb = [](uv_timer_t* h) {
      auto* o = static_cast<Owner*>(h->data);
      o->fired->Open();
      QJTimer::UninitTimer<Owner>(h);
    };
    ASSERT_EQ(QJTimer::StartTimer(&owner->handle, cb, 1, 0), 0);
    EXPECT_EQ(QJTimer::StartTimer(&owner->handle, cb, 1, 0), 0) << "already active";
  });
  fired.Wait();
  gone.Wait();
}

}  // namespace
