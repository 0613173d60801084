/*
 * Checks how a speed record given to a sub-task strategy climbs through the main and global
 * levels, and how limits, strategy answers and dispatch speeds are worked out on the way. Cases
 * link the levels with OnSubTaskHasLevelResStrategy and OnMainTaskHasLevelResStrategy, feed them
 * through SetSpeedThreshold or a dispatcher call, and then read the members of each level
 * directly. A recording listener stands above the global level where a case needs to see what is
 * passed upwards. The last case tests SpeedControllerInjector by itself, without the fixture.
 */
#include "download_dispatcher/level_res_strategy.h"

#include <gtest/gtest.h>

#include <memory>

#include "download_dispatcher/dispatch_test_util.h"
#include "utility/speed_controller_injector.h"
#include "utility/global_stat_info.h"

namespace {

// Logs 1 or 0 for a threshold update, by its changed flag, and 2 for a strategy threshold update.
// Its answers 1 and 12 differ from the 2 and 10 of the main level, so a test can tell which level
// answered.
class Group : public GlobalLevelResStrategyEvent {
 public:
  void OnUpdateThreshold(bool changed) override { updates.push_back(changed ? 1 : 0); }
  void OnUpdateStrategyThreshold(GlobalLevelResStrategy*, uint64_t) override {
    updates.push_back(2);
  }
  int32_t OnGetStrategy(uint32_t, int32_t direction) override {
    ++asked;
    return direction < 0 ? 12 : 1;
  }
  std::vector<int> updates;
  int asked = 0;
};

class LevelTest : public DispatchFixture {
 protected:
  // Flag 7 matches the flag the strategies in these tests are built with.
  QueryAllPeerLevelStrategy Record(uint64_t task, uint64_t global, uint32_t mode = 0) {
    QueryAllPeerLevelStrategy r;
    r.strategyFlag = 7;
    r.taskThreshold = task;
    r.globalThreshold = global;
    r.strategyMode = mode;
    return r;
  }
  SpeedCalculator taskSpeed_{50, 100};
};

TEST_F(LevelTest, ControllerParentsWithTheSwitchOff) {
  SubTaskLevelResStrategy sub(1, 7, &manager_, &taskSpeed_);
  MainTaskLevelResStrategy main(1, 7, &taskSpeed_, false);
  EXPECT_EQ(main.m_taskController.GetParent(), &main.m_globalController);
  main.OnSubTaskHasLevelResStrategy(&sub);
  EXPECT_EQ(sub.m_listener, &main);
  EXPECT_EQ(sub.m_controller.GetParent(), &main.m_taskController);
  // Cleared by hand so that a second linking would show: had the next call set the parent again,
  // it would be m_taskController and not null.
  sub.m_controller.SetParent(nullptr);
  main.OnSubTaskHasLevelResStrategy(&sub);  // already there: nothing set again
  EXPECT_EQ(sub.m_controller.GetParent(), nullptr);
  auto record = Record(1000, 5000);
  // One record on the sub sets two limits in the main: the task threshold of 1000 on the task
  // controller and the global threshold of 5000 on the main's own global controller.
  sub.SetSpeedThreshold(&record, 0);
  EXPECT_EQ(main.m_taskController.GetLocalSpeedLimit(), 1000);
  EXPECT_EQ(main.m_globalController.GetLocalSpeedLimit(), 5000);
  // No group: no opinion.
  EXPECT_EQ(sub.OnConnectDispatcherGetStrategy(nullptr, 7, 1), 0);
}

TEST_F(LevelTest, ControllerParentsWithTheSwitchOn) {
  info_->unify_global_flow_switch = true;
  SubTaskLevelResStrategy sub(1, 7, &manager_, &taskSpeed_);
  // Held by pointer so that it can be destroyed while the sub and the global strategy are still
  // alive.
  auto main = std::make_unique<MainTaskLevelResStrategy>(1, 7, &taskSpeed_, true);
  // With the switch on the task controller starts without a parent; it gets the global strategy's
  // controller only when that strategy takes the main in.
  EXPECT_EQ(main->m_taskController.GetParent(), nullptr);
  main->OnSubTaskHasLevelResStrategy(&sub);
  GlobalLevelResStrategy global(7);
  Group group;
  global.SetEventListener(&group);
  global.OnMainTaskHasLevelResStrategy(main.get());
  EXPECT_EQ(main->m_taskController.GetParent(), &global.m_controller);
  EXPECT_EQ(main->m_listener, &global);
  // Destroying the main has to undo both links, or the global list and the sub's listener would
  // keep pointing at a dead object.
  main.reset();
  EXPECT_TRUE(global.m_mains.empty());
  EXPECT_EQ(sub.m_listener, nullptr);
}

TEST_F(LevelTest, UnlinkedSubIgnoresEverything) {
  SubTaskLevelResStrategy sub(1, 7, &manager_, &taskSpeed_);
  auto record = Record(1000, 5000);
  sub.SetSpeedThreshold(&record, 0);
  // The limit still reads -1, so the record of 1000 and 5000 went nowhere without a listener.
  EXPECT_EQ(sub.m_controller.GetLocalSpeedLimit(), -1);
  sub.OnConnectDispatcherUpdateDispatchInfo(nullptr, 0);
  EXPECT_EQ(sub.OnConnectDispatcherGetStrategy(nullptr, 7, 1), 0);
}

TEST_F(LevelTest, MainAnswersBelowANonZeroTaskThreshold) {
  info_->unify_global_flow_switch = true;
  SubTaskLevelResStrategy sub(1, 7, &manager_, &taskSpeed_);
  MainTaskLevelResStrategy main(1, 7, &taskSpeed_, false);
  main.OnSubTaskHasLevelResStrategy(&sub);
  GlobalLevelResStrategy global(7);
  Group group;
  global.SetEventListener(&group);
  global.OnMainTaskHasLevelResStrategy(&main);
  struct Case {
    uint64_t threshold;
    uint64_t bytes;  // received in the last second
    uint32_t mode;
    // Expected answers for direction 1 and direction -1. The pair 2 and 10 comes from the main
    // itself; 1 and 12 mean that the question went on to the group.
    int32_t open, close;
  } cases[] = {{100000, 1000, 0, 2, 10},
               {0, 1000, 0, 1, 12},
               {100000, 500000, 0, 1, 12},
               {100000, 1000, 3, 1, 12}};
  for (const auto& c : cases) {
    // Without this the bytes of the earlier cases would still count. The main answers at 1000
    // bytes against 100000, but not at 500000, nor with a zero threshold, nor in mode 3.
    taskSpeed_.Clear();
    taskSpeed_.AddBytes(c.bytes, 0);
    auto record = Record(c.threshold, 1000000, c.mode);
    sub.SetSpeedThreshold(&record, 0);
    EXPECT_EQ(sub.OnConnectDispatcherGetStrategy(nullptr, 7, 1), c.open)
        << c.threshold << "/" << c.bytes;
    EXPECT_EQ(sub.OnConnectDispatcherGetStrategy(nullptr, 7, -1), c.close);
    EXPECT_EQ(sub.OnConnectDispatcherGetStrategy(nullptr, 8, 1), 0);  // another flag
  }
}

TEST_F(LevelTest, GlobalMaximumFollowsItsHolder) {
  info_->unify_global_flow_switch = true;
  GlobalLevelResStrategy global(7);
  Group group;
  global.SetEventListener(&group);
  auto low = std::make_unique<MainTaskLevelResStrategy>(1, 7, &taskSpeed_, false);
  auto high = std::make_unique<MainTaskLevelResStrategy>(2, 7, &taskSpeed_, false);
  global.OnMainTaskHasLevelResStrategy(low.get());
  global.OnMainTaskHasLevelResStrategy(high.get());
  SubTaskLevelResStrategy lowSub(1, 7, &manager_, &taskSpeed_);
  SubTaskLevelResStrategy highSub(2, 7, &manager_, &taskSpeed_);
  low->OnSubTaskHasLevelResStrategy(&lowSub);
  high->OnSubTaskHasLevelResStrategy(&highSub);
  auto r1 = Record(0, 900000);
  highSub.SetSpeedThreshold(&r1, 0);
  auto r2 = Record(0, 300000);
  // The smaller record comes second on purpose: a strategy that merely kept the latest value would
  // end at 300000.
  lowSub.SetSpeedThreshold(&r2, 0);
  EXPECT_EQ(global.m_maxGlobalThreshold, 900000u);  // the largest, not the last
  EXPECT_EQ(global.m_thresholdEffect, 900000u);
  EXPECT_EQ(global.m_controller.GetLocalSpeedLimit(), 900000);
  EXPECT_EQ(group.updates, (std::vector<int>{2, 0}));
  // The main that held the maximum goes away, so the maximum falls to what the remaining main
  // reported, 300000, and the group hears of a change. The threshold in effect stays at 900000
  // until SetThresholdEffect moves it together with the controller's limit.
  high.reset();
  EXPECT_EQ(global.m_maxGlobalThreshold, 300000u);
  EXPECT_EQ(group.updates.back(), 1);
  EXPECT_EQ(global.m_thresholdEffect, 900000u);  // left for the group
  global.SetThresholdEffect(300000);
  EXPECT_EQ(global.m_controller.GetLocalSpeedLimit(), 300000);
}

TEST_F(LevelTest, SkipMaskTurnsModeOneIntoZero) {
  info_->unify_global_flow_switch = true;
  // Mask bit 2 acts on a main built with true as its last argument and bit 1 on one built with
  // false. Mode 1 becomes 0 only where bit and main match, so {2, false} keeps 1.
  struct Case {
    uint32_t mask;
    bool vod;
    uint32_t mode;
  } cases[] = {{2, true, 0}, {2, false, 1}, {1, false, 0}, {1, true, 1}, {0, true, 1}};
  for (const auto& c : cases) {
    info_->unify_skip_nohunger = c.mask;
    GlobalLevelResStrategy global(7);
    MainTaskLevelResStrategy main(1, 7, &taskSpeed_, c.vod);
    global.OnMainTaskHasLevelResStrategy(&main);
    auto record = Record(0, 1000, 1);
    global.OnConnectDispatcherUpdateThreshold(&main, &record, 0);
    EXPECT_EQ(global.m_strategyMode, c.mode) << c.mask << c.vod;
  }
}

TEST_F(LevelTest, DispatchSpeedsSumTheFlagsResources) {
  info_->unify_global_flow_switch = true;
  auto* origin = AddRes("o", RCF_ORIGIN);
  auto* mirror = AddRes("m", RCF_MIRROR);
  auto* other = AddRes("p", RCF_PHUB);
  origin->m_strategyFlag = mirror->m_strategyFlag = 7;
  other->m_strategyFlag = 8;
  // Each speed has a digit of its own, so a sum shows what went into it: 100 is the origin alone,
  // while 1100 would include the mirror and 10100 the resource of flag 8.
  origin->m_lastSpeed = 100;
  mirror->m_lastSpeed = 1000;  // not a counted kind
  other->m_lastSpeed = 10000;  // another flag
  SubTaskLevelResStrategy sub(1, 7, &manager_, &taskSpeed_);
  MainTaskLevelResStrategy main(1, 7, &taskSpeed_, false);
  main.OnSubTaskHasLevelResStrategy(&sub);
  GlobalLevelResStrategy global(7);
  global.OnMainTaskHasLevelResStrategy(&main);
  // This calculator is given no bytes, so its speed is 0 and it holds the global sum at 0 although
  // the main reports 100.
  SpeedCalculator family(50, 100);
  global.m_familySpeed = &family;
  sub.OnConnectDispatcherUpdateDispatchInfo(nullptr, 0);
  EXPECT_EQ(sub.m_dispatchSpeed, 100u);
  EXPECT_EQ(main.m_dispatchSpeed, 100u);
  EXPECT_EQ(global.m_dispatchSpeed, 0u);  // capped by the family's speed
}

TEST(SpeedControllerInjectorTest, FirstRegistrationStays) {
  SpeedCalculator speed(50, 100);
  SpeedControllerInjector injector(&speed);
  SpeedController a, b, parent;
  // A flag without a registered controller falls back to the task's controller.
  EXPECT_EQ(injector.GetStrategySpeedController(3), injector.GetTaskSpeedController());
  injector.SetStrategySpeedController(3, &a);
  injector.SetStrategySpeedController(3, &b);
  EXPECT_EQ(injector.GetStrategySpeedController(3), &a);
  injector.SetTaskParentSpeedController(&parent);
  EXPECT_EQ(injector.GetTaskSpeedController()->GetParent(), &parent);
  injector.SetTaskParentSpeedController(nullptr);
  EXPECT_EQ(injector.GetTaskSpeedController()->GetParent(), nullptr);
}

}  // namespace
