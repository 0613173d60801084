#include "resource/resource.h"

#include <gtest/gtest.h>

#include "resource/p2p_resource.h"
#include "resource/resource_test_util.h"
#include "utility/global_info.h"
#include "utility/pal_time.h"
#include "utility/singleton_ex.h"

namespace {

class ResourceTest : public ::testing::Test {
 protected:
  void SetUp() override { info_ = SingletonEx<GlobalInfo>::CreateInstance(); }
  void TearDown() override { SingletonEx<GlobalInfo>::DestroyInstance(); }

  PalManualClock clock_;
  ScopedPalClock scoped_{&clock_};
  GlobalInfo* info_ = nullptr;
  IDataPipeEvents* events_ = nullptr;
};

TEST_F(ResourceTest, SerialNumbersGrowByOneFromTheProcessCounter) {
  const uint64_t next = IResource::ms_totalResCount;
  FakeResource a("a", 2, RCF_ORIGIN);
  FakeResource b("b", 4, RCF_PHUB);
  EXPECT_EQ(a.m_resId, next);
  EXPECT_EQ(b.m_resId, next + 1);
  EXPECT_EQ(a.m_weight, 50);
  EXPECT_EQ(a.m_useStrategy, -1);
  EXPECT_EQ(a.m_pipeStatFlags, 0xFFFFFFFFu);
}

TEST_F(ResourceTest, ConnectFailuresNeverLowerTheState) {
  struct Case {
    std::vector<int> codes;
    int state;
  } cases[] = {
      {{119206, 119207}, 3},
      {{119207, 119206}, 3},
      {{119238, 119206}, 4},
      {{5, 119206, 42}, 2},
      {{42}, 0},
  };
  for (const auto& c : cases) {
    FakeResource r("r", 2, RCF_ORIGIN);
    for (int code : c.codes) r.OnConnectFailureDetails(code);
    EXPECT_EQ(r.m_connectState, c.state);
  }
  FakeResource r("r", 2, RCF_ORIGIN);
  EXPECT_EQ(r.OnConnectFailureDetails(119207), 3);
  EXPECT_STREQ(r.CurrentStateToHttpLine(), "HTTP/1.1 153 RESOURCE CONNECT TIMEOUT");
  EXPECT_EQ(r.OnConnectFailureDetails(1), 0);
  r.m_connectState = 6;
  EXPECT_STREQ(r.CurrentStateToHttpLine(), "HTTP/1.1 155 RESOURCE OHTER ERROR");
}

TEST_F(ResourceTest, SpecialTransferInfoIsTheTransferInfo) {
  FakeResource r("r", 2, RCF_ORIGIN);
  r.m_recvBytes = 1234;
  for (uint32_t type : {0u, 1u, 4u, 99u}) {
    uint64_t a = 0, b = 0;
    r.GetSpecialTypeResTransferInfo(type, &a, &b);
    EXPECT_EQ(a, 1234u);
    EXPECT_EQ(b, 7u);
  }
}

TEST_F(ResourceTest, PipeBooksFollowCreationAndDeletion) {
  FakeResource r("r", 2, RCF_ORIGIN);
  IDataPipe* p1 = nullptr;
  IDataPipe* p2 = nullptr;
  ASSERT_EQ(r.CreateDataPipe(&p1, events_), 0);
  const uint64_t first = r.m_firstPipeTickMs;
  EXPECT_NE(first, 0u);
  clock_.AdvanceMs(300);
  ASSERT_EQ(r.CreateDataPipe(&p2, events_), 0);
  EXPECT_EQ(r.m_pipeCount, 2);
  EXPECT_EQ(info_->data_pipe_count, 2);
  EXPECT_TRUE(r.m_everCreatedPipe);
  EXPECT_NE(r.m_pipes.at(p1).memoryFree, nullptr);

  static_cast<FakeDataPipe*>(p1)->m_rqReadTime += range(0, 100);
  r.DeleteDataPipe(p1);
  EXPECT_EQ(r.m_firstPipeTickMs, first);
  EXPECT_EQ(r.m_pipeAliveMs, 0u);
  EXPECT_TRUE(r.m_readRanges.IsEqual(RangeQueue(range(0, 100))));
  clock_.AdvanceMs(700);
  r.DeleteDataPipe(p2);
  EXPECT_EQ(r.m_pipeAliveMs, 1000u);
  EXPECT_EQ(r.m_firstPipeTickMs, 0u);
  EXPECT_EQ(r.m_pipeCount, 0);
  EXPECT_EQ(info_->data_pipe_count, 0);
}

TEST_F(ResourceTest, DeletingAPipeTwiceChangesNothingTheSecondTime) {
  FakeResource r("r", 2, RCF_ORIGIN);
  IDataPipe* p1 = nullptr;
  IDataPipe* p2 = nullptr;
  ASSERT_EQ(r.CreateDataPipe(&p1, events_), 0);
  ASSERT_EQ(r.CreateDataPipe(&p2, events_), 0);
  r.DeleteDataPipe(p1);
  r.DeleteDataPipe(p1);  // already freed: must not be touched again
  FakeResource other("o", 2, RCF_MIRROR);
  r.DeleteDataPipe(nullptr);
  EXPECT_EQ(r.m_deleteCount, 1);
  EXPECT_EQ(r.m_pipeCount, 1);
  EXPECT_EQ(info_->data_pipe_count, 1);
  r.DeleteDataPipe(p2);
  EXPECT_EQ(r.m_pipeCount, 0);
  IDataPipe* p3 = nullptr;
  ASSERT_EQ(r.CreateDataPipe(&p3, events_), 0);
  EXPECT_EQ(r.m_pipeCount, 1);
  r.DeleteDataPipe(p3);
}

TEST_F(ResourceTest, CreationFailureLeavesTheBooks) {
  FakeResource r("r", 2, RCF_ORIGIN);
  r.m_createResult = 112500;
  IDataPipe* p = nullptr;
  EXPECT_EQ(r.CreateDataPipe(&p, events_), 112500);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(r.m_pipeCount, 0);
  EXPECT_FALSE(r.m_everCreatedPipe);
  EXPECT_EQ(info_->data_pipe_count, 0);
}

TEST_F(ResourceTest, UpdateTakesTheTaskFields) {
  FakeResource a("a", 2, RCF_MIRROR);
  a.m_resAppDefineType = 7;
  FakeResource b("a", 2, RCF_ADD_P2S);
  b.m_useStrategy = 3;
  b.m_reportId = 9;
  EXPECT_FALSE(a.IResource::Update(&b, false));
  EXPECT_EQ(a.m_resAppDefineType, 7u);
  EXPECT_EQ(a.m_resComeFrom, static_cast<uint32_t>(RCF_ADD_P2S));
  EXPECT_EQ(a.m_useStrategy, 3);
  EXPECT_EQ(a.m_reportId, 9u);
  b.m_resAppDefineType = 5;
  a.IResource::Update(&b, false);
  EXPECT_EQ(a.m_resAppDefineType, 5u);
}

TEST_F(ResourceTest, ResetRequestFailCountStampsTheTick) {
  FakeResource r("r", 2, RCF_ORIGIN);
  r.m_requestFailCount = 4;
  clock_.AdvanceMs(5000);
  r.ResetRequestFailCount(nullptr);
  EXPECT_EQ(r.m_requestFailCount, 0u);
  EXPECT_EQ(r.m_requestFailResetTick, pal_current_tick());
}

TEST(ResComeFromTest, BitNumbers) {
  EXPECT_EQ(toFCF(1), 0u);
  EXPECT_EQ(toFCF(2), 1u);
  EXPECT_EQ(toFCF(16), 4u);
  EXPECT_EQ(toFCF(1024), 10u);
  EXPECT_EQ(toFCF(0), 32u);
}

TEST(ResourceExtraDataTest, TextsByPeer) {
  ResourceExtraData extra;
  extra.SetVipCdnAuth("auth");
  extra.SetTraceInfo("trace");
  extra.SetFlowStrategy(3, "level3");
  int len = -5;
  EXPECT_STREQ(extra.GetVipCdnAuth(nullptr, len), "auth");
  EXPECT_EQ(len, 4);
  P2P_RESOURCE peer;
  peer.resComeFrom = RCF_PHUB;
  EXPECT_EQ(extra.GetVipCdnAuth(&peer, len), nullptr);
  EXPECT_EQ(len, 0);
  peer.phubPeerSubType = 3;
  EXPECT_STREQ(extra.GetVipCdnAuth(&peer, len), "auth");
  peer.phubPeerSubType = 0;
  peer.resComeFrom = RCF_DCDN;
  EXPECT_STREQ(extra.GetVipCdnAuth(&peer, len), "auth");
  EXPECT_STREQ(extra.GetTraceInfo(&peer, len), "trace");
  EXPECT_EQ(len, 5);
  EXPECT_EQ(extra.GetOriginResInfo(&peer, len), nullptr);
  EXPECT_EQ(len, 0);
  len = 99;
  peer.levelStrategyLevel = 2;
  EXPECT_EQ(extra.GetFlowStrategy(&peer, len), nullptr);
  EXPECT_EQ(len, 99);
  peer.levelStrategyLevel = 3;
  EXPECT_STREQ(extra.GetFlowStrategy(&peer, len), "level3");
  EXPECT_EQ(len, 6);
  extra.ClearFlowStrategy();
  EXPECT_EQ(extra.GetFlowStrategy(&peer, len), nullptr);
}

}  // namespace
