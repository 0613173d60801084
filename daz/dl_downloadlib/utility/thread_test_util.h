// Test helpers: a fresh thread table per test, worker threads running the
// standard loop, and a way to run code on a worker and wait for it.
#pragma once

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "utility/pal_msg.h"
#include "utility/pal_time.h"
#include "utility/thread_manager.h"

// A one-shot latch for handing "it happened" from one thread to another.
class TestLatch {
 public:
  void Open() {
    std::lock_guard<std::mutex> lock(m_);
    open_ = true;
    cv_.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false;
};

// Runs `fn` on a fresh thread with the stack every engine thread gets (no
// loop, no thread table): for code whose depth must fit that stack.
inline void RunOnEngineThreadStack(const std::function<void()>& fn) {
  pthread_t tid{};
  auto* call = new std::function<void()>(fn);
  ASSERT_EQ(pal_create_task(
                [](void* arg) -> void* {
                  (*static_cast<std::function<void()>*>(arg))();
                  return nullptr;
                },
                0, call, &tid),
            0);
  pal_finish_task(tid);
  delete call;
}

// Every test gets an empty thread table; the test thread holds record 0 (a
// registered thread without a loop) so that it can post messages.
class EngineThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(qj_thread_manager_init(), 0);
    ASSERT_EQ(qj_precreate_thread(false, &self_), 0);
    qj_register_thread(self_);
  }

  void TearDown() override {
    for (auto it = workers_.rbegin(); it != workers_.rend(); ++it) qj_stop_thread(*it);
    // qj_stop_thread returns once the worker said it quit; the thread itself
    // still ends after that (detached), freeing its thread-local records
    // (the test framework's among them). The next test, or the leak check at
    // exit, starts once it has.
    for (const WorkerStart& w : starts_) {
      const std::string task = "/proc/self/task/" + std::to_string(w.tid.load());
      for (int i = 0; i < 500 && w.tid.load() > 0 && access(task.c_str(), F_OK) == 0; ++i)
        usleep(10000);
    }
    qj_thread_manager_uninit();
  }

  // Starts a thread running the standard worker loop; init (if any) runs on
  // it before this returns.
  pthread_t StartWorker(qj_thread_func init = nullptr, void* init_arg = nullptr) {
    starts_.emplace_back();
    WorkerStart& start = starts_.back();
    start.init = init;
    start.arg = init_arg;
    pthread_t tid = 0;
    int32_t ret = qj_create_thread(
        [](void* a) {
          auto* w = static_cast<WorkerStart*>(a);
          w->tid.store(static_cast<pid_t>(syscall(SYS_gettid)));
          if (w->init != nullptr) w->init(w->arg);
        },
        &start, [](void*) { qj_standard_thread_poll(nullptr); }, nullptr, true, 0, &tid);
    EXPECT_EQ(ret, 0);
    workers_.push_back(tid);
    return tid;
  }

  // Runs fn on the worker as a message handler and waits until it returned.
  static void RunOn(pthread_t worker, std::function<void()> fn) {
    struct Job {
      std::function<void()> fn;
      TestLatch done;
    } job{std::move(fn), {}};
    TAG_MSG* msg = pal_msg_alloc();
    ASSERT_NE(msg, nullptr);
    msg->param = &job;
    msg->handler = [](TAG_MSG* m) {
      auto* j = static_cast<Job*>(m->param);
      pal_msg_free(m);
      j->fn();
      j->done.Open();
    };
    ASSERT_EQ(post_message(worker, msg), 0);
    job.done.Wait();
  }

  // As RunOn, then also waits until every message the worker posted to itself
  // while running fn has been handled.
  static void RunOnAndSettle(pthread_t worker, std::function<void()> fn) {
    TestLatch settled;
    RunOn(worker, [&] {
      fn();
      TAG_MSG* marker = pal_msg_alloc();
      if (marker == nullptr) {
        ADD_FAILURE() << "no message for the marker";
        settled.Open();
        return;
      }
      marker->param = &settled;
      marker->handler = [](TAG_MSG* m) {
        auto* latch = static_cast<TestLatch*>(m->param);
        pal_msg_free(m);
        latch->Open();
      };
      if (post_message(pal_get_self_taskid(), marker) != 0) {
        ADD_FAILURE() << "marker not posted";
        pal_msg_free(marker);
        settled.Open();
      }
    });
    settled.Wait();
  }

  // Keeps the worker busy in a message of its own until `release` opens, so
  // that messages queue up behind it; returns once the worker is inside.
  static void HoldThread(pthread_t worker, TestLatch* release) {
    struct Hold {
      TestLatch* release;
      TestLatch inside;
    };
    auto* hold = new Hold{release, {}};
    TAG_MSG* msg = pal_msg_alloc();
    ASSERT_NE(msg, nullptr);
    msg->param = hold;
    msg->handler = [](TAG_MSG* m) {
      auto* h = static_cast<Hold*>(m->param);
      pal_msg_free(m);
      TestLatch* release = h->release;
      h->inside.Open();
      release->Wait();
    };
    ASSERT_EQ(post_message(worker, msg), 0);
    hold->inside.Wait();
    delete hold;
  }

  TAG_THREAD* self_ = nullptr;
  std::vector<pthread_t> workers_;
  // A worker's own start: its kernel thread id, then the caller's init.
  struct WorkerStart {
    qj_thread_func init = nullptr;
    void* arg = nullptr;
    std::atomic<pid_t> tid{0};
  };
  std::list<WorkerStart> starts_;
};

// An engine thread test whose code under test lives on one worker: On runs
// a function there and waits until it and what it queued have run; Turn
// runs the messages queued to the thread that calls it.
class OneWorkerTest : public EngineThreadTest {
 protected:
  void SetUp() override {
    EngineThreadTest::SetUp();
    worker_ = StartWorker();
  }
  void On(std::function<void()> fn) { RunOnAndSettle(worker_, std::move(fn)); }
  static void Turn() {
    TAG_MSG* msg = nullptr;
    while (pop_message(&msg) == 0 && msg != nullptr) {
      msg->handler(msg);
      msg = nullptr;
    }
  }

  pthread_t worker_ = 0;
};
