#include <gtest/gtest.h>

#include "download_dispatcher/browser_dispatch_strategy.h"
#include "download_dispatcher/dispatch_test_util.h"
#include "download_dispatcher/dop_dispatch_strategy.h"
#include "download_dispatcher/prefetch_dispatch_strategy.h"

namespace {

class SmallStrategyTest : public DispatchFixture {
 protected:
  FakeDataPipe* Open(IResource* res, DATA_PIPE_STATE state = DPS_CONNECTED, uint64_t speed = 0) {
    return OpenOn(connect_, res, state, speed);
  }
  IConnectDispatcher connect_{&dispatch_, &manager_, nullptr, 41, 0};
};

TEST_F(SmallStrategyTest, PrefetchStopsAtFourResources) {
  PrefetchDispatchStrategy prefetch(&dispatch_, &connect_, 41, 0);
  std::vector<FakeDataPipe*> pipes;
  for (int i = 0; i < 5; ++i) pipes.push_back(Open(AddRes("r" + std::to_string(i), RCF_MIRROR)));
  prefetch.CycleDispatch();
  int assigned = 0;
  for (auto* pipe : pipes) assigned += static_cast<int>(pipe->m_assigned.size());
  EXPECT_EQ(assigned, 4);
  EXPECT_EQ(prefetch.m_prefetched.size(), 4u);
  for (auto* pipe : pipes) {
    if (pipe->m_assigned.empty()) continue;
    ASSERT_EQ(pipe->m_assigned[0].RangeQueueSize(), 1u);
    EXPECT_EQ(pipe->m_assigned[0].Ranges(0), range(0, 0));
  }
}

TEST_F(SmallStrategyTest, PrefetchPassesOverOtherPipes) {
  PrefetchDispatchStrategy prefetch(&dispatch_, &connect_, 41, 0);
  auto* res = AddRes("r", RCF_MIRROR);
  FakeDataPipe* first = Open(res);
  EXPECT_TRUE(prefetch.DispatchNormalPipe(first));
  FakeDataPipe* second = Open(res);
  EXPECT_FALSE(prefetch.DispatchNormalPipe(second));  // same resource
  auto* peer = AddRes("p", RCF_PHUB);
  peer->m_pipeType = DPT_P2P;
  FakeDataPipe* p2p = Open(peer);
  FakeDataPipe* idle = Open(AddRes("i", RCF_MIRROR), DPS_IDLE);
  EXPECT_TRUE(prefetch.DispatchNormalPipe(p2p));
  EXPECT_TRUE(prefetch.DispatchNormalPipe(idle));
  EXPECT_TRUE(p2p->m_assigned.empty());
  EXPECT_TRUE(idle->m_assigned.empty());
  EXPECT_EQ(prefetch.m_prefetched.size(), 1u);
}

TEST_F(SmallStrategyTest, BrowserRanges) {
  BrowserDispatchStrategy browser(&dispatch_, &connect_);
  auto* origin = AddRes("o", RCF_ORIGIN);
  FakeDataPipe* first = Open(origin);
  dispatch_.m_pOriginFirstPipe = first;
  browser.DispatchAtPipe(first);
  EXPECT_EQ(first->m_assigned.back().Ranges(0), range(0, range::nlength));

  // A continued task with 10 MiB done and a bad range at 2 MiB.
  SetFileSize(100 * 1048576);
  dispatch_.m_indexFacts.createMode = 1;
  dispatch_.m_rqUncomplete = RangeQueue(range::from_to(10 * 1048576, 100 * 1048576));
  ErrorRangeMap errors;
  errors[range(2 * 1048576, 1000)] = ErrorCorrectInfo();
  dispatch_.m_pErrorRangeMap = &errors;
  browser.DispatchAtPipe(first);
  EXPECT_EQ(first->m_assigned.back().Ranges(0), range::from_to(2 * 1048576, 100 * 1048576));
  FakeDataPipe* a = Open(origin);
  FakeDataPipe* b = Open(origin);
  EXPECT_TRUE(browser.DispatchNormalPipe(a));
  EXPECT_TRUE(browser.DispatchNormalPipe(b));
  EXPECT_TRUE(a->m_assigned.back().IsEqual(b->m_assigned.back()));
  origin->m_supportRange = false;
  FakeDataPipe* c = Open(origin);
  browser.DispatchNormalPipe(c);
  EXPECT_EQ(c->m_assigned.back().Ranges(0), range(0, range::nlength));
}

TEST_F(SmallStrategyTest, DopAssignsOnlyPriorBytesInTheWindow) {
  SetFileSize(100 * 1048576);
  DopDispatchStrategy dop(&dispatch_, &connect_, 41, 0, false, true);
  auto* res = AddRes("m", RCF_MIRROR);
  FakeDataPipe* pipe = Open(res, DPS_IDLE, 100000);
  dispatch_.m_rqUncomplete = RangeQueue(range(0, 100 * 1048576));
  dispatch_.m_rqNeedDownload = dispatch_.m_rqUncomplete;
  dispatch_.m_ePrior = 2;
  // No prior ranges: nothing, and no normal range either.
  EXPECT_TRUE(dop.DispatchNormalPipe(pipe));
  EXPECT_TRUE(pipe->m_assigned.empty());
  // Prior ranges but an empty window: nothing.
  dispatch_.m_rqPrior = RangeQueue(range(5 * 1048576, 1048576));
  EXPECT_EQ(dop.DispatchPriorRange(pipe), 0);
  dispatch_.m_rNoDataWindow = range(5 * 1048576 + 4096, 1048576);
  res->m_badRanges += range(5 * 1048576 + 4096, 8192);
  EXPECT_EQ(dop.DispatchPriorRange(pipe), 1);
  ASSERT_EQ(pipe->m_assigned.size(), 1u);
  EXPECT_EQ(pipe->m_assigned[0].Ranges(0).pos, 5u * 1048576 + 4096 + 8192);
  EXPECT_EQ(pipe->m_assigned[0].Ranges(0).len, 49152u);  // never the single-pipe length
  dispatch_.m_ePrior = 0;
  EXPECT_EQ(dop.DispatchPriorRange(pipe), 0);
  dispatch_.m_bNoDataFileMode = true;
  EXPECT_EQ(dop.DispatchPriorRange(pipe), 0);
}

}  // namespace
