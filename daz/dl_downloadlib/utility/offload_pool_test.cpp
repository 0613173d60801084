#include "utility/offload_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "utility/thread_test_util.h"

namespace {

// A job: where its work and its answer ran, and a latch its work may wait on.
struct Job {
  TestLatch* hold = nullptr;
  TestLatch* working = nullptr;
  std::atomic<pthread_t> work_thread{0};
  std::atomic<pthread_t> answer_thread{0};
  std::atomic<bool> answered{false};
  std::atomic<int> started_as{0};  // the how-manieth job a worker took up
};

std::atomic<int> g_started{0};

void Work(TAG_MSG* msg) {
  auto* job = static_cast<Job*>(msg->param);
  job->started_as = ++g_started;
  job->work_thread = pthread_self();
  if (job->working != nullptr) job->working->Open();
  if (job->hold != nullptr) job->hold->Wait();
}

void Answer(TAG_MSG* msg) {
  auto* job = static_cast<Job*>(msg->param);
  job->answer_thread = pthread_self();
  job->answered = true;
  pal_msg_free(msg);
}

OffloadPool* g_pool = nullptr;

class OffloadPoolTest : public EngineThreadTest {
 protected:
  void SetUp() override {
    EngineThreadTest::SetUp();
    pool_ = std::make_unique<OffloadPool>(2, "test_offload", Work, Answer);
    g_pool = pool_.get();
    ASSERT_EQ(qj_create_thread([](void*) { g_pool->SetWake(get_wait_fd()); }, nullptr,
                               [](void*) { g_pool->Serve(nullptr); }, nullptr, true, 0, &owner_),
              0);
  }
  void TearDown() override {
    if (owner_ != 0) qj_stop_thread(owner_);
    pool_.reset();
    g_pool = nullptr;
    EngineThreadTest::TearDown();
  }

  // Posts the job to the owner, which hands it to the pool.
  void Hand(Job* job) {
    TAG_MSG* msg = pal_msg_alloc();
    ASSERT_NE(msg, nullptr);
    msg->param = job;
    msg->handler = [](TAG_MSG* m) { g_pool->Push(m); };
    ASSERT_EQ(post_message(owner_, msg), 0);
  }

  // Hands a job whose work waits for `hold`, once a worker runs it.
  void HandHeld(Job* job, TestLatch* hold) {
    TestLatch working;
    job->hold = hold;
    job->working = &working;
    Hand(job);
    working.Wait();
    job->working = nullptr;
  }

  static void WaitAnswered(const Job& job) {
    for (int i = 0; i < 6000 && !job.answered.load(); ++i) usleep(10000);
    ASSERT_TRUE(job.answered.load()) << "no answer came";
  }

  std::unique_ptr<OffloadPool> pool_;
  pthread_t owner_ = 0;
};

TEST_F(OffloadPoolTest, AHeldJobHoldsUpNeitherTheOwnerNorTheOtherWorker) {
  TestLatch hold;
  Job held;
  HandHeld(&held, &hold);
  Job quick;
  Hand(&quick);
  WaitAnswered(quick);
  bool owner_free = false;
  RunOn(owner_, [&] { owner_free = true; });
  EXPECT_TRUE(owner_free);
  EXPECT_FALSE(held.answered.load());
  hold.Open();
  WaitAnswered(held);
  for (const Job* job : {&held, &quick}) {
    EXPECT_EQ(job->answer_thread.load(), owner_) << "answers run on the owner";
    EXPECT_NE(job->work_thread.load(), owner_) << "work runs on a worker";
  }
  EXPECT_NE(held.work_thread.load(), quick.work_thread.load());
}

TEST_F(OffloadPoolTest, AStopWaitsForTheJobsHandedOutAndAnswersThem) {
  TestLatch hold;
  Job held;
  HandHeld(&held, &hold);
  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    qj_stop_thread(owner_);
    stopped = true;
  });
  usleep(50000);
  EXPECT_FALSE(stopped.load()) << "the stop waits for the running job";
  hold.Open();
  stopper.join();
  owner_ = 0;
  EXPECT_TRUE(held.answered.load()) << "answered before the owner quit";
  EXPECT_EQ(pool_->workers(), 2u);
}

// An urgent job, here pushed from a thread other than the owner, is taken
// up by the worker kept for urgent jobs while the others are held, goes ahead
// of the queued ones, and is still answered on the owner.
TEST_F(OffloadPoolTest, AnUrgentJobNeverWaitsForTheHeldOnes) {
  // Instead of the fixture's pool, one with a worker kept for urgent jobs.
  qj_stop_thread(owner_);
  pool_.reset();
  pool_ = std::make_unique<OffloadPool>(3, "test_offload", Work, Answer, 1);
  g_pool = pool_.get();
  ASSERT_EQ(qj_create_thread([](void*) { g_pool->SetWake(get_wait_fd()); }, nullptr,
                             [](void*) { g_pool->Serve(nullptr); }, nullptr, true, 0, &owner_),
            0);
  TestLatch hold1, hold2;
  Job held1, held2;
  HandHeld(&held1, &hold1);
  HandHeld(&held2, &hold2);
  Job queued;
  Hand(&queued);
  RunOn(owner_, [] {});  // the owner has queued it
  Job urgent;
  TAG_MSG* msg = pal_msg_alloc();
  ASSERT_NE(msg, nullptr);
  msg->param = &urgent;
  pool_->PushUrgent(msg);
  WaitAnswered(urgent);
  EXPECT_EQ(urgent.answer_thread.load(), owner_);
  EXPECT_EQ(queued.started_as.load(), 0) << "the kept worker takes up no ordinary job";
  hold1.Open();
  hold2.Open();
  WaitAnswered(queued);
  WaitAnswered(held1);
  WaitAnswered(held2);
}

}  // namespace
