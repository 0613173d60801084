/*
 * Drives GlobalFlowRegulation and its groups through a fake clock, with the switch and the tuning
 * values set as settings. GroupWith builds the regulation on demand, registers one task and
 * announces a main strategy; tests then run periods by hand or through the timer and read the
 * group's state, target, slots and each global's effect. The measured speed comes from speed_ once
 * UseProbe has installed the probe. Settings must be set before the regulation or group that reads
 * them is made. The NoHungryTest cases feed speeds straight into the maintenance object of a group
 * whose strategy was announced in mode 1.
 */
#include "download_dispatcher/global_flow_regulation.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "download_dispatcher/engine_timer_test_util.h"
#include "utility/speed_manager.h"

namespace {

constexpr uint64_t kMiB = 1048576;
constexpr uint32_t kFlag = 7;
constexpr uint32_t kOtherFlag = 99;

class RegulationTest : public EngineTimerFixture {
 protected:
  // The main strategies go first, while the globals they were registered with still exist; the
  // base fixture is torn down last because the regulation runs on its clock and timers.
  void TearDown() override {
    mains_.clear();
    regulation_.reset();
    EngineTimerFixture::TearDown();
  }
  // The section string has to match the settings reader letter for letter, or the switch stays off
  // and no group is ever made.
  void SwitchOn() { SetSetting("download_dispacher", "bool_unify_global_flow_switch", true); }
  void Make() { regulation_ = std::make_unique<GlobalFlowRegulation>(); }

  // A group with one main strategy of kFlag whose global announces
  // `threshold` in `mode` with `priority`.
  FlowRegulationGroup* GroupWith(uint64_t threshold, uint32_t mode = 0, uint32_t priority = 0,
                                 uint32_t flag = kFlag, bool vod = false) {
    // Built lazily so that a test can put its own settings in place first. The order matters: the
    // switch is read when OnNewTaskCreated arrives with a count of 1, so it must be on by then.
    // Later calls reuse the same regulation.
    if (regulation_ == nullptr) {
      SwitchOn();
      Make();
      regulation_->OnNewTaskCreated(&task_, 1);
    }
    FlowRegulationGroup* group = regulation_->Group(1);
    EXPECT_NE(group, nullptr);
    Announce(group, threshold, mode, priority, flag, vod);
    return group;
  }
  // Registering the main strategy is what creates the global for its flag, so the lookup has to
  // come after it. The threshold is then set on the main strategy and passed on in the record, as
  // a connect dispatcher would announce it. Calling this again with another flag adds a second
  // global to the same group.
  GlobalLevelResStrategy* Announce(FlowRegulationGroup* group, uint64_t threshold, uint32_t mode,
                                   uint32_t priority, uint32_t flag, bool vod = false) {
    mains_.push_back(std::make_unique<MainTaskLevelResStrategy>(1, flag, &taskSpeed_, vod));
    regulation_->OnTaskHasLevelResStrategy(&task_, mains_.back().get(), NowMs());
    GlobalLevelResStrategy* global = group->m_globals[flag].get();
    mains_.back()->m_globalThreshold = threshold;
    QueryAllPeerLevelStrategy record;
    record.strategyFlag = flag;
    record.globalThreshold = threshold;
    record.peerPriority = priority;
    record.strategyMode = mode;
    global->OnConnectDispatcherUpdateThreshold(mains_.back().get(), &record, NowMs());
    return global;
  }
  uint64_t NowMs() const { return static_cast<uint64_t>(clock_.NowMs()); }
  // One period at `speed`, with bytes of another flag so that the
  // regulated flags' share stays low.
  void Period(FlowRegulationGroup* group, uint64_t speed) {
    // speed_ is set before the period runs because the probe reads it during the call. The period
    // is run directly, not by the timer, so one call is exactly one step of the state machine.
    speed_ = speed;
    group->OnRecvBytes(1000, kOtherFlag);
    clock_.AdvanceMs(1000);
    group->OnPeriodSchedule();
  }
  void UseProbe(FlowRegulationGroup* group) {
    // The lambda reads speed_ when it is called, so one installation serves all later periods. It
    // ignores its argument.
    group->m_speedProbe = [this](bool) { return speed_; };
  }

  // Only the address is used, as the identity of the task.
  int task_ = 0;
  uint64_t speed_ = 0;
  SpeedCalculator taskSpeed_{50, 100};
  std::unique_ptr<GlobalFlowRegulation> regulation_;
  // Held by pointer because the regulation keeps the raw address of each strategy, which must not
  // move when the vector grows.
  std::vector<std::unique_ptr<MainTaskLevelResStrategy>> mains_;
};

TEST_F(RegulationTest, SwitchOffLeavesEveryEntryPointInert) {
  Make();
  regulation_->OnNewTaskCreated(&task_, 1);
  MainTaskLevelResStrategy main(1, kFlag, &taskSpeed_, false);
  regulation_->OnTaskHasLevelResStrategy(&task_, &main, NowMs());
  regulation_->OnRecvBytes(1000, kFlag, false);
  regulation_->UpdateThreshold();
  FlowRegulationInfo::ReguStat stat;
  // 77 is a marker: reading it back shows that the call did not write to the struct at all, not
  // even a zero.
  stat.target = 77;
  regulation_->GetRegulationStatCount(&task_, stat);
  EXPECT_EQ(stat.target, 77u);
  EXPECT_TRUE(regulation_->m_groups.empty());
  EXPECT_EQ(regulation_->GetTargetThreshold(&task_), 0u);
  EXPECT_EQ(main.m_listener, nullptr);
  EXPECT_FALSE(info_->unify_global_flow_switch);
}

TEST_F(RegulationTest, SwitchIsReadOnlyWhenTheFirstTaskArrives) {
  SwitchOn();
  SetSetting("download_dispacher", "uint32_unify_skip_nohunger", 2);
  Make();
  regulation_->OnNewTaskCreated(&task_, 2);  // not the first task: not read
  EXPECT_FALSE(info_->unify_global_flow_switch);
  regulation_->OnNewTaskCreated(&task_, 1);
  EXPECT_TRUE(info_->unify_global_flow_switch);
  EXPECT_EQ(info_->unify_skip_nohunger, 2u);
  ASSERT_NE(regulation_->Group(1), nullptr);
  // VOD tasks outside player mode 2 join no group.
  int vod = 0;
  // Tasks are told apart by address here: &vod gets the label computed for (14, 1), any other task
  // gets label 1, the one Group(1) looks up.
  regulation_->m_labeler = [&vod](void* task) {
    return task == &vod ? GlobalFlowRegulation::LabelFor(14, 1) : 1;
  };
  regulation_->OnNewTaskCreated(&vod, 2);
  EXPECT_EQ(regulation_->m_groups.size(), 1u);
  EXPECT_EQ(GlobalFlowRegulation::LabelFor(14, 2), 2);
  EXPECT_EQ(GlobalFlowRegulation::LabelFor(3, 0), 1);
  // Removing the last task of a group removes the group as well.
  regulation_->OnTaskRemoved(&task_, 0);
  EXPECT_TRUE(regulation_->m_groups.empty());
}

TEST_F(RegulationTest, DefaultDisableMaskAnswersNothingButEffectsStillLimit) {
  FlowRegulationGroup* group = GroupWith(5 * kMiB);
  EXPECT_NE(group->m_timerId, 0u);
  UseProbe(group);
  Period(group, 3 * kMiB);
  EXPECT_EQ(group->m_info.state, FlowRegulationInfo::kImprove);
  EXPECT_EQ(group->m_info.target, 5 * kMiB);
  EXPECT_EQ(regulation_->GetTargetThreshold(&task_), 5 * kMiB);
  ASSERT_EQ(group->m_slots.count(kFlag), 1u);
  EXPECT_EQ(group->m_slots[kFlag].state, 2u);
  // The slot holds state 2, yet both directions answer 0 because the disable setting is left at
  // its default. SlotsCountDownToTheirSpentStates sets it to 0 to get real answers.
  EXPECT_EQ(group->OnGetStrategy(kFlag, 1), 0);
  EXPECT_EQ(group->OnGetStrategy(kFlag, -1), 0);
  // Priority offset (0 - 50) / 10 = -5; effect = target - 5 * 512.
  GlobalLevelResStrategy* global = group->m_globals[kFlag].get();
  // 5242880 - 2560 = 5240320 bytes, and the controller's local limit carries the same number.
  EXPECT_EQ(global->m_thresholdEffect, 5 * kMiB - 2560);
  EXPECT_EQ(global->m_controller.GetLocalSpeedLimit(), static_cast<int64_t>(5 * kMiB - 2560));
}

TEST_F(RegulationTest, SlotsCountDownToTheirSpentStates) {
  // Without this the answers would all be 0. It has to precede GroupWith, which makes the group.
  SetSetting("download_dispacher", "uint32_unify_disable_flagrs", 0);
  FlowRegulationGroup* group = GroupWith(5 * kMiB);
  struct Case {
    uint32_t state;
    int32_t count;
    int32_t direction;
    std::vector<int32_t> answers;
  };
  // Each case gives a slot's state and count, the direction asked and the expected run of answers.
  // States 2 and 12 are used up by questions in their own direction and then turn into 1 and 11. A
  // count of 0 still grants one answer, so {12, 3} gives 12 three times and then 11. State 10 does
  // not change.
  const Case cases[] = {
      {2, 0, 1, {2, 1, 1}},                               // one opening
      {2, 2, 1, {2, 2, 1}},                               // two openings
      {12, 0, -1, {12, 11, 11}},                          // one closing
      {12, 3, -1, {12, 12, 12, 11}}, {2, 3, -1, {2, 2}},  // the other direction answers the state
      {10, 0, 1, {10, 10}},
  };
  for (const Case& c : cases) {
    // Overwriting the slot makes each case independent; no period runs in between that could
    // refill it.
    group->m_slots[kFlag] = {c.state, c.count};
    std::vector<int32_t> got;
    for (size_t i = 0; i < c.answers.size(); ++i)
      got.push_back(group->OnGetStrategy(kFlag, c.direction));
    EXPECT_EQ(got, c.answers) << "state " << c.state << " count " << c.count;
  }
  EXPECT_EQ(group->OnGetStrategy(12345, 1), 0);  // no slot
}

TEST_F(RegulationTest, StateMachineImprovesExploresSettlesAndFallsBack) {
  FlowRegulationGroup* group = GroupWith(5 * kMiB);
  UseProbe(group);
  GlobalLevelResStrategy* global = group->m_globals[kFlag].get();
  const uint64_t speed = 3 * kMiB;
  // Ten periods of the beginning watch: improve, regulated with the target.
  for (int i = 0; i < 10; ++i) {
    Period(group, speed);
    EXPECT_EQ(group->m_info.state, FlowRegulationInfo::kImprove) << i;
    EXPECT_EQ(group->m_info.regulating, 5 * kMiB);
  }
  EXPECT_EQ(group->m_improveCount, 10u);
  // The watch is over, the speed steady and the flag's share low: explore,
  // which settles at once at speed - diff / 2.
  Period(group, speed);
  EXPECT_EQ(group->m_info.state, FlowRegulationInfo::kExplore);
  EXPECT_TRUE(group->m_info.stable);
  // With speed 3145728 and diff 204800, the regulated value is 3043328 and the effect 3040768. The
  // band runs from 2838528 to 3248128, so it reaches one diff to either side of the regulated
  // value.
  const uint64_t diff = 200 * 1024;
  EXPECT_EQ(group->m_info.regulating, speed - diff / 2);
  EXPECT_EQ(global->m_thresholdEffect, speed - diff / 2 - 2560);
  EXPECT_EQ(group->m_info.upper, speed + diff / 2);
  EXPECT_EQ(group->m_info.lower, speed - 3 * diff / 2);
  EXPECT_EQ(group->m_slots[kFlag].state, 12u);
  EXPECT_EQ(group->m_slots[kFlag].count, 3);
  EXPECT_EQ(group->m_stableEnterCount, 1u);
  // Inside the band: stays stable, closing slots again.
  group->m_slots[kFlag] = {11, 0};
  Period(group, speed + 1000);
  EXPECT_TRUE(group->m_info.stable);
  EXPECT_EQ(group->m_slots[kFlag].state, 12u);
  EXPECT_EQ(group->m_stableCount, 2u);
  // Out of the band: back to improve with the target.
  Period(group, speed + diff);
  EXPECT_EQ(group->m_info.state, FlowRegulationInfo::kImprove);
  EXPECT_FALSE(group->m_info.stable);
  EXPECT_EQ(group->m_info.regulating, 5 * kMiB);
  EXPECT_EQ(group->m_slots[kFlag].state, 2u);
  FlowRegulationInfo::ReguStat stat;
  regulation_->GetRegulationStatCount(&task_, stat);
  EXPECT_EQ(stat.target, 5 * kMiB);
  EXPECT_EQ(stat.stable, 2u);
  EXPECT_EQ(stat.stableEnter, 1u);
  // Ten periods of the watch and the one that fell out of the band; the two stable periods are
  // counted apart.
  EXPECT_EQ(stat.improve, 11u);
  EXPECT_EQ(stat.pass, 0u);
}

TEST_F(RegulationTest, PassingPeriodIsNotAnImprovePeriod) {
  FlowRegulationGroup* group = GroupWith(5 * kMiB);
  UseProbe(group);
  // 6 MiB is already above the 5 MiB target, so the period counts as a pass while the target stays
  // the regulated value.
  Period(group, 6 * kMiB);
  EXPECT_EQ(group->m_passCount, 1u);
  EXPECT_EQ(group->m_improveCount, 0u);
  EXPECT_EQ(group->m_info.regulating, 5 * kMiB);
}

TEST_F(RegulationTest, WithoutRegulatedFlagsTheGroupStaysNotStartedAndDropsSlots) {
  // 999 MiB/s and a threshold under the guarantee are never regulated.
  FlowRegulationGroup* group = GroupWith(999 * kMiB);
  GlobalLevelResStrategy* low = Announce(group, 1024 * 1024, 0, 0, 8);
  UseProbe(group);
  speed_ = kMiB;
  clock_.AdvanceMs(1000);
  // 2 is the level that UpdateThreshold leaves pending, as UserLimitCapsTheTarget shows; it is set
  // by hand here.
  group->m_info.pendingLevel = 2;
  group->UpdateTargetThreshold();
  EXPECT_TRUE(group->m_regulated.empty());
  // Unregulated flags keep their own announced threshold, without the 2560 bytes that a priority
  // of 0 costs a regulated one.
  EXPECT_EQ(group->m_globals[kFlag]->m_thresholdEffect, 999 * kMiB);
  EXPECT_EQ(low->m_thresholdEffect, 1024u * 1024u);
  EXPECT_EQ(group->m_slots[kFlag].state, 0u);
  EXPECT_EQ(group->m_slots[8].state, 0u);
  group->m_info.pendingLevel = 0;
  group->PeriodSchedule();
  EXPECT_EQ(group->m_info.state, FlowRegulationInfo::kNotStart);
  // The subscript reads above would themselves insert missing slots, so an empty map shows that
  // the period dropped whatever was there.
  EXPECT_TRUE(group->m_slots.empty());
}

TEST_F(RegulationTest, LargePriorityAdjustmentFloorsAtTheGuarantee) {
  FlowRegulationGroup* group = GroupWith(5 * kMiB, 0, 40);
  group->UpdateTargetThreshold();
  // Offset (400 - 50) / 10 = 35; the peer priority 40 takes 5 * 512 off.
  group->UpdateUnderRegulation(1000);
  EXPECT_EQ(group->m_globals[kFlag]->m_thresholdEffect, group->m_settings.minGuarantee);
  // (40 + 4000) * 512 = 2068480 leaves 28672 of 2097152: still positive, but below the guarantee,
  // so the floor applies here too.
  group->m_priorityOffset = -4000;
  group->UpdateUnderRegulation(2 * kMiB);
  EXPECT_EQ(group->m_globals[kFlag]->m_thresholdEffect, group->m_settings.minGuarantee);
  group->m_priorityOffset = 0;
  group->UpdateUnderRegulation(4 * kMiB);
  EXPECT_EQ(group->m_globals[kFlag]->m_thresholdEffect, 4 * kMiB - 40 * 512);
}

TEST_F(RegulationTest, UserLimitCapsTheTarget) {
  // The limit has to exist before the target is computed. The instance is destroyed at the end so
  // that the limit does not reach later tests.
  SpeedManager* speed = SingletonEx<SpeedManager>::CreateInstance();
  speed->SetSpeedLimit(3 * kMiB, true);
  FlowRegulationGroup* group = GroupWith(5 * kMiB);
  EXPECT_TRUE(group->UpdateTargetThreshold());
  // 3145728 - 102400 = 3043328, which is below the announced 5 MiB and therefore wins.
  EXPECT_EQ(group->m_info.target, 3 * kMiB - 102400);
  regulation_->UpdateThreshold();
  EXPECT_EQ(group->m_info.pendingLevel, 2u);
  SingletonEx<SpeedManager>::DestroyInstance();
}

TEST_F(RegulationTest, JuggleAlternatesTheEffectOnceTheImproveWatchHasPassed) {
  SetSetting("download_dispacher", "uint32_unify_regu_plan", 1);
  FlowRegulationGroup* group = GroupWith(5 * kMiB);
  UseProbe(group);
  const uint64_t speed = 3 * kMiB;
  for (int i = 0; i < 5; ++i) {  // the 5 s beginning watch
    Period(group, speed);
    EXPECT_EQ(group->m_info.regulating, 5 * kMiB);
  }
  // Watch periods are not counted as improve periods under this plan, so the 2 checked below come
  // from the four periods after it.
  EXPECT_EQ(group->m_improveCount, 0u);
  std::vector<uint64_t> regulated;
  for (int i = 0; i < 4; ++i) {
    Period(group, speed);
    regulated.push_back(group->m_info.regulating);
  }
  // 3145728 - 102400 = 3043328; the regulated value swings between this and the 5242880 of the
  // target.
  const uint64_t low = speed - 102400;
  EXPECT_EQ(regulated, (std::vector<uint64_t>{low, 5 * kMiB, low, 5 * kMiB}));
  EXPECT_EQ(group->m_improveCount, 2u);
  EXPECT_TRUE(group->m_info.pairWindow.empty());
}

TEST_F(RegulationTest, TimerDrivesThePeriods) {
  FlowRegulationGroup* group = GroupWith(5 * kMiB);
  UseProbe(group);
  speed_ = kMiB;
  // Advancing the driver fires the group's own timer, once per 1000 ms. Removing the only task
  // afterwards must leave no timer armed.
  driver_.Advance(3000);
  EXPECT_EQ(group->m_info.periods, 3u);
  regulation_->OnTaskRemoved(&task_, 0);
  EXPECT_EQ(driver_.ArmedCount(), 0u);
}

// --- No-hungry maintenance ---

class NoHungryTest : public RegulationTest {
 protected:
  void SetUp() override {
    RegulationTest::SetUp();
    group_ = GroupWith(4 * kMiB, 1);
    // The maintenance object picks up the mode 1 strategy here, so this must run before any Step.
    group_->UpdateTargetThreshold();
    watched_ = group_->m_globals[kFlag].get();
  }
  // Bypasses the group and the probe: the speed goes straight to the maintenance object, whose
  // times grow with the clock.
  int Step(uint64_t speed, int64_t advanceMs = 1000) {
    clock_.AdvanceMs(advanceMs);
    return group_->m_noHungry.DoPeriodSchedule(speed, 0);
  }
  FlowRegulationGroup* group_ = nullptr;
  GlobalLevelResStrategy* watched_ = nullptr;
};

TEST_F(NoHungryTest, ResultsFollowTheThresholdAndTheTimesBelowAndAbove) {
  NoHungryMaintenance& nh = group_->m_noHungry;
  EXPECT_EQ(nh.m_strategy, watched_);
  EXPECT_EQ(nh.m_threshold, 4 * kMiB);
  const uint64_t t = 4 * kMiB;
  EXPECT_EQ(Step(t), -2);             // at the threshold: nothing to maintain
  // A single step counts for at most 2000 ms however far the clock moved, so a long pause cannot
  // start maintenance by itself.
  EXPECT_EQ(Step(t / 2, 10000), -2);  // below, but only 2000 ms counted
  EXPECT_EQ(nh.m_belowMs, 2000u);
  EXPECT_EQ(Step(t / 2, 10000), 1);  // 4000 ms below: maintenance starts
  EXPECT_TRUE(nh.m_maintaining);
  // With t = 4194304, 94 % is 3942645 and 90 % of that is 3548381. A speed of 3548380 answers 2,
  // 3942644 answers 1, and t itself answers 0.
  EXPECT_EQ(Step(t * 94 * 90 / 10000 - 1), 2);
  EXPECT_EQ(Step(t * 94 / 100 - 1), 1);
  EXPECT_EQ(Step(t), 0);
  EXPECT_EQ(Step(t * 2, 9000), -1);  // 2000 ms above 110 % (capped)
  EXPECT_EQ(Step(t * 2, 2000), -1);  // 4000 ms
  EXPECT_EQ(Step(t * 2, 2000), -2);  // 6000 ms: maintenance ends
  EXPECT_FALSE(nh.m_maintaining);
}

TEST_F(NoHungryTest, StarvedFlagStartsMaintenanceThroughTheLowTime) {
  const uint64_t t = 4 * kMiB;
  // Exactly 2000 ms is not enough, since the limit has to be exceeded.
  EXPECT_EQ(Step(t / 20, 2000), -2);
  EXPECT_EQ(Step(t / 20, 500), 1);  // low time 2500 > 2000
}

TEST_F(NoHungryTest, HandleOtherPeriodMapsResultsToSlots) {
  group_->m_directOpen = false;
  group_->m_info.target = 0;
  NoHungryMaintenance& nh = group_->m_noHungry;
  struct Case {
    bool maintaining;
    uint64_t speed;
    int result;
    uint32_t state;
    int32_t count;
  };
  const uint64_t t = 4 * kMiB;
  // The slot follows from the result: -2 closes two, -1 closes one, 0 holds, 1 opens one and 2
  // opens three, by the counting shown in SlotsCountDownToTheirSpentStates.
  const Case cases[] = {
      {false, t, -2, 12, 2},   {true, t * 2, -1, 12, 0},
      {true, t, 0, 10, 0},     {true, t * 94 / 100 - 1, 1, 2, 0},
      {true, t / 10, 2, 2, 3},
  };
  for (const Case& c : cases) {
    // Both are reset so that time gathered in one case cannot start or end maintenance in the
    // next.
    nh.m_maintaining = c.maintaining;
    nh.m_belowMs = 0;
    clock_.AdvanceMs(1000);
    EXPECT_EQ(group_->HandleOtherPeriod(c.speed), c.result);
    EXPECT_EQ(group_->m_slots[kFlag].state, c.state) << c.result;
    EXPECT_EQ(group_->m_slots[kFlag].count, c.count) << c.result;
  }
  // The direct-open flag leaves the watched flag unregulated.
  group_->m_directOpen = true;
  nh.m_maintaining = true;
  EXPECT_EQ(group_->HandleOtherPeriod(t / 10), 2);
  EXPECT_EQ(group_->m_slots[kFlag].state, 0u);
}

TEST_F(NoHungryTest, LostMainStrategiesAnswerCloseTwo) {
  // A speed of 0 would otherwise count as below the threshold; with no main strategy left there is
  // nothing to maintain for.
  mains_.clear();
  EXPECT_EQ(Step(0), -2);
}

TEST_F(NoHungryTest, ModeOneAnnouncementSetsTheEffectAndHoldsWithoutDirectOpen) {
  SetSetting("download_dispacher", "uint32_unify_nohu_direct_open", 0);
  auto group = std::make_unique<FlowRegulationGroup>();
  MainTaskLevelResStrategy main(1, 9, &taskSpeed_, false);
  group->OnTaskHasLevelResStrategy(&task_, &main, NowMs());
  EXPECT_FALSE(group->m_directOpen);
  GlobalLevelResStrategy* global = group->m_globals[9].get();
  // Mode and threshold are set on the global directly instead of through an announcement, so that
  // OnUpdateStrategyThreshold is tested alone.
  global->m_strategyMode = 1;
  global->m_maxGlobalThreshold = 2 * kMiB;
  group->OnUpdateStrategyThreshold(global, NowMs());
  EXPECT_EQ(global->m_thresholdEffect, 2 * kMiB);
  EXPECT_EQ(group->m_slots[9].state, 10u);
  EXPECT_EQ(group->m_info.pendingLevel, 1u);
  // Destroys the group while `main` still lives; as locals they would go in the opposite order.
  group.reset();
}

}  // namespace
