#include "Corvekit/framework/im_connect_dispatcher.h"

#include <gtest/gtest.h>

#include "download_dispatcher/dispatch_test_util.h"

namespace corvekit {
namespace {

class IMDispatchTest : public DispatchFixture {
 protected:
  int PipesFrom(uint32_t kind) const {
    int n = 0;
    for (auto& entry : dispatch_.m_mapPipeInfo) n += (entry.first->m_resComeFrom & kind) != 0;
    return n;
  }
};

TEST_F(IMDispatchTest, ASmallFileTakesOriginPipesOnlyInThirds) {
  SetFileSize(6 * 1048576);
  dispatch_.m_rqUncomplete = RangeQueue(range(0, 6 * 1048576));
  dispatch_.m_rqNeedDownload = dispatch_.m_rqUncomplete;
  FakeResource* origin = AddRes("origin", RCF_ORIGIN);
  origin->m_supportRange = true;
  AddRes("mirror", RCF_MIRROR);
  AddRes("peer", RCF_PHUB);
  IMConnectDispatcher connect(&dispatch_, &manager_, nullptr, 61, 0);
  IMDispatchStrategy strategy(&dispatch_, &connect, 61, 0, false);
  connect.Init();
  EXPECT_TRUE(dispatch_.m_bSmallFilePhase);
  EXPECT_LE(connect.m_nOriginMaxPipeCount, 3u);
  for (int i = 0; i < 4; ++i) {
    connect.UpdateDispatchInfo();
    connect.HandleOpenPipe();
    clock_.AdvanceMs(3000);
  }
  EXPECT_TRUE(dispatch_.m_bSmallFilePhase);
  EXPECT_GT(PipesFrom(RCF_ORIGIN), 0);
  EXPECT_EQ(0, PipesFrom(RCF_MIRROR | RCF_PHUB | RCF_DCDN));
  bool prio = false;
  IDataPipe* any = dispatch_.m_mapPipeInfo.begin()->first;
  EXPECT_EQ(2u * 1048576, strategy.CalcRangeLengthForAssign(any, prio));
  EXPECT_EQ("IMDispatchStrategy", strategy.GetStrategyName());
}

TEST_F(IMDispatchTest, ALargeFileEndsThePhaseAtTheFirstTick) {
  SetFileSize(100 * 1048576);
  dispatch_.m_rqUncomplete = RangeQueue(range(0, 100 * 1048576));
  IMConnectDispatcher connect(&dispatch_, &manager_, nullptr, 62, 0);
  IMDispatchStrategy strategy(&dispatch_, &connect, 62, 0, false);
  connect.Init();
  EXPECT_EQ(3u, connect.m_nOriginMaxPipeCount);
  connect.UpdateMaxPipeCount();
  EXPECT_FALSE(dispatch_.m_bSmallFilePhase);
  EXPECT_EQ(4u, connect.m_nOriginMaxPipeCount);
}

TEST(IMDispatchChoiceTest, TypeSevenOnly) {
  DispatchInfo info;
  ResourceManager manager(1);
  IConnectDispatcher* connect = nullptr;
  IDispatchStrategy* strategy = nullptr;
  EXPECT_FALSE(
      MakeFrameworkExtraStrategy(8, &info, &manager, nullptr, 1, 0, false, &connect, &strategy));
  ASSERT_TRUE(
      MakeFrameworkExtraStrategy(7, &info, &manager, nullptr, 1, 0, false, &connect, &strategy));
  EXPECT_NE(nullptr, dynamic_cast<IMConnectDispatcher*>(connect));
  EXPECT_EQ("IMDispatchStrategy", strategy->GetStrategyName());
  delete strategy;
  delete connect;
}

}  // namespace
}  // namespace corvekit
