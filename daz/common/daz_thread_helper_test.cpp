#include "common/daz_thread_helper.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "utility/slog_capture.h"

namespace {

dazThreadHelper::MsgPtr Make(std::function<void()> fn) {
  return dazThreadHelper::MsgPtr(new dazFuncMsg(std::move(fn)));
}

// Blocks the worker inside a message until released.
// Whether thread `tid` of this process is asleep (as in a wait on a
// condition), from its state in /proc.
bool Sleeping(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const size_t name = line.rfind(')');
  return name != std::string::npos && name + 2 < line.size() && line[name + 2] == 'S';
}

struct Gate {
  std::atomic<bool> entered{false};
  std::atomic<bool> open{false};
  void Hold() {
    entered = true;
    while (!open) std::this_thread::yield();
  }
  void WaitEntered() {
    while (!entered) std::this_thread::yield();
  }
};

class DazThreadHelperTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(0, m_thread.init()); }
  void TearDown() override {
    if (m_thread.isInit()) m_thread.uninit();
  }
  dazThreadHelper m_thread;
};

TEST_F(DazThreadHelperTest, SendRunsOnWorkerAndPostsRunInOrder) {
  std::vector<int> order;
  pthread_t worker{};
  for (int i = 0; i < 5; ++i)
    m_thread.POST(Make([&order, i] { order.push_back(i); }), __FILE__, __LINE__);
  int result = 0;
  int64_t id = m_thread.SEND(Make([&] {
                               worker = pthread_self();
                               result = 7;
                             }),
                             __FILE__, __LINE__);
  EXPECT_GT(id, 0);
  EXPECT_EQ(7, result);
  EXPECT_FALSE(pthread_equal(worker, pthread_self()));
  EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4}), order);
}

TEST_F(DazThreadHelperTest, CallsFromInsideAMessage) {
  SLogCapture log;
  int64_t sendRc = 0, uninitRc = 0;
  std::vector<std::string> trace;
  m_thread.SEND(Make([&] {
                  sendRc = m_thread.SEND(Make([] {}), "inner_file.cpp", 77);
                  uninitRc = m_thread.uninit();
                  // Posted from the worker: runs in a later pass.
                  m_thread.POST(Make([&] { trace.push_back("posted"); }), __FILE__, __LINE__);
                  trace.push_back("outer");
                }),
                __FILE__, __LINE__);
  m_thread.SEND(Make([] {}), __FILE__, __LINE__);
  EXPECT_EQ(dazThreadHelper::kSameThread, sendRc);
  EXPECT_EQ(dazThreadHelper::kSameThread, uninitRc);
  EXPECT_EQ((std::vector<std::string>{"outer", "posted"}), trace);
  EXPECT_EQ(1, log.Count("same thread not support, file=[inner_file.cpp:77]"));
  EXPECT_EQ(1, log.Count("uninit, not support same thread"));
}

TEST_F(DazThreadHelperTest, SamePassPostsRunInALaterPass) {
  std::vector<int> order;
  m_thread.SEND(Make([&] {
                  m_thread.POST(Make([&] {
                                  order.push_back(1);
                                  m_thread.POST(Make([&] { order.push_back(3); }), __FILE__,
                                                __LINE__);
                                }),
                                __FILE__, __LINE__);
                  m_thread.POST(Make([&] { order.push_back(2); }), __FILE__, __LINE__);
                }),
                __FILE__, __LINE__);
  m_thread.SEND(Make([] {}), __FILE__, __LINE__);
  m_thread.SEND(Make([] {}), __FILE__, __LINE__);
  EXPECT_EQ((std::vector<int>{1, 2, 3}), order);
}

TEST_F(DazThreadHelperTest, CancelCodes) {
  Gate gate;
  int64_t running = m_thread.POST(Make([&] { gate.Hold(); }), __FILE__, __LINE__);
  bool ranQueued = false;
  int64_t queued = m_thread.POST(Make([&] { ranQueued = true; }), __FILE__, __LINE__);
  gate.WaitEntered();

  struct Case {
    const char* what;
    int64_t id;
    int32_t wait;
    int32_t expected;
  } cases[] = {
      {"queued post is removed", queued, 0, 0},
      {"removed id is unknown", queued, 0, dazThreadHelper::kNoSuchMsg},
      {"unknown id", 999999999, -1, dazThreadHelper::kNoSuchMsg},
      {"running, no wait", running, 0, dazThreadHelper::kWouldWait},
      {"running, 10 ms wait runs out", running, 10, dazThreadHelper::kWaitTimeout},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, m_thread.CANCEL(c.id, c.wait)) << c.what;

  // The gate opens once this thread sleeps in the cancel's wait: opened
  // before, the message could finish before the cancel looks for it.
  const pid_t self = gettid();
  std::thread opener([&] {
    while (!Sleeping(self)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    gate.open = true;
  });
  EXPECT_EQ(0, m_thread.CANCEL(running, -1));  // waits until it finished
  opener.join();
  m_thread.SEND(Make([] {}), __FILE__, __LINE__);
  EXPECT_FALSE(ranQueued);

  // On the worker: the same-thread queue.
  int32_t inner[2] = {1, 1};
  m_thread.SEND(Make([&] {
                  int64_t id = m_thread.POST(Make([] { ADD_FAILURE() << "cancelled message ran"; }),
                                             __FILE__, __LINE__);
                  inner[0] = m_thread.CANCEL(id, 0);
                  inner[1] = m_thread.CANCEL(id, 0);
                }),
                __FILE__, __LINE__);
  EXPECT_EQ(0, inner[0]);
  EXPECT_EQ(dazThreadHelper::kNoSuchMsg, inner[1]);
}

// A SEND's caller looks for the answer for a while, then sleeps on it: an
// answer that comes at once and one that comes only once the caller sleeps
// both reach it, with what the message wrote, from callers on several
// threads at once.
TEST_F(DazThreadHelperTest, SendersHearAnswersThatComeAtOnceOrAfterTheySlept) {
  constexpr int kSenders = 4;
  constexpr int kSends = 300;
  std::atomic<int> failures{0};
  auto sender = [&](int who) {
    const pid_t self = gettid();
    for (int i = 0; i < kSends; ++i) {
      // Every 50th answer waits until its caller sleeps.
      const bool late = i % 50 == 0;
      int written = 0;
      const int64_t id =
          m_thread.SEND(Make([&, late] {
                          while (late && !Sleeping(self))
                            std::this_thread::sleep_for(std::chrono::microseconds(200));
                          written = who * kSends + i;
                        }),
                        __FILE__, __LINE__);
      if (id <= 0 || written != who * kSends + i) ++failures;
    }
  };
  std::vector<std::thread> senders;
  for (int who = 0; who < kSenders; ++who) senders.emplace_back(sender, who);
  for (std::thread& t : senders) t.join();
  EXPECT_EQ(0, failures.load());
}

// After an answer the worker looks for the next message for a while before
// it sleeps: messages that come at once, and ones that come only once it
// sleeps, all run, in the order they were queued.
TEST_F(DazThreadHelperTest, MessagesRightAfterAnAnswerOrAfterTheWorkerSleptRunInOrder) {
  pid_t worker = 0;
  m_thread.SEND(Make([&] { worker = gettid(); }), __FILE__, __LINE__);
  std::vector<int> order;
  int next = 0;
  for (int round = 0; round < 40; ++round) {
    m_thread.SEND(Make([&order, n = next++] { order.push_back(n); }), __FILE__, __LINE__);
    // Every 4th round waits until the worker sleeps in its loop.
    if (round % 4 == 3)
      while (!Sleeping(worker)) std::this_thread::sleep_for(std::chrono::microseconds(200));
    m_thread.POST(Make([&order, n = next++] { order.push_back(n); }), __FILE__, __LINE__);
  }
  m_thread.SEND(Make([] {}), __FILE__, __LINE__);
  std::vector<int> expected(next);
  for (int i = 0; i < next; ++i) expected[i] = i;
  EXPECT_EQ(expected, order);
}

// Calls that follow one another keep the worker looking for messages; its
// loop's own handles (here a timer) still run between them.
TEST_F(DazThreadHelperTest, TheLoopsTimersRunWhileCallsComeBackToBack) {
  struct Ticks {
    uv_timer_t timer;
    std::atomic<int> count{0};
  } ticks;
  m_thread.SEND(Make([&] {
                  uv_timer_init(m_thread.getUvLoop(), &ticks.timer);
                  ticks.timer.data = &ticks;
                  uv_timer_start(
                      &ticks.timer,
                      [](uv_timer_t* t) { static_cast<Ticks*>(t->data)->count.fetch_add(1); }, 1,
                      1);
                }),
                __FILE__, __LINE__);
  for (long sends = 0; ticks.count.load() < 20 && sends < 20'000'000; ++sends)
    m_thread.SEND(Make([] {}), __FILE__, __LINE__);
  EXPECT_GE(ticks.count.load(), 20);
  m_thread.SEND(Make([&] { uv_close(reinterpret_cast<uv_handle_t*>(&ticks.timer), nullptr); }),
                __FILE__, __LINE__);
  m_thread.SEND(Make([] {}), __FILE__, __LINE__);
}

TEST(DazThreadHelperLifeTest, StateCodesTable) {
  dazThreadHelper t;
  int runs = 0;
  auto msg = [&] { return Make([&] { ++runs; }); };
  // Before init.
  EXPECT_EQ(dazThreadHelper::kNotInit, t.SEND(msg(), __FILE__, __LINE__));
  EXPECT_EQ(dazThreadHelper::kNotInit, t.POST(msg(), __FILE__, __LINE__));
  EXPECT_EQ(dazThreadHelper::kNotInit, t.CANCEL(1, 0));
  EXPECT_EQ(dazThreadHelper::kNotInit, t.uninit());
  // Running.
  EXPECT_EQ(0, t.init());
  EXPECT_EQ(dazThreadHelper::kAlreadyInit, t.init());
  EXPECT_GT(t.SEND(msg(), __FILE__, __LINE__), 0);
  EXPECT_EQ(1, runs);
  // Queued messages all run before uninit returns.
  for (int i = 0; i < 50; ++i) t.POST(msg(), __FILE__, __LINE__);
  EXPECT_EQ(0, t.uninit());
  EXPECT_EQ(51, runs);
  // After uninit.
  EXPECT_EQ(dazThreadHelper::kNotInit, t.SEND(msg(), __FILE__, __LINE__));
  EXPECT_EQ(dazThreadHelper::kNotInit, t.POST(msg(), __FILE__, __LINE__));
  EXPECT_EQ(dazThreadHelper::kNotInit, t.uninit());
  EXPECT_EQ(51, runs);
  // The object starts again.
  EXPECT_EQ(0, t.init());
  EXPECT_GT(t.SEND(msg(), __FILE__, __LINE__), 0);
  EXPECT_EQ(0, t.uninit());
  EXPECT_EQ(52, runs);
}

TEST(DazThreadHelperLifeTest, FailedLoopSetUpReturnsFromInit) {
  SLogCapture log;
  dazThreadHelper t;
  dazThreadHelper::failNextLoopInitForTest();
  EXPECT_EQ(dazThreadHelper::kCreateFailed, t.init());
  EXPECT_FALSE(t.isInit());
  EXPECT_EQ(1, log.Count("uv_loop_init failed"));
  EXPECT_EQ(0, t.init());
  EXPECT_EQ(0, t.uninit());
}

TEST(DazThreadHelperLifeTest, IdsGrowByOneAcrossInstances) {
  dazThreadHelper a, b;
  ASSERT_EQ(0, a.init());
  ASSERT_EQ(0, b.init());
  std::vector<int64_t> ids;
  for (int i = 0; i < 3; ++i) {
    ids.push_back(a.POST(Make([] {}), __FILE__, __LINE__));
    ids.push_back(b.SEND(Make([] {}), __FILE__, __LINE__));
  }
  for (size_t i = 1; i < ids.size(); ++i) EXPECT_EQ(ids[i - 1] + 1, ids[i]);
  EXPECT_EQ(ids.back() + 1, dazThreadHelper::NewMsgId());
  a.uninit();
  b.uninit();
}

TEST(DazThreadHelperLifeTest, HandlerPostsOnWorkerOnlyAndCancelsTogether) {
  dazThreadHelper t;
  ASSERT_EQ(0, t.init());
  dazThreadHelper::Handler offThread(&t);
  EXPECT_EQ(dazThreadHelper::kHandlerDiffThread, offThread.post(Make([] {})));
  int runs = 0;
  t.SEND(Make([&] {
           dazThreadHelper::Handler h(&t);
           h.post(Make([&] { ++runs; }));
           h.post(Make([&] { ++runs; }));
           EXPECT_EQ(2u, h.ids().size());
         }),  // the handler's destructor cancels both
         __FILE__, __LINE__);
  t.SEND(Make([] {}), __FILE__, __LINE__);
  EXPECT_EQ(0, runs);
  t.uninit();
}

// Many callers hand messages over while another thread stops the worker:
// every caller returns, and a SEND reports whether its message ran.
TEST(DazThreadHelperLifeTest, CallersRacingUninitAllReturn) {
  for (int round = 0; round < 20; ++round) {
    dazThreadHelper t;
    ASSERT_EQ(0, t.init());
    std::atomic<int> ran{0}, reportedRun{0}, returned{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> callers;
    for (int c = 0; c < 8; ++c) {
      callers.emplace_back([&, c] {
        while (!go) std::this_thread::yield();
        for (int i = 0; i < 40; ++i) {
          if ((c + i) % 2) {
            std::atomic<bool> mine{false};
            int64_t rc = t.SEND(Make([&] {
                                  mine = true;
                                  ++ran;
                                }),
                                __FILE__, __LINE__);
            if (rc > 0) {
              EXPECT_TRUE(mine.load());
              ++reportedRun;
            } else {
              EXPECT_EQ(dazThreadHelper::kNotInit, rc);
              EXPECT_FALSE(mine.load());
            }
          } else {
            t.POST(Make([&] { ++ran; }), __FILE__, __LINE__);
          }
        }
        ++returned;
      });
    }
    go = true;
    std::this_thread::sleep_for(std::chrono::microseconds(200 * (round % 5)));
    EXPECT_EQ(0, t.uninit());
    for (auto& th : callers) th.join();
    EXPECT_EQ(8, returned.load());
    EXPECT_GE(ran.load(), reportedRun.load());
  }
}

// A process that exits with its worker still running (a timer active on the
// worker's loop, messages still queued), as a host that never stops the
// engine does, ends with its own status; after the exit handler the helper
// refuses work. A hang at exit ends in SIGALRM instead of a stuck test.
TEST(DazThreadHelperExitTest, ExitWithRunningWorkerEndsWithItsStatus) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    bool parkFirst;
    int status;
  };
  for (const Case& c : {Case{false, 3}, Case{true, 4}}) {
    EXPECT_EXIT(
        {
          alarm(20);
          static dazThreadHelper helper;
          static uv_timer_t timer;
          if (helper.init() != 0) _exit(90);
          helper.SEND(Make([] {
                        uv_timer_init(helper.getUvLoop(), &timer);
                        uv_timer_start(
                            &timer, [](uv_timer_t*) {}, 1, 1);
                      }),
                      __FILE__, __LINE__);
          for (int i = 0; i < 20; ++i) {
            helper.POST(Make([] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); }),
                        __FILE__, __LINE__);
          }
          if (c.parkFirst) {
            dazThreadHelper::parkAllForExit(2000);
            if (!helper.parkedForExit()) _exit(91);
            if (helper.SEND(Make([] {}), __FILE__, __LINE__) != dazThreadHelper::kNotInit)
              _exit(92);
            if (helper.POST(Make([] {}), __FILE__, __LINE__) != dazThreadHelper::kNotInit)
              _exit(93);
          }
          exit(c.status);
        },
        ::testing::ExitedWithCode(c.status), "")
        << "parkFirst=" << c.parkFirst;
  }
}

}  // namespace
