/*
 * Drives a DispatchEvaluator through whole evaluations on the test clock and checks its
 * milestones, largest threshold and report. The fixture builds the timers, the statistics module,
 * a test channel and then the evaluator; Receive feeds bytes and moves the clock together. Sending
 * needs SetStatKey with the channel's handle, so a test that skips it can still read lastReport.
 * The last test calls the static stability check directly and needs no fixture.
 */
#include "download_dispatcher/dispatch_evaluator.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "download_dispatcher/engine_timer_test_util.h"
#include "qj_stat/stat_test_channel.h"
#include "task_stat/task_stat_module.h"

namespace {

constexpr uint64_t kMiB = 1048576;
constexpr uint64_t kFlag = 7;

class EvaluatorTest : public EngineTimerFixture {
 protected:
  void SetUp() override {
    EngineTimerFixture::SetUp();
    stats_ = SingletonEx<qjdownloadlib::TaskStatModule>::CreateInstance();
    channel_ =
        std::make_unique<qjstat_test::TestChannel>(std::vector<std::string>{"DispatchEvaluator"});
    sink_ = channel_->handle();
    evaluator_ = std::make_unique<DispatchEvaluator>();
  }
  // Runs SetUp backwards: the evaluator goes first, while the channel, the statistics module and
  // the timers it may still use exist.
  void TearDown() override {
    evaluator_.reset();
    channel_.reset();
    SingletonEx<qjdownloadlib::TaskStatModule>::DestroyInstance();
    EngineTimerFixture::TearDown();
  }
  uint64_t Now() const { return static_cast<uint64_t>(clock_.NowMs()); }
  // Only the address matters: no strategy object stands behind it, so the pointer can serve as a
  // key but must not be dereferenced.
  MainTaskLevelResStrategy* Main(int i) {
    return reinterpret_cast<MainTaskLevelResStrategy*>(&mains_[i]);
  }
  // `ms` of received data at `perTick` bytes every 100 ms under `flag`.
  void Receive(int64_t ms, uint64_t perTick, uint64_t flag = kFlag) {
    // The bytes go in before the clock moves, so a timer tick fired by the advance already counts
    // them. A length that is no multiple of 100 is rounded up: 250 ms makes three rounds.
    for (int64_t t = 0; t < ms; t += 100) {
      evaluator_->OnRecvBytes(perTick, flag, Now());
      driver_.Advance(100);
    }
  }

  qjdownloadlib::TaskStatModule* stats_ = nullptr;
  uint64_t sink_ = 0;
  std::unique_ptr<qjstat_test::TestChannel> channel_;
  std::unique_ptr<DispatchEvaluator> evaluator_;
  int mains_[3] = {};
};

// The map is ordered by State value, so the list shows which milestones exist, not the order in
// which they were reached.
std::vector<int> States(const DispatchEvaluator& e) {
  std::vector<int> out;
  for (auto& entry : e.milestones()) out.push_back(entry.first);
  return out;
}

TEST_F(EvaluatorTest, StableRunPassesItsMilestonesAndReports) {
  stats_->SetStatKey(sink_);
  evaluator_->OnTaskCreate(11, 1, 1);
  EXPECT_EQ(evaluator_->state(), DispatchEvaluator::kStarted);
  EXPECT_NE(evaluator_->timerId(), 0u);
  Receive(300, 50000);  // before any threshold: counted in the totals only
  // The first usable threshold changes the state within the call, without waiting for a timer
  // tick.
  evaluator_->OnStrategyUpdate(Main(0), 0, kFlag, kMiB);
  EXPECT_EQ(evaluator_->state(), DispatchEvaluator::kFirstThreshold);
  evaluator_->SetFlag(DispatchEvaluator::kVod);
  // 24 rounds of 110000 bytes bring the total to 2790000 at 2700 ms. The report gives a total
  // speed of 996428 there, just above 95 % of 1048576, which is about 996147.
  Receive(2400, 110000);
  EXPECT_EQ(States(*evaluator_), (std::vector<int>{1, 2, 3}));  // 95 % reached
  Receive(5100, 110000);
  EXPECT_EQ(States(*evaluator_), (std::vector<int>{1, 2, 3, 6, 7}));
  EXPECT_EQ(States(*evaluator_), (std::vector<int>{1, 2, 3, 6, 7}));
  evaluator_->OnTaskCreate(12, 2, 2);  // a second task: only the count
  // Releasing the second task leaves one alive, so the evaluation goes on, but its 100 bytes are
  // added to the 200 of the last task: TotalFileSize is 300.
  evaluator_->OnTaskRelease(12, "other", 100, 1);
  // A remaining count of 0 ends the evaluation: the report is built and the state and timer are
  // cleared, while lastReport outlives that reset. The trace id comes with this release because
  // task 11 was the first one.
  evaluator_->OnTaskRelease(11, "trace-1", 200, 0);
  EXPECT_EQ(evaluator_->state(), DispatchEvaluator::kNone);
  EXPECT_EQ(evaluator_->timerId(), 0u);
  const std::vector<qjstat_test::StoredEvent> events = channel_->Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].key, "DispatchEvaluator");
  EXPECT_EQ(events[0].extData, evaluator_->lastReport());
  // The stable period opened at the oldest second of the series (2100 ms)
  // and carries T2 and T2_; T1 came when the speed reached 95 % of the
  // threshold; Tmax was skipped by the stable period.
  EXPECT_EQ(
      evaluator_->lastReport(),
      "StrategyName=null,UserId=0,VipType=null,SdkVersion=5.1020.7310.4,"
      "UnifyFlowRegulationSwitch=0,StartTick=6000000,MaxTaskCount=2,FirstTaskType=1,"
      "FirstTraceID=trace-1,TotalFileSize=300,HasVod=1,HasFetch=0,HasPreload=0,HasPlay=0,"
      "HistoryGlobalThresholds=1048576-300%7C,DownloadSpeedLimit=-1,"
      "T0_Tick=300,T0_MaxGlobalThreshold=1048576,T0_TotalBytes=150000,T0_TotalSpeed=150000,"
      "T0_AccelerateBytes=0,T0_AccelerateSpeed=0,T0_S7Bytes=0,T0_S7Speed=0,"
      "T1Tick=2700,T1MaxGlobalThreshold=1048576,T1TotalBytes=2790000,T1TotalSpeed=996428,"
      "T1AccelerateBytes=2640000,T1AccelerateSpeed=1056000,T1S7Bytes=2640000,T1S7Speed=1056000,"
      "T2Tick=2100,T2MaxGlobalThreshold=1048576,T2TotalBytes=2130000,T2TotalSpeed=968181,"
      "T2AccelerateBytes=1980000,T2AccelerateSpeed=1042105,T2S7Bytes=1980000,T2S7Speed=1042105,"
      "T2_Tick=2100,T2_MaxGlobalThreshold=1048576,T2_TotalBytes=2130000,T2_TotalSpeed=968181,"
      "T2_AccelerateBytes=1980000,T2_AccelerateSpeed=1042105,T2_S7Bytes=1980000,"
      "T2_S7Speed=1042105,"
      "T4Tick=7800,T4MaxGlobalThreshold=1048576,T4TotalBytes=8400000,T4TotalSpeed=1078000,"
      "T4AccelerateBytes=8250000,T4AccelerateSpeed=1078000,T4S7Bytes=8250000,T4S7Speed=1078000,"
      "TotalT2Count=1,TotalT2Tick=5700,TotalT2MaxGlobalThreshold=1048576,"
      "TotalT2TotalBytes=6270000,TotalT2AccelerateBytes=6270000,TotalT2S7Bytes=6270000,"
      "TotalT2_Count=1,TotalT2_Tick=5700,TotalT2_MaxGlobalThreshold=1048576,"
      "TotalT2_TotalBytes=6270000,TotalT2_AccelerateBytes=6270000,TotalT2_S7Bytes=6270000");
}

TEST_F(EvaluatorTest, TaskCreatedBesideAnotherStartsNothing) {
  // The count includes the task being created, so 2 means another already exists and no evaluation
  // opens. The calls below must then leave the evaluator untouched.
  evaluator_->OnTaskCreate(2, 1, 2);
  EXPECT_EQ(evaluator_->state(), DispatchEvaluator::kNone);
  EXPECT_EQ(evaluator_->timerId(), 0u);
  evaluator_->OnTaskRelease(1, "", 0, 1);
  evaluator_->OnStrategyUpdate(Main(0), 0, kFlag, kMiB);
  evaluator_->OnRecvBytes(1000, kFlag, Now());
  EXPECT_EQ(evaluator_->state(), DispatchEvaluator::kNone);
  EXPECT_EQ(evaluator_->MaxGlobalThreshold(), 0u);
}

TEST_F(EvaluatorTest, ZeroAndUnlimitedThresholdsAreIgnored) {
  evaluator_->OnTaskCreate(1, 1, 1);
  evaluator_->OnStrategyUpdate(Main(0), 0, kFlag, 0);
  // 999 MiB is the lowest value taken as unlimited. One byte less, in the last update of this
  // test, is accepted as a real threshold.
  evaluator_->OnStrategyUpdate(Main(0), 0, kFlag, 999 * kMiB);
  evaluator_->OnStrategyUpdate(Main(0), 0, kFlag, 1000 * kMiB);
  EXPECT_EQ(evaluator_->state(), DispatchEvaluator::kStarted);
  EXPECT_EQ(evaluator_->MaxGlobalThreshold(), 0u);
  evaluator_->OnStrategyUpdate(Main(0), 0, kFlag, 999 * kMiB - 1);
  EXPECT_EQ(evaluator_->MaxGlobalThreshold(), 999 * kMiB - 1);
}

TEST_F(EvaluatorTest, LargestThresholdFollowsUpdatesAndDestruction) {
  evaluator_->OnTaskCreate(1, 1, 1);
  evaluator_->OnStrategyUpdate(Main(0), 0, kFlag, 3000);
  evaluator_->OnStrategyUpdate(Main(1), 0, kFlag, 5000);
  // A different flag here shows that the maximum is taken over all strategies, whatever flag they
  // use.
  evaluator_->OnStrategyUpdate(Main(2), 0, 8, 4000);
  EXPECT_EQ(evaluator_->MaxGlobalThreshold(), 5000u);
  // A strategy's new value replaces its old one, so the maximum can fall: 3000, 1000 and 4000
  // remain. Destroying the third strategy then leaves 3000.
  evaluator_->OnStrategyUpdate(Main(1), 0, kFlag, 1000);
  EXPECT_EQ(evaluator_->MaxGlobalThreshold(), 4000u);
  evaluator_->OnStrategyDestroy(Main(2));
  EXPECT_EQ(evaluator_->MaxGlobalThreshold(), 3000u);
}

TEST_F(EvaluatorTest, ShortEvaluationSendsNoReport) {
  stats_->SetStatKey(sink_);
  evaluator_->OnTaskCreate(1, 1, 1);
  evaluator_->OnStrategyUpdate(Main(0), 0, kFlag, kMiB);
  // 4900 ms is too short to qualify. The channel is connected here, so the missing event is due to
  // the length and not to an unset key.
  Receive(4900, 1000);
  evaluator_->OnTaskRelease(1, "t", 10, 0);
  EXPECT_TRUE(channel_->Events().empty());
  EXPECT_TRUE(evaluator_->lastReport().empty());
  EXPECT_EQ(evaluator_->state(), DispatchEvaluator::kNone);
}

TEST_F(EvaluatorTest, WithoutAStatisticsChannelTheReportIsOnlyBuilt) {
  evaluator_->OnTaskCreate(1, 1, 1);
  // 6000 ms is long enough, and no threshold was ever announced, so a report does not depend on
  // one.
  Receive(6000, 1000);
  evaluator_->OnTaskRelease(1, "t", 10, 0);
  EXPECT_TRUE(channel_->Events().empty());
  EXPECT_FALSE(evaluator_->lastReport().empty());
}

TEST(EvaluatorStability, SamplesWithinTheBandAreStable) {
  struct Case {
    std::vector<uint64_t> speeds;
    bool stable;
  };
  // The first row fails only by its count, as five equal samples pass. In the second group the
  // average is 1000000, so 90000 is 9 % off and 150000 is 15 %. For slow speeds the fixed band
  // decides: 0 and 30000 average 12000 and stay within 32768 of it, whereas 100000 among zeros is
  // 80000 from its average.
  const Case cases[] = {
      {{100, 100, 100, 100}, false},  // too few
      {{1000000, 1000000, 1000000, 1000000, 1000000}, true},
      {{1000000, 1090000, 910000, 1000000, 1000000}, true},   // within 10 %
      {{1000000, 1150000, 850000, 1000000, 1000000}, false},  // beyond 10 %
      {{0, 30000, 0, 30000, 0}, true},                        // within 32768
      {{0, 100000, 0, 0, 0}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(DispatchEvaluator::CheckSpeedStable(c.speeds), c.stable);
}

}  // namespace
