#include "utility/thread_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "utility/pal_time.h"
#include "utility/qj_errno.h"
#include "utility/slog_capture.h"
#include "utility/thread_test_util.h"

namespace {

// Messages that carry (sender number, sequence) in their type field.
uint32_t Tag(uint32_t sender, uint32_t seq) { return sender * 1000 + seq; }

using ThreadManagerTest = EngineThreadTest;

TEST_F(ThreadManagerTest, MessageIdsCountInHundredsPerThread) {
  EXPECT_EQ(alloc_msg_id(), 10100u);
  EXPECT_EQ(alloc_msg_id(), 10200u);
  pthread_t w1 = StartWorker();
  pthread_t w2 = StartWorker();
  uint64_t first_of_w2 = 0;
  RunOn(w2, [&] { first_of_w2 = alloc_msg_id(); });
  EXPECT_EQ(first_of_w2, 10102u);
  uint64_t first_of_w1 = 0;
  RunOn(w1, [&] { first_of_w1 = alloc_msg_id(); });
  EXPECT_EQ(first_of_w1, 10101u);
}

struct InitProbe {
  std::atomic<bool> done{false};
  pthread_t ran_on = 0;
  pthread_t nested = 0;
  bool nested_init_ran = false;
};

TEST_F(ThreadManagerTest, CreateReturnsOnlyAfterInitRanEvenWithNestedThreads) {
  InitProbe probe;
  pthread_t tid = 0;
  int32_t ret = qj_create_thread(
      [](void* arg) {
        auto* p = static_cast<InitProbe*>(arg);
        p->ran_on = pal_get_self_taskid();
        // Like eng_main's init: start another engine thread while our own
        // creator still waits.
        EXPECT_EQ(
            qj_create_thread([](void* a) { static_cast<InitProbe*>(a)->nested_init_ran = true; }, p,
                             [](void*) { qj_standard_thread_poll(nullptr); }, nullptr, true, 0,
                             &p->nested),
            0);
        for (int i = 0; i < 100000; ++i) std::this_thread::yield();
        p->done = true;
      },
      &probe, [](void*) { qj_standard_thread_poll(nullptr); }, nullptr, true, 0, &tid);
  ASSERT_EQ(ret, 0);
  workers_.push_back(tid);
  workers_.push_back(probe.nested);  // stopped first
  EXPECT_TRUE(probe.done.load());
  EXPECT_TRUE(probe.nested_init_ran);
  EXPECT_TRUE(pthread_equal(probe.ran_on, tid));
  EXPECT_NE(qj_find_thread(tid), nullptr);
  EXPECT_NE(qj_find_thread(probe.nested), nullptr);
}

constexpr uint32_t kCount = 2000;

TEST_F(ThreadManagerTest, MessagesBetweenEngineThreadsArriveInOrder) {
  struct Sink {
    std::vector<uint32_t> seen;  // touched only on the receiving thread
    TestLatch all_in;
  } sink;
  pthread_t a = StartWorker();
  pthread_t b = StartWorker();
  RunOn(a, [&] {
    for (uint32_t i = 0; i < kCount; ++i) {
      TAG_MSG* msg = pal_msg_alloc();
      ASSERT_NE(msg, nullptr);
      msg->id = alloc_msg_id();
      msg->type = i;
      msg->param = &sink;
      msg->sender = pal_get_self_taskid();
      msg->handler = [](TAG_MSG* m) {
        auto* s = static_cast<Sink*>(m->param);
        s->seen.push_back(m->type);
        if (s->seen.size() == kCount) s->all_in.Open();
        pal_msg_free(m);
      };
      ASSERT_EQ(post_message(b, msg), 0);
    }
  });
  sink.all_in.Wait();
  ASSERT_EQ(sink.seen.size(), kCount);
  for (uint32_t i = 0; i < kCount; ++i) ASSERT_EQ(sink.seen[i], i);
}

// What a worker posts to itself runs with nothing else happening, whether it
// posts while running its messages (it pops again before it waits) or from
// a callback of its loop (the loop may wait before the worker pops again).
struct SelfPosts {
  std::mutex m;
  std::condition_variable cv;
  int ran = 0;

  static void Post(SelfPosts* s) {
    TAG_MSG* msg = pal_msg_alloc();
    ASSERT_NE(msg, nullptr);
    msg->param = s;
    msg->handler = [](TAG_MSG* m) {
      auto* self = static_cast<SelfPosts*>(m->param);
      pal_msg_free(m);
      std::lock_guard<std::mutex> lock(self->m);
      ++self->ran;
      self->cv.notify_all();
    };
    EXPECT_EQ(post_message(pal_get_self_taskid(), msg), 0);
  }
  // Whether `n` have run; a lost wake-up leaves the worker waiting for good.
  bool Ran(int n) {
    std::unique_lock<std::mutex> lock(m);
    return cv.wait_for(lock, std::chrono::seconds(30), [&] { return ran >= n; });
  }
};

TEST_F(ThreadManagerTest, PostsToItselfRunFromItsMessagesAndFromItsLoopsCallbacks) {
  SelfPosts posts;
  pthread_t worker = StartWorker();
  RunOn(worker, [&] { SelfPosts::Post(&posts); });
  EXPECT_TRUE(posts.Ran(1)) << "posted while running a message";
  RunOn(worker, [&] {
    SelfPosts::Post(&posts);
    SelfPosts::Post(&posts);
  });
  EXPECT_TRUE(posts.Ran(3)) << "two posted while running a message";

  auto* timer = new uv_timer_t;
  RunOn(worker, [&] {
    uv_timer_init(get_wait_container(), timer);
    timer->data = &posts;
    uv_timer_start(
        timer, [](uv_timer_t* t) { SelfPosts::Post(static_cast<SelfPosts*>(t->data)); }, 0, 0);
  });
  EXPECT_TRUE(posts.Ran(4)) << "posted from a timer of the worker's loop";
  RunOn(worker, [&] {
    uv_close(reinterpret_cast<uv_handle_t*>(timer),
             [](uv_handle_t* h) { delete reinterpret_cast<uv_timer_t*>(h); });
  });
}

TEST_F(ThreadManagerTest, PostToAThreadThatQuitIsRefusedAndNotQueued) {
  pthread_t w = StartWorker();
  qj_stop_thread(w);
  qj_stop_thread(w);  // quit already: returns at once

  SLogCapture capture;
  TAG_MSG* msg = pal_msg_alloc();
  ASSERT_NE(msg, nullptr);
  msg->id = 4242;
  EXPECT_EQ(post_message(w, msg), QJ_ERR_THREAD_QUIT);
  EXPECT_EQ(capture.Count("post_message, dest thread had quit, msg_id:4242"), 1);
  TAG_THREAD* rec = qj_find_thread(w);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(queue_size(rec->queues[self_->index]), 0);
  pal_msg_free(msg);  // still the caller's
}

TEST_F(ThreadManagerTest, MessagesPostedBeforeTheStopRunWithTheStoppingFlag) {
  pthread_t w = StartWorker();
  struct Probe {
    TestLatch entered;
    TestLatch release;
    std::vector<uint32_t> stopping;  // worker thread only
    uint32_t self_posted_stopping = 99;
  } probe;
  auto make = [&](MSG_HANDLER handler) {
    TAG_MSG* m = pal_msg_alloc();
    m->param = &probe;
    m->handler = handler;
    return m;
  };
  ASSERT_EQ(post_message(w, make([](TAG_MSG* m) {
                           auto* p = static_cast<Probe*>(m->param);
                           pal_msg_free(m);
                           p->entered.Open();
                           p->release.Wait();
                         })),
            0);
  probe.entered.Wait();
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(post_message(w, make([](TAG_MSG* m) {
                             auto* p = static_cast<Probe*>(m->param);
                             p->stopping.push_back(m->stopping);
                             // Work posted while draining still runs, flagged as stopping.
                             if (p->stopping.size() == 2) {
                               TAG_MSG* again = pal_msg_alloc();
                               again->param = p;
                               again->handler = [](TAG_MSG* m2) {
                                 static_cast<Probe*>(m2->param)->self_posted_stopping =
                                     m2->stopping;
                                 pal_msg_free(m2);
                               };
                               EXPECT_EQ(post_message(pal_get_self_taskid(), again), 0);
                             }
                             pal_msg_free(m);
                           })),
              0);
  }
  TAG_THREAD* rec = qj_find_thread(w);
  std::thread stopper([&] { qj_stop_thread(w); });
  while (!rec->stop_requested.load()) std::this_thread::yield();
  probe.release.Open();
  stopper.join();
  workers_.clear();
  EXPECT_EQ(probe.stopping, (std::vector<uint32_t>{1, 1}));
  EXPECT_EQ(probe.self_posted_stopping, 1u);
}

// A reactor's stop: each request run in the drain answers its owner, whose
// answer handler (on the owner's thread, at the same time) posts a follow-up
// request back, as a closed listener's owner closes the connections it still
// had waiting. With the inbox closed after the standard loop, every
// follow-up is either run by the stopping thread or refused to its sender,
// who keeps it: none is left queued for a thread that no longer reads its
// queues.
TEST_F(ThreadManagerTest, PostsRacingTheLastDrainRunOrAreRefused) {
  constexpr int kRequests = 400;
  struct Race {
    pthread_t stopping_thread = 0;
    pthread_t owner = 0;
    TestLatch entered, release;
    std::atomic<int> answers{0}, followups_ran{0}, refused{0};
    TestLatch all_answered;
  } race;
  ASSERT_EQ(qj_create_thread(
                nullptr, nullptr,
                [](void*) {
                  qj_standard_thread_poll(nullptr);
                  qj_close_inbox_and_drain();
                },
                nullptr, true, 0, &race.stopping_thread),
            0);
  workers_.push_back(race.stopping_thread);
  race.owner = StartWorker();
  auto make = [&](MSG_HANDLER handler) {
    TAG_MSG* m = pal_msg_alloc();
    m->param = &race;
    m->handler = handler;
    return m;
  };
  ASSERT_EQ(post_message(race.stopping_thread, make([](TAG_MSG* m) {
                           auto* r = static_cast<Race*>(m->param);
                           pal_msg_free(m);
                           r->entered.Open();
                           r->release.Wait();
                         })),
            0);
  race.entered.Wait();
  for (int i = 0; i < kRequests; ++i) {
    ASSERT_EQ(post_message(race.stopping_thread, make([](TAG_MSG* request) {
                             // On the stopping thread: the request's answer goes to its owner.
                             request->handler = [](TAG_MSG* answer) {
                               auto* r = static_cast<Race*>(answer->param);
                               answer->handler = [](TAG_MSG* followup) {
                                 static_cast<Race*>(followup->param)->followups_ran.fetch_add(1);
                                 pal_msg_free(followup);
                               };
                               if (post_message(r->stopping_thread, answer) != 0) {
                                 r->refused.fetch_add(1);
                                 pal_msg_free(answer);
                               }
                               if (r->answers.fetch_add(1) + 1 == kRequests) r->all_answered.Open();
                             };
                             auto* r = static_cast<Race*>(request->param);
                             EXPECT_EQ(post_message(r->owner, request), 0);
                           })),
              0);
  }
  TAG_THREAD* rec = qj_find_thread(race.stopping_thread);
  std::thread stopper([&] { qj_stop_thread(race.stopping_thread); });
  while (!rec->stop_requested.load()) std::this_thread::yield();
  race.release.Open();
  stopper.join();
  race.all_answered.Wait();
  EXPECT_EQ(race.followups_ran.load() + race.refused.load(), kRequests);
  TAG_THREAD* owner = qj_find_thread(race.owner);
  ASSERT_NE(owner, nullptr);
  EXPECT_EQ(queue_size(rec->queues[owner->index]), 0);
}

// Three other senders post to the test thread from helper threads that take
// over one reserved record each, so the receiving side is driven by hand.
class FairnessTest : public EngineThreadTest {
 protected:
  void SetUp() override {
    EngineThreadTest::SetUp();
    for (auto*& rec : senders_) ASSERT_EQ(qj_precreate_thread(false, &rec), 0);
  }
  void PostFrom(uint32_t sender, uint32_t count, std::vector<TAG_MSG>* store) {
    pthread_t receiver = pal_get_self_taskid();
    std::thread t([&] {
      TAG_THREAD* rec = senders_[sender - 1];
      qj_register_thread(rec);
      for (uint32_t i = 0; i < count; ++i) {
        TAG_MSG& m = (*store)[i];
        m.type = Tag(sender, i);
        EXPECT_EQ(post_message(receiver, &m), 0);
      }
      qj_unregister_thread(rec);
    });
    t.join();
  }
  TAG_THREAD* senders_[3] = {};
};

TEST_F(FairnessTest, PopServesTwentyInARowThenTheNextSender) {
  std::vector<TAG_MSG> store[3] = {std::vector<TAG_MSG>(30), std::vector<TAG_MSG>(30),
                                   std::vector<TAG_MSG>(30)};
  for (uint32_t s = 1; s <= 3; ++s) PostFrom(s, 30, &store[s - 1]);
  EXPECT_EQ(message_queue_deep(), 90u);

  std::vector<uint32_t> order;
  for (;;) {
    TAG_MSG* m = nullptr;
    EXPECT_EQ(pop_message(&m), 0);
    if (m == nullptr) break;
    order.push_back(m->type);
  }
  std::vector<uint32_t> expected;
  for (auto [first, last] : {std::pair{0u, 20u}, std::pair{20u, 30u}}) {
    for (uint32_t s = 1; s <= 3; ++s)
      for (uint32_t i = first; i < last; ++i) expected.push_back(Tag(s, i));
  }
  EXPECT_EQ(order, expected);
  EXPECT_EQ(message_queue_deep(), 0u);
}

TEST_F(FairnessTest, BatchQuotasBoundWhatOneSenderGets) {
  std::vector<TAG_MSG> flood(1000);
  PostFrom(1, 1000, &flood);

  std::vector<TAG_MSG*> batch(1000);
  // Seven visits over four queues: 20 unused at queue 0 makes the quota 30 at
  // the flooding sender, and it gets 37 on its second visit.
  uint32_t taken = pop_message_batch(batch.data(), 1000);
  EXPECT_EQ(taken, 67u);
  EXPECT_EQ(message_queue_deep(), 933u);
  for (uint32_t i = 0; i < taken; ++i) ASSERT_EQ(batch[i]->type, Tag(1, i));

  // A batch that fills up stops at once and resumes at the same sender.
  std::vector<TAG_MSG*> small(5);
  EXPECT_EQ(pop_message_batch(small.data(), 5), 5u);
  EXPECT_EQ(small[0]->type, Tag(1, 67));
  EXPECT_EQ(pop_message_batch(small.data(), 5), 5u);
  EXPECT_EQ(small[0]->type, Tag(1, 72));

  while (pop_message_batch(batch.data(), 1000) > 0) {
  }
  EXPECT_EQ(message_queue_deep(), 0u);
}

TEST_F(ThreadManagerTest, PopWithNothingQueuedGivesNull) {
  TAG_MSG* m = reinterpret_cast<TAG_MSG*>(&m);
  EXPECT_EQ(pop_message(&m), 0);
  EXPECT_EQ(m, nullptr);
  TAG_MSG* batch[4];
  EXPECT_EQ(pop_message_batch(batch, 4), 0u);
}

TEST_F(ThreadManagerTest, PendingTable) {
  pthread_t w = StartWorker();
  RunOn(w, [] {
    int a = 0;
    int b = 0;
    void* out = &a;
    EXPECT_EQ(pop_msg_info_from_thread(10101, &out), QJ_ERR_MSG_NOT_PENDING) << "never entered";
    EXPECT_EQ(out, nullptr);

    EXPECT_EQ(push_msg_info_to_thread(10101, &a), 0);
    EXPECT_EQ(push_msg_info_to_thread(10101, &b), 0);  // replaces
    EXPECT_EQ(pop_msg_info_from_thread(10101, &out), 0);
    EXPECT_EQ(out, &b);
    EXPECT_EQ(pop_msg_info_from_thread(10101, &out), QJ_ERR_MSG_NOT_PENDING) << "taken already";
    EXPECT_EQ(out, nullptr);
  });
}

TEST_F(ThreadManagerTest, PerThreadSlots) {
  pthread_t w = StartWorker();
  int user = 0;
  auto* fs = reinterpret_cast<TAG_FILE_SYSTEM*>(&user);
  RunOn(w, [&] {
    EXPECT_NE(get_wait_container(), nullptr);
    EXPECT_EQ(get_wait_fd(), get_notice_fd(pal_get_self_taskid()));
    *get_thread_user_data_ptr() = &user;
    qj_set_thread_file_system(fs);
    EXPECT_FALSE(qj_need_stop_thread());
  });
  EXPECT_EQ(qj_get_thread_file_system(), nullptr) << "slots belong to their thread";
  EXPECT_EQ(get_thread_user_data(), nullptr);
  RunOn(w, [&] {
    EXPECT_EQ(get_thread_user_data(), &user);
    EXPECT_EQ(qj_get_thread_file_system(), fs);
  });
}

TEST_F(ThreadManagerTest, ThreadNamesKeepFifteenCharacters) {
  pthread_t w = StartWorker();
  struct Case {
    const char* given;
    const char* kept;
  } cases[] = {{"eng_main", "eng_main"}, {"eng_a_very_long_name", "eng_a_very_long"}};
  for (const auto& c : cases) {
    char name[32] = {};
    RunOn(w, [&] { qj_set_thread_name(c.given); });
    ASSERT_EQ(pthread_getname_np(w, name, sizeof(name)), 0);
    EXPECT_STREQ(name, c.kept);
  }
}

TEST_F(ThreadManagerTest, TableHoldsSevenRecords) {
  TAG_THREAD* rec = nullptr;
  for (int i = 1; i < kMaxEngineThreads; ++i) ASSERT_EQ(qj_precreate_thread(false, &rec), 0);
  EXPECT_EQ(rec->index, kMaxEngineThreads - 1);
  EXPECT_EQ(qj_precreate_thread(true, &rec), QJ_ERR_INVALID_ARG);
}

TEST_F(ThreadManagerTest, PostingFromOrToAThreadWithoutRecordIsRefused) {
  TAG_MSG msg = {};
  EXPECT_EQ(post_message(pthread_self() + 1, &msg), QJ_ERR_INVALID_ARG);
  std::thread stranger([&] { EXPECT_EQ(post_message(pthread_self(), &msg), QJ_ERR_INVALID_ARG); });
  stranger.join();
  EXPECT_EQ(message_queue_deep(), 0u);
}

// A clock that moves 5 ns every time it is read.
class SteppingClock : public PalClock {
 public:
  int64_t MonotonicNs() override { return now_ += 5; }
  int32_t WallTimeUs(int64_t* us) override {
    *us = 0;
    return 0;
  }
  void Sleep(uint32_t) override {}

 private:
  int64_t now_ = 0;
};

TEST(NoticeHandleTest, SignalsBeforeARunWakeTheLoopOnceAndRunTheCallback) {
  uv_loop_t* loop = nullptr;
  ASSERT_EQ(create_waitable_container(&loop), 0);
  int calls = 0;
  uv_async_t* h1 = nullptr;
  uv_async_t* h2 = nullptr;
  ASSERT_EQ(create_notice_handle(
                &h1, &h2, [](void* arg) { ++*static_cast<int*>(arg); }, &calls),
            0);
  EXPECT_EQ(h1, h2);
  ASSERT_EQ(add_notice_handle(loop, h1), 0);

  std::thread other([&] {
    notice(h1);
    notice(h1);
    notice(h1);
  });
  other.join();
  SteppingClock clock;
  uint64_t idle = 0;
  {
    ScopedPalClock use(&clock);
    EXPECT_NE(wait_for_notice(loop, 1, &idle), 0);
  }
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(idle, 5u) << "one clock step between the two reads";

  EXPECT_NE(wait_for_notice(loop, 0, nullptr), 0) << "the handle keeps the loop alive";
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(del_notice_handle(loop, h1), 0);
  EXPECT_EQ(wait_for_notice(loop, 0, nullptr), 0);
  EXPECT_EQ(destroy_waitable_container(loop), 0);
}

TEST(NoticeHandleTest, DestroyingALoopClosesHandlesLeftOpen) {
  uv_loop_t* loop = nullptr;
  ASSERT_EQ(create_waitable_container(&loop), 0);
  uv_timer_t timer;
  uv_timer_init(loop, &timer);
  uv_timer_start(
      &timer, [](uv_timer_t*) {}, 100000, 0);
  EXPECT_EQ(destroy_waitable_container(loop), 0);  // the sanitizer build checks the release
}

}  // namespace
