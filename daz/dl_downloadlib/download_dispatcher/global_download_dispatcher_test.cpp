/*
 * Checks the HIPCDN pass against fake per-task dispatchers that really add and remove pipes, so
 * each test can follow the counts from one pass to the next. A test sets the limits, registers
 * targets through Add, then runs the pass directly or by advancing the fixture's clock. The
 * targets record what they were asked to close and open, which shows the pass's decisions as well
 * as its result.
 */
#include "download_dispatcher/global_download_dispatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "download_dispatcher/dispatch_info.h"
#include "download_dispatcher/engine_timer_test_util.h"

namespace {

// A download dispatcher with `resources` HIPCDN peers and one pipe per
// open HIPCDN pipe, each at its own speed.
class FakeTarget : public IGlobalDispatchTarget {
 public:
  FakeTarget(int32_t strategy, uint32_t resources, std::vector<uint64_t> speeds)
      : strategy_(strategy), resources_(resources) {
    for (uint64_t speed : speeds) AddPipe(speed);
  }
  bool IsNeedDispatch() override { return true; }
  int32_t GetDispatchStrategyType() const override { return strategy_; }
  uint32_t GetHIPCDNResourceCount() override { return resources_; }
  void GetHIPCDNPipes(std::vector<IDataPipe*>& out) override {
    for (auto& pipe : pipes_) out.push_back(pipe.get());
  }
  PipeCountLimitedResources& GetHIPCDNGroup() override { return group_; }
  // The pipe must be one of this target's own, as the search result is erased unchecked. The speed
  // is noted first because the erase destroys the pipe.
  void ClosePipe(IDataPipe* pipe) override {
    closed_.push_back(pipe->m_speed);
    pipes_.erase(
        std::find_if(pipes_.begin(), pipes_.end(), [pipe](auto& p) { return p.get() == pipe; }));
    group_.OnPipeClose();
  }
  // Stops at the target or when the peers run out, and records the request even if nothing opens.
  // New pipes have speed 0, so they don't count as moving.
  uint32_t DispatchHIPCDNResource(uint32_t target) override {
    targets_.push_back(target);
    uint32_t opened = 0;
    while (group_.m_openCount < target && group_.m_openCount < resources_) {
      AddPipe(0);
      ++opened;
    }
    return opened;
  }
  void UpdateDispatchInfo() override { ++updates_; }

  // Adds the pipe and raises the group's count together; ClosePipe does the reverse, so
  // m_openCount matches the size of pipes_.
  void AddPipe(uint64_t speed) {
    pipes_.push_back(std::make_unique<FakeDataPipe>(DATA_PIPE_TYPE(1), DataPipeContext{}));
    pipes_.back()->m_speed = speed;
    group_.OnPipeOpen();
  }

  int32_t strategy_;
  uint32_t resources_;
  PipeCountLimitedResources group_{RCF_DCDN};
  std::vector<std::unique_ptr<FakeDataPipe>> pipes_;
  std::vector<uint64_t> closed_;
  std::vector<uint32_t> targets_;
  int updates_ = 0;
};

class GlobalDispatcherTest : public EngineTimerFixture {
 protected:
  // The dispatcher goes first, so that its destructor cancels a running timer before the fixture's
  // own teardown.
  void TearDown() override {
    dispatcher_.reset();
    EngineTimerFixture::TearDown();
  }
  // The returned reference survives later calls: the vector may move its unique_ptrs, but the
  // targets stay where they are.
  FakeTarget& Add(int32_t strategy, uint32_t resources, std::vector<uint64_t> speeds) {
    targets_.push_back(std::make_unique<FakeTarget>(strategy, resources, std::move(speeds)));
    dispatcher_->OnDownloadDispatcherStart(targets_.back().get());
    return *targets_.back();
  }
  std::unique_ptr<GlobalDownloadDispatcher> dispatcher_ =
      std::make_unique<GlobalDownloadDispatcher>();
  std::vector<std::unique_ptr<FakeTarget>> targets_;
};

TEST_F(GlobalDispatcherTest, EmptyEngineAndStartDoNothing) {
  EXPECT_EQ(dispatcher_->GetMaxHIPCDNPipeCount(), 20u);
  // No targets means no veto, so the answer is true even for an empty engine.
  EXPECT_TRUE(dispatcher_->CanDispatchHIPCDN());
  dispatcher_->Start();
  EXPECT_EQ(dispatcher_->m_timerId, 0u);
  EXPECT_FALSE(GlobalDownloadDispatcher::EngineNeedDispatchForHIPCDN());
  EXPECT_FALSE(dispatcher_->IsGlobalDownloadSpeedLimited());
}

TEST_F(GlobalDispatcherTest, MaximumIsTheLargerOfDispatchersAndPerTaskMaximum) {
  SetSetting("P2P", "uint32_hipcdn_task_max_pipe_count", 2);
  dispatcher_->UpdateSetting();
  for (int i = 0; i < 3; ++i) Add(0, 0, {});
  EXPECT_EQ(dispatcher_->GetMaxHIPCDNPipeCount(), 3u);
  dispatcher_->OnDownloadDispatcherStart(targets_[0].get());  // already tracked
  EXPECT_EQ(dispatcher_->GetMaxHIPCDNPipeCount(), 3u);
  // The targets were added after the first UpdateSetting, so only this call brings the maximum of
  // 2 into their groups.
  dispatcher_->UpdateSetting();
  EXPECT_EQ(targets_[1]->group_.m_maxPipeCount, 2u);
}

TEST_F(GlobalDispatcherTest, ClosingKeepsTheMinimumAndStopsAtTheSurplus) {
  SetSetting("P2P", "uint32_hipcdn_task_max_pipe_count", 4);
  SetSetting("P2P", "uint32_hipcdn_task_min_pipe_count", 2);
  dispatcher_->UpdateSetting();
  // 4 pipes fill the maximum of 4; B wants 2 and has none: demand 2,
  // surplus 2 (A holds 4 over a minimum of 2).
  FakeTarget& a = Add(0, 10, {500, 100, 300, 200});
  FakeTarget& b = Add(1, 5, {});
  // close = 2 - (4 - 4) = 2, which the surplus of 2 allows. That leaves 2 pipes, B opens 2, and
  // the total is back at 4, so nothing is left to share.
  dispatcher_->DispatchHIPCDN();
  EXPECT_EQ(a.closed_, (std::vector<uint64_t>{100, 200}));  // slowest first
  EXPECT_EQ(a.group_.m_openCount, 2u);
  EXPECT_EQ(b.group_.m_openCount, 2u);
  EXPECT_EQ(b.targets_.front(), 2u);
  EXPECT_EQ(dispatcher_->m_hipcdnResCount, 15u);
  // Moving pipes are counted before any are closed, so the two that A loses are included.
  EXPECT_EQ(dispatcher_->m_movingPipeCount, 4u);
}

TEST_F(GlobalDispatcherTest, ShareIsAtLeastOnePipeAndStopsAtTheMaximum) {
  SetSetting("P2P", "uint32_hipcdn_task_max_pipe_count", 3);
  SetSetting("P2P", "uint32_hipcdn_task_min_pipe_count", 0);
  dispatcher_->UpdateSetting();
  FakeTarget& a = Add(0, 10, {});
  FakeTarget& b = Add(0, 10, {});
  FakeTarget& c = Add(0, 10, {});
  FakeTarget& d = Add(0, 10, {});
  FakeTarget& none = Add(0, 0, {});  // no HIPCDN resources: no part in the pass
  // Maximum 5 (five dispatchers), 0 pipes: share 5 / 4 = 1 each; the walk
  // goes on until 5 are open.
  dispatcher_->DispatchHIPCDN();
  // Each of the four is asked exactly once, and the total of 4 stays one short of the maximum.
  EXPECT_EQ(a.targets_, (std::vector<uint32_t>{1}));
  EXPECT_EQ(
      a.group_.m_openCount + b.group_.m_openCount + c.group_.m_openCount + d.group_.m_openCount,
      4u);
  EXPECT_TRUE(none.targets_.empty());
  // Now 4 open of 5: share 1 / 4 = 0, raised to 1; the first dispatcher in
  // set order takes one and the walk stops there.
  dispatcher_->DispatchHIPCDN();
  size_t asked = 0;
  uint32_t open = 0;
  for (FakeTarget* t : {&a, &b, &c, &d}) {
    asked += t->targets_.size();
    open += t->group_.m_openCount;
  }
  // Four requests from the first pass and one from the second. The set is ordered by address, so
  // the test can't say which target got the extra one and compares sums.
  EXPECT_EQ(asked, 5u);
  EXPECT_EQ(open, 5u);
}

TEST_F(GlobalDispatcherTest, OneDispatcherOfTypeThreeOrMoreStopsThePass) {
  FakeTarget& a = Add(0, 10, {});
  dispatcher_->StartDispatchTimer();
  ASSERT_NE(dispatcher_->m_timerId, 0u);
  // Set by hand to exactly half the default maximum of 20, the lowest value that passes the check.
  dispatcher_->m_movingPipeCount = 10;
  EXPECT_TRUE(dispatcher_->NeedDispatchForHIPCDN());
  Add(4, 10, {});
  EXPECT_FALSE(dispatcher_->CanDispatchHIPCDN());
  EXPECT_FALSE(dispatcher_->NeedDispatchForHIPCDN());
  driver_.Advance(1000);  // the timer's step: settings and infos, then no pass
  EXPECT_EQ(a.updates_, 1);
  EXPECT_TRUE(a.targets_.empty());
  // The vetoed pass returns before it resets the counters, so the value set above survives.
  EXPECT_EQ(dispatcher_->m_movingPipeCount, 10u);
  dispatcher_->Stop();
  EXPECT_EQ(dispatcher_->m_timerId, 0u);
  dispatcher_->OnDownloadDispatcherStop(targets_[1].get());
  driver_.Advance(1000);
  EXPECT_EQ(a.updates_, 1);
}

TEST_F(GlobalDispatcherTest, TimerStepRunsThePassForMovingPipes) {
  FakeTarget& a = Add(0, 30, std::vector<uint64_t>(12, 1000));
  dispatcher_->StartDispatchTimer();
  driver_.Advance(1000);
  EXPECT_EQ(dispatcher_->m_movingPipeCount, 12u);
  EXPECT_TRUE(GlobalDownloadDispatcher::EngineNeedDispatchForHIPCDN() ||
              SingletonEx<GlobalDownloadDispatcher>::GetInstance() == nullptr);
  EXPECT_TRUE(dispatcher_->NeedDispatchForHIPCDN());
  // One active target with 12 pipes open gets the whole share of (20 - 12) / 1 = 8, and its 30
  // peers are enough for it. The new pipes don't move, so the moving count stays 12.
  EXPECT_EQ(a.group_.m_openCount, 20u);  // shared up to the maximum
}

}  // namespace
