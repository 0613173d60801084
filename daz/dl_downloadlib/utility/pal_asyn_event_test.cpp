/*
 * Checks deferred events, deferred calls, reference counting and the jevent signal by driving them
 * and comparing recorded effects with expected ones. The event and executor tests start a worker
 * thread, hand it a lambda that binds or commits work, and look at the results from the test
 * thread once RunOnAndSettle has returned. Effects reach the checks through a Journal, a Target or
 * the use count of a shared token. An object whose queued work should run is created on the heap
 * in the first lambda and deleted on the same worker by a later RunOn, so that it outlives its
 * messages.
 */
#include "utility/pal_asyn_event.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "utility/qj_errno.h"
#include "utility/slog_capture.h"
#include "utility/thread_test_util.h"

namespace {

// What the events of one test did; touched only on the worker thread.
struct Journal {
  std::vector<char> ran;
  // EventCount as seen from inside do_execute, which shows whether an event has left the manager
  // by the time it runs.
  std::vector<size_t> count_while_running;
  int deleted = 0;
};

class TagEvent : public IAsynEvent {
 public:
  // Without a manager the event records its tag but no count. The journal is a raw pointer that
  // the destructor writes to as well, so it must outlive the event.
  TagEvent(Journal* journal, char tag, SdAsynEventManager* manager = nullptr)
      : journal_(journal), tag_(tag), manager_(manager) {}
  ~TagEvent() override { ++journal_->deleted; }
  void do_execute() override {
    journal_->ran.push_back(tag_);
    if (manager_ != nullptr) journal_->count_while_running.push_back(manager_->EventCount());
  }
  char tag() const { return tag_; }

 private:
  Journal* journal_;
  char tag_;
  SdAsynEventManager* manager_;
};

using AsynEventTest = EngineThreadTest;

TEST_F(AsynEventTest, NullEventPostsNothing) {
  pthread_t w = StartWorker();
  RunOn(w, [] {
    SdAsynEventManager manager;
    // 0 is the id that stands for nothing bound.
    EXPECT_EQ(manager.BindEvent(nullptr), 0u);
    EXPECT_EQ(message_queue_deep(), 0u);
    EXPECT_EQ(manager.EventCount(), 0u);
  });
}

TEST_F(AsynEventTest, BoundEventsRunLaterInBindingOrder) {
  pthread_t w = StartWorker();
  Journal journal;
  SdAsynEventManager* manager = nullptr;
  RunOnAndSettle(w, [&] {
    // A local manager would be destroyed when the lambda returns, before the worker reaches the
    // queued messages, and its events would be deleted unrun.
    manager = new SdAsynEventManager;
    for (char tag : {'a', 'b', 'c'})
      EXPECT_NE(manager->BindEvent(new TagEvent(&journal, tag, manager)), 0u);
    EXPECT_TRUE(journal.ran.empty()) << "binding must not run anything";
    EXPECT_EQ(manager->EventCount(), 3u);
  });
  EXPECT_EQ(journal.ran, (std::vector<char>{'a', 'b', 'c'}));
  // Each event has left the count before it runs: with three bound, 'a' sees 2 left, 'b' sees 1
  // and 'c' sees 0.
  EXPECT_EQ(journal.count_while_running, (std::vector<size_t>{2, 1, 0}));
  EXPECT_EQ(journal.deleted, 3);
  RunOn(w, [&] { delete manager; });
}

TEST_F(AsynEventTest, CancelBeforeTheNextPassDeletesTheEventUnrun) {
  pthread_t w = StartWorker();
  Journal journal;
  SLogCapture log;
  uint64_t id = 0;
  SdAsynEventManager* manager = nullptr;
  RunOnAndSettle(w, [&] {
    manager = new SdAsynEventManager;
    id = manager->BindEvent(new TagEvent(&journal, 'x'));
    // 0 is what a failed BindEvent returns, so cancelling it must leave the bound event alone, as
    // must an unknown id.
    manager->Cancel(0);
    manager->Cancel(id + 100);  // not bound
    EXPECT_EQ(journal.deleted, 0);
    manager->Cancel(id);
    // The deletion happens inside Cancel, not when the message arrives.
    EXPECT_EQ(journal.deleted, 1);
    EXPECT_EQ(manager->EventCount(), 0u);
  });
  EXPECT_TRUE(journal.ran.empty());
  // Cancel does not withdraw the queued message: it still arrives, finds no event and logs one
  // line with its id.
  EXPECT_EQ(log.Count("SdAsynEventManager::handle_message msgid:" + std::to_string(id) +
                      " hasbeen canceled..."),
            1);
  RunOn(w, [&] { delete manager; });
}

TEST_F(AsynEventTest, CancelByPredicateLeavesTheOthersToRunInOrder) {
  pthread_t w = StartWorker();
  Journal journal;
  SdAsynEventManager* manager = nullptr;
  RunOnAndSettle(w, [&] {
    manager = new SdAsynEventManager;
    for (char tag : {'a', 'b', 'c'}) manager->BindEvent(new TagEvent(&journal, tag));
    // The cast holds because this manager is given TagEvent objects and nothing else.
    manager->Cancel([](IAsynEvent* e) { return static_cast<TagEvent*>(e)->tag() == 'b'; });
    EXPECT_EQ(manager->EventCount(), 2u);
  });
  EXPECT_EQ(journal.ran, (std::vector<char>{'a', 'c'}));
  // One deletion comes from the cancel and two from the events that ran.
  EXPECT_EQ(journal.deleted, 3);
  RunOn(w, [&] { delete manager; });
}

TEST_F(AsynEventTest, ClearAndDestructionDeleteEveryBoundEventUnrun) {
  pthread_t w = StartWorker();
  Journal journal;
  SLogCapture log;
  RunOnAndSettle(w, [&] {
    // This one is destroyed at the end of the lambda, so its three messages arrive after it is
    // gone as well.
    SdAsynEventManager cleared;
    for (char tag : {'a', 'b', 'c'}) cleared.BindEvent(new TagEvent(&journal, tag));
    cleared.Clear();
    EXPECT_EQ(cleared.EventCount(), 0u);
    EXPECT_EQ(journal.deleted, 3);

    // Destroyed with events in flight: their late messages must not reach it.
    auto* doomed = new SdAsynEventManager;
    for (char tag : {'d', 'e'}) doomed->BindEvent(new TagEvent(&journal, tag));
    delete doomed;
    EXPECT_EQ(journal.deleted, 5);
  });
  EXPECT_TRUE(journal.ran.empty());
  // The three events dropped by Clear and the two dropped by the destructor give one line each.
  EXPECT_EQ(log.Count("hasbeen canceled..."), 5);
}

TEST_F(AsynEventTest, HandleByIdRunsAtOnce) {
  pthread_t w = StartWorker();
  Journal journal;
  SLogCapture log;
  SdAsynEventManager* manager = nullptr;
  RunOnAndSettle(w, [&] {
    manager = new SdAsynEventManager;
    uint64_t id = manager->BindEvent(new TagEvent(&journal, 'n'));
    // Runs the event inside the call, ahead of its queued message.
    manager->HandleMessage(id);
    EXPECT_EQ(journal.ran, std::vector<char>{'n'});
    EXPECT_EQ(manager->EventCount(), 0u);
    manager->HandleMessage(id);  // gone: nothing happens
  });
  EXPECT_EQ(journal.ran, std::vector<char>{'n'}) << "the queued message must not run it again";
  EXPECT_EQ(journal.deleted, 1);
  // Unlike a cancelled event, one that was handled early leaves no cancel line in the log.
  EXPECT_EQ(log.Count("hasbeen canceled"), 0);
  RunOn(w, [&] { delete manager; });
}

TEST_F(AsynEventTest, AFailedPostLeavesNoPendingEntryOrMessageBehind) {
  pthread_t w = StartWorker();
  Journal journal;
  // Fill the worker's queue from itself to the queue's 32767-entry ceiling,
  // so that the next post from the worker to itself fails for lack of room.
  std::vector<TAG_MSG> filler(32767);
  // The posts go to the worker's own queue, and nothing drains it until the lambda returns or pops
  // it itself.
  RunOnAndSettle(w, [&] {
    // The queue holds pointers into filler. A failing ASSERT_EQ leaves just the lambda, not the
    // test.
    for (TAG_MSG& m : filler) ASSERT_EQ(post_message(pal_get_self_taskid(), &m), 0);
    // Ids are taken to advance by 100 per allocation, so this is the id the failing bind would
    // use.
    uint64_t next_id = alloc_msg_id() + 100;
    SdAsynEventManager manager;
    EXPECT_EQ(manager.BindEvent(new TagEvent(&journal, 'f')), 0u);
    // The event belongs to BindEvent even when the post fails, so the call itself has to delete
    // it.
    EXPECT_EQ(journal.deleted, 1);
    EXPECT_EQ(manager.EventCount(), 0u);
    void* info = nullptr;
    // An entry left behind under that id would be popped here instead of giving the error.
    EXPECT_EQ(pop_msg_info_from_thread(next_id, &info), QJ_ERR_MSG_NOT_PENDING);
    // Take the filler back before the test's memory goes away.
    uint32_t taken = 0;
    // The comma operator pops first and tests afterwards; an empty queue gives a null m and ends
    // the loop.
    for (TAG_MSG* m = nullptr; pop_message(&m), m != nullptr;) ++taken;
    // A larger number would mean that the failed post had left a message in the queue.
    EXPECT_EQ(taken, filler.size());
  });
  EXPECT_TRUE(journal.ran.empty());
}

// --- AsynExecutor ---

struct Target {
  std::vector<int> calls;
  // The call ignores the token; the copies held by the nodes let use_count tell how many nodes are
  // still alive.
  void Add(int value, std::shared_ptr<int> token) { calls.push_back(value); }
};

TEST_F(AsynEventTest, CommittedCallsRunInCommitOrder) {
  pthread_t w = StartWorker();
  Target target;
  auto token = std::make_shared<int>(0);
  AsynExecutor* executor = nullptr;
  RunOnAndSettle(w, [&] {
    executor = new AsynExecutor;
    EXPECT_EQ(
        executor->CommitAsynCallback(AsynExecutor::AsynExecute(&Target::Add, &target, 1, token)),
        0);
    EXPECT_EQ(
        executor->CommitAsynCallback(AsynExecutor::AsynExecute(&Target::Add, &target, 2, token)),
        0);
    EXPECT_TRUE(target.calls.empty());
    // One reference is the test's own and one sits in each of the two queued nodes.
    EXPECT_EQ(token.use_count(), 3);
  });
  EXPECT_EQ(target.calls, (std::vector<int>{1, 2}));
  EXPECT_EQ(token.use_count(), 1) << "run nodes are deleted";
  RunOn(w, [&] { delete executor; });
}

TEST_F(AsynEventTest, CancelAllBeforeTheNextPassRunsNothing) {
  pthread_t w = StartWorker();
  Target target;
  auto token = std::make_shared<int>(0);
  RunOnAndSettle(w, [&] {
    auto* executor = new AsynExecutor;
    executor->CommitAsynCallback(AsynExecutor::AsynExecute(&Target::Add, &target, 1, token));
    executor->CommitAsynCallback(AsynExecutor::AsynExecute(&Target::Add, &target, 2, token));
    executor->CancelAll();
    delete executor;  // the queued nodes outlive their executor
  });
  EXPECT_TRUE(target.calls.empty());
  EXPECT_EQ(token.use_count(), 1) << "cancelled nodes are deleted when their message comes round";
}

TEST_F(AsynEventTest, SingleNodesCanBeCancelledOrRunAtOnce) {
  pthread_t w = StartWorker();
  Target target;
  auto token = std::make_shared<int>(0);
  AsynExecutor* executor = nullptr;
  AsynExecutor::ExecutableNode* direct = nullptr;
  RunOnAndSettle(w, [&] {
    executor = new AsynExecutor;
    auto* first = AsynExecutor::AsynExecute(&Target::Add, &target, 1, token);
    auto* second = AsynExecutor::AsynExecute(&Target::Add, &target, 2, token);
    executor->CommitAsynCallback(first);
    executor->CommitAsynCallback(second);
    executor->Cancel(first);

    direct = AsynExecutor::AsynExecute(&Target::Add, &target, 3, token);
    executor->PushExecutableBack(direct);
    executor->DoCallback(direct);  // unlinked and run, not deleted
    EXPECT_EQ(target.calls, std::vector<int>{3});
  });
  // 3 ran inside the lambda, 1 was cancelled, and 2 ran when its message came round.
  EXPECT_EQ(target.calls, (std::vector<int>{3, 2}));
  // DoCallback leaves the node with the test, so it must be deleted here for the token count to
  // fall to 1.
  delete direct;
  EXPECT_EQ(token.use_count(), 1);
  RunOn(w, [&] { delete executor; });
}

// --- RefBase ---

class Counted : public RefBase {
 public:
  explicit Counted(std::atomic<int>* deletions) : deletions_(deletions) {}
  ~Counted() override { deletions_->fetch_add(1); }

 private:
  // Points into the test, because the object is gone by the time the number is read.
  std::atomic<int>* deletions_;
};

TEST(RefBaseTest, LastReferenceDeletesExactlyOnceAcrossThreads) {
  std::atomic<int> deletions{0};
  auto* obj = new Counted(&deletions);
  // The count starts at zero, so without this a removeReference in one thread could delete the
  // object while the others still use it.
  obj->addReference();  // the creator's
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([obj] {
      for (int i = 0; i < 10000; ++i) {
        obj->addReference();
        obj->removeReference();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(deletions.load(), 0);
  obj->removeReference();
  EXPECT_EQ(deletions.load(), 1);
}

// --- jevent ---

TEST(JeventTest, AutoResetReleasesOneWaitPerSet) {
  jevent ev;
  ASSERT_TRUE(ev.init(true));
  ev.set();
  // A timeout of 0 polls: it takes a signal that is already there.
  EXPECT_TRUE(ev.wait(0));
  EXPECT_FALSE(ev.wait(0)) << "auto reset: the set was used up";
  EXPECT_FALSE(ev.wait(1));

  std::thread waiter([&] { EXPECT_TRUE(ev.wait(ULONG_MAX)); });
  while (ev.waiters() != 1) std::this_thread::yield();
  // Set once the waiter is counted, so this covers waking a blocked thread and not the immediate
  // path tested above.
  ev.set();
  waiter.join();
  EXPECT_FALSE(ev.wait(0)) << "the waiter cleared it";
}

TEST(JeventTest, ManualResetReleasesEveryWaiterAndStaysSet) {
  jevent ev;
  ASSERT_TRUE(ev.init(false));
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 2; ++i) {
    waiters.emplace_back([&] {
      if (ev.wait(ULONG_MAX)) released.fetch_add(1);
    });
  }
  while (ev.waiters() != 2) std::this_thread::yield();
  // Both threads must be waiting first: an immediate success clears even a manual event, so a
  // thread arriving after the set could use it up and leave the other blocked for good.
  ev.set();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(released.load(), 2);
  EXPECT_TRUE(ev.wait(0)) << "still signalled";
  EXPECT_FALSE(ev.wait(0)) << "an immediate success clears it in either mode";

  ev.set();
  ev.reset();
  EXPECT_FALSE(ev.wait(0));
}

TEST(RCPtrTest, HoldsOneReferencePerPointer) {
  std::atomic<int> deletions{0};
  {
    RCPtr<Counted> a(new Counted(&deletions));
    RCPtr<Counted> b = a;
    RCPtr<Counted> c;
    EXPECT_FALSE(c);
    // The first object is now held by a, b and c, and the next two statements drop two of the
    // three references.
    c = b;
    a.reset();
    b = nullptr;
    EXPECT_EQ(deletions.load(), 0) << "c still holds it";
    c = c;  // self-assignment keeps the object
    EXPECT_EQ(deletions.load(), 0);
    // Moving hands over c's reference, so the object stays alive with c empty.
    RCPtr<Counted> d(std::move(c));
    EXPECT_FALSE(c);
    d = new Counted(&deletions);  // replacing drops the old one
    EXPECT_EQ(deletions.load(), 1);
  }
  // The second object goes when d leaves the scope.
  EXPECT_EQ(deletions.load(), 2);
}

TEST(JeventTest, UninitialisedOrClosedEventNeverSignals) {
  jevent ev;
  // Without init the set leaves no signal behind for the wait.
  ev.set();
  EXPECT_FALSE(ev.wait(0));
  ASSERT_TRUE(ev.init(true));
  EXPECT_TRUE(ev.init(true)) << "already initialised";
  // After close the event acts as it did before init, so the next set is lost too.
  ev.close();
  ev.set();
  EXPECT_FALSE(ev.wait(0));
}

}  // namespace
