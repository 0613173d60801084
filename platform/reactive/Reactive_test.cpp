/*
 * Checks the stream types, the throttle, the debounce and the main-thread scheduler. The throttle
 * and debounce tests run on a virtual clock: each table row lists arrivals and expected passes as
 * pairs of time and value, and the test moves the clock to each arrival before publishing it. Only
 * the main-thread scheduler test uses real time and needs a QCoreApplication, without which its
 * tasks would be dropped.
 */
#include "platform/reactive/Reactive.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QString>
#include <memory>
#include <thread>
#include <vector>

#include "platform/reactive/Scheduler.h"
#include "platform/reactive/Debounce.h"
#include "platform/reactive/Throttle.h"

namespace jv::rx {
namespace {

// A delay counts from the call that scheduled the task: one whose time
// passed while the thread was busy runs on the thread's next turns, and one
// not yet due does not.
TEST(MainThreadSchedulerTest, TheDelayCountsFromTheScheduleCall) {
  MainThreadScheduler& scheduler = MainThreadScheduler::instance();
  auto overdue = std::make_shared<bool>(false);
  auto later = std::make_shared<bool>(false);
  scheduler.schedule(50, [overdue] { *overdue = true; });
  // A minute is far beyond the test's run, so this task would run only if its delay were ignored.
  Disposable notYet = scheduler.schedule(60 * 1000, [later] { *later = true; });
  // The thread is busy past the first task's due time.
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  // One turn delivers the queued call that starts the timer, with 0 ms left by then, and the timer
  // may need another turn to fire. The bound of five ends the loop if it never does.
  for (int turn = 0; turn < 5 && !*overdue; ++turn) QCoreApplication::processEvents();
  EXPECT_TRUE(*overdue);
  EXPECT_FALSE(*later);
  notYet.dispose();
}

TEST(PublishSubjectTest, DeliversOnlyToCurrentSubscribersInOrder) {
  PublishSubject<int> subject;
  std::vector<QString> seen;
  subject.onNext(1);  // nobody listens: lost
  Disposable a = subject.subscribe([&](int v) { seen.push_back("a" + QString::number(v)); });
  Disposable b = subject.subscribe([&](int v) { seen.push_back("b" + QString::number(v)); });
  subject.onNext(2);
  a.dispose();
  a.dispose();  // twice is harmless
  subject.onNext(3);
  EXPECT_EQ(seen, (std::vector<QString>{"a2", "b2", "b3"}));
  EXPECT_EQ(subject.observerCount(), 1u);
}

TEST(PublishSubjectTest, ObserverAddedDuringDeliveryWaitsForTheNextValue) {
  PublishSubject<int> subject;
  std::vector<int> late;
  Disposable inner;
  Disposable outer = subject.subscribe([&](int) {
    // The empty handle reads as disposed, so value 1 adds the inner observer; at value 2 it is
    // live and no second one is added. Subscribing here does not deadlock because onNext() calls
    // observers without holding its lock.
    if (inner.isDisposed()) inner = subject.subscribe([&](int v) { late.push_back(v); });
  });
  subject.onNext(1);
  subject.onNext(2);
  EXPECT_EQ(late, (std::vector<int>{2}));
}

TEST(BehaviorRelayTest, NewSubscriberGetsTheCurrentValueFirst) {
  BehaviorRelay<int> relay(7);
  relay.accept(8);
  std::vector<int> seen;
  // The 7 was replaced before anyone subscribed, so the first value seen is 8.
  Disposable d = relay.subscribe([&](int v) { seen.push_back(v); });
  relay.accept(9);
  EXPECT_EQ(seen, (std::vector<int>{8, 9}));
  EXPECT_EQ(relay.value(), 9);
}

TEST(DisposeBagTest, DisposesEverythingWhenDestroyed) {
  PublishSubject<int> subject;
  int calls = 0;
  {
    DisposeBag bag;
    bag.insert(subject.subscribe([&](int) { ++calls; }));
    bag.insert({subject.subscribe([&](int) { ++calls; })});
    subject.onNext(1);
    EXPECT_EQ(bag.size(), 2u);
  }
  subject.onNext(2);
  // Both calls come from value 1, one for each observer; value 2 finds none left.
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(subject.observerCount(), 0u);
}

// One row: when values arrive (ms) and when the throttle lets which through.
struct ThrottleCase {
  const char* name;
  // Times must not decrease within a row, because the tests advance the clock by the difference to
  // the previous arrival.
  std::vector<std::pair<qint64, int>> arrivals;
  std::vector<std::pair<qint64, int>> passed;
};

// GoogleTest finds this by its name and prints the row's name in messages instead of its raw
// bytes.
void PrintTo(const ThrottleCase& c, std::ostream* out) { *out << c.name; }

class ThrottleTest : public ::testing::TestWithParam<ThrottleCase> {};

TEST_P(ThrottleTest, PassesFirstAtOnceAndLatestAtWindowEnd) {
  const ThrottleCase& c = GetParam();
  // The subscription keeps references to the clock and to the local vector, so both are declared
  // before it and outlive it.
  VirtualTimeScheduler clock;
  PublishSubject<int> source;
  std::vector<std::pair<qint64, int>> passed;
  Disposable d = subscribeThrottled<int>(
      source, 5000, clock, [&](const int& v) { passed.emplace_back(clock.nowMs(), v); });
  for (const auto& [at, value] : c.arrivals) {
    // Tasks due at or before the arrival time run here, ahead of the new value.
    clock.advanceBy(at - clock.nowMs());
    source.onNext(value);
  }
  // Long enough for each remaining window to run out; the last one ends with nothing kept, so no
  // timer may be left pending.
  clock.advanceBy(60000);
  EXPECT_EQ(passed, c.passed);
  EXPECT_EQ(clock.pendingCount(), 0u);
}

// In the last row, 1 passes at 0 and opens a window; 2 is kept and passes at 5000, opening one
// until 10000. In that window 4 replaces 3, so 4 passes at 10000 and 3 is lost.
INSTANTIATE_TEST_SUITE_P(
    Windows, ThrottleTest,
    ::testing::Values(
        ThrottleCase{"ThreeWithinOneSecond", {{0, 1}, {400, 2}, {900, 3}}, {{0, 1}, {5000, 3}}},
        ThrottleCase{"OneAlone", {{100, 1}}, {{100, 1}}},
        ThrottleCase{"QuietWindowClosesIt", {{0, 1}, {7000, 2}}, {{0, 1}, {7000, 2}}},
        ThrottleCase{"TrailingValueOpensTheNextWindow",
                     {{0, 1}, {1000, 2}, {6000, 3}, {9000, 4}},
                     {{0, 1}, {5000, 2}, {10000, 4}}}),
    [](const ::testing::TestParamInfo<ThrottleCase>& info) {
      // GoogleTest accepts only letters, digits and underscores here, and names must be unique
      // within the suite.
      return std::string(info.param.name);
    });

TEST(ThrottleDisposeTest, DisposingDropsTheKeptValue) {
  VirtualTimeScheduler clock;
  PublishSubject<int> source;
  std::vector<int> passed;
  Disposable d =
      subscribeThrottled<int>(source, 5000, clock, [&](const int& v) { passed.push_back(v); });
  source.onNext(1);
  source.onNext(2);
  // At this point 1 has passed and 2 is kept for the window's end at 5000.
  d.dispose();
  clock.advanceBy(10000);
  source.onNext(3);
  EXPECT_EQ(passed, (std::vector<int>{1}));
  EXPECT_EQ(source.observerCount(), 0u);
}

// One row: when values arrive (ms) and when the debounce lets which through
// (500 ms of quiet).
class DebounceTest : public ::testing::TestWithParam<ThrottleCase> {};

TEST_P(DebounceTest, PassesTheLatestAfterAQuietSpell) {
  const ThrottleCase& c = GetParam();
  VirtualTimeScheduler clock;
  PublishSubject<int> source;
  std::vector<std::pair<qint64, int>> passed;
  Disposable d = subscribeDebounced<int>(
      source, 500, clock, [&](const int& v) { passed.emplace_back(clock.nowMs(), v); });
  for (const auto& [at, value] : c.arrivals) {
    clock.advanceBy(at - clock.nowMs());
    source.onNext(value);
  }
  clock.advanceBy(60000);
  EXPECT_EQ(passed, c.passed);
  EXPECT_EQ(clock.pendingCount(), 0u);
  d.dispose();
  source.onNext(9);
  clock.advanceBy(1000);
  EXPECT_EQ(passed, c.passed);  // nothing after the disposal
}

// In TwoBursts, 2 arrives at 300 and cancels the timer due at 500; its own fires at 800, before 3
// arrives at 900 and passes at 1400. In the last row, 499 is one millisecond before the first
// value's due time, so that value is dropped.
INSTANTIATE_TEST_SUITE_P(
    Bursts, DebounceTest,
    ::testing::Values(
        ThrottleCase{"ThreeWithinHalfASecond", {{0, 1}, {200, 2}, {450, 3}}, {{950, 3}}},
        ThrottleCase{"OneAlone", {{100, 1}}, {{600, 1}}},
        ThrottleCase{"TwoBursts", {{0, 1}, {300, 2}, {900, 3}}, {{800, 2}, {1400, 3}}},
        ThrottleCase{"JustInTimeRestartsTheWait", {{0, 1}, {499, 2}}, {{999, 2}}}),
    [](const ::testing::TestParamInfo<ThrottleCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace
}  // namespace jv::rx
