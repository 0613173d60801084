// Test helpers of the local-resource store: a thread standing in for
// eng_main, with its file-system worker and a timer set on a manual clock,
// and a wait for work that crosses threads.
#pragma once

#include <gtest/gtest.h>
#include <sys/time.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "file_system/file_system_test_util.h"
#include "file_system/file_system.h"
#include "utility/fs_test_util.h"
#include "utility/pal_time.h"
#include "utility/pal_timer.h"
#include "utility/thread_manager.h"
#include "utility/thread_test_util.h"

// The real wall clock in whole seconds, so that files touched by the test
// and the store's idea of now agree.
inline int64_t RealNowMs() {
  timeval tv{};
  ::gettimeofday(&tv, nullptr);
  return static_cast<int64_t>(tv.tv_sec) * 1000;
}

class StoreThreadTest : public EngineThreadTest {
 protected:
  void SetUp() override {
    EngineThreadTest::SetUp();
    ASSERT_TRUE(dir_.ok());
    fs_ = qj_alloc_file_system();
    ASSERT_NE(fs_, nullptr);
    ASSERT_EQ(qj_create_thread(MainInit, this, MainLoop, this, true, 0, &main_), 0);
    workers_.push_back(main_);
    ASSERT_NE(fs_->thread_id, 0u);
  }

  void TearDown() override {
    EngineThreadTest::TearDown();
    qj_free_file_system(fs_);
  }

  static void MainInit(void* arg) {
    auto* self = static_cast<StoreThreadTest*>(arg);
    qj_set_thread_file_system(self->fs_);
    EXPECT_EQ(qj_start_file_system_thread(self->fs_), 0);
    EXPECT_EQ(qj_init_thread_timer(&self->timers_), 0);
  }

  static void MainLoop(void* arg) {
    auto* self = static_cast<StoreThreadTest*>(arg);
    qj_standard_thread_poll(nullptr);
    StopFileSystemAndDrain(self->fs_);
    qj_uninit_thread_timer();
  }

  // Runs fn on the stand-in main thread and waits for it.
  void OnMain(const std::function<void()>& fn) { RunOn(main_, fn); }

  // Checks `done` on the main thread until it holds (false after a
  // generous bound, which only a broken test reaches).
  bool WaitOnMain(const std::function<bool()>& done) {
    for (int i = 0; i < 30000; ++i) {
      bool ok = false;
      OnMain([&] { ok = done(); });
      if (ok) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ADD_FAILURE() << "condition never held";
    return false;
  }

  // Lets everything the worker has queued for main run: a round trip through
  // eng_fs behind whatever is queued there, then one through main.
  void Settle() {
    TestLatch back;
    OnMain([&] {
      TAG_MSG* msg = pal_msg_alloc();
      ASSERT_NE(msg, nullptr);
      struct Trip {
        pthread_t main;
        TestLatch* back;
      };
      msg->param = new Trip{main_, &back};
      msg->handler = [](TAG_MSG* m) {  // on eng_fs
        auto* trip = static_cast<Trip*>(m->param);
        m->handler = [](TAG_MSG* m2) {  // on main, after the worker's answers
          auto* t = static_cast<Trip*>(m2->param);
          pal_msg_free(m2);
          t->back->Open();
          delete t;
        };
        ASSERT_EQ(post_message(trip->main, m), 0);
      };
      ASSERT_EQ(post_message(fs_->thread_id, msg), 0);
    });
    back.Wait();
    OnMain([] {});
  }

  // Keeps eng_fs busy until `release` opens; returns once it is held.
  void HoldWorker(TestLatch* release) { HoldThread(fs_->thread_id, release); }

  fs_test::TempDir dir_;
  PalManualClock clock_{1000000, RealNowMs()};
  ScopedPalClock use_clock_{&clock_};
  QJManualTimerDriver timers_{&clock_};
  TAG_FILE_SYSTEM* fs_ = nullptr;
  pthread_t main_ = 0;
};
