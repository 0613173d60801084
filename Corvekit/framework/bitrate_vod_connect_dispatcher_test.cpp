#include "Corvekit/framework/bitrate_vod_connect_dispatcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "download_dispatcher/dispatch_test_util.h"
#include "resource/p2p_resource.h"

namespace corvekit {
namespace {

class BitrateVodTest : public DispatchFixture {};

TEST_F(BitrateVodTest, TheOriginLimitMovesWithTheBitrateBySteps) {
  SetSetting("download_play", "uint32_vodconn_perbitrate_plus", 1888);
  BitrateVodConnectDispatcher vod(&dispatch_, &manager_, nullptr, 51, 0);
  vod.Init();
  const uint32_t start = vod.m_nOriginMaxPipeCount;
  struct Row {
    uint64_t bitrate;
    uint32_t limit;
  } rows[] = {{4000, start + 2}, {4000, start + 2}, {1000, start}, {9440, start + 5}};
  for (const Row& r : rows) {
    dispatch_.m_ullVideoBitrate = r.bitrate;
    vod.UpdateMaxPipeCount();
    EXPECT_EQ(r.limit, vod.m_nOriginMaxPipeCount) << r.bitrate;
  }
  // A per-bitrate of 0 takes the applied extra back.
  vod.m_nPerBitratePlus = 0;
  vod.UpdateMaxPipeCount();
  EXPECT_EQ(start, vod.m_nOriginMaxPipeCount);
}

// The engine's VOD dispatcher and the framework's side by side: the same
// tick, and only the framework's runs the regulation passes and closings.
TEST_F(BitrateVodTest, TheVodTickRunsTheRegulationPassesButOpensNoPremiumPipes) {
  SetFileSize(100 * 1048576);
  dispatch_.m_rqUncomplete = RangeQueue(range(0, 50 * 1048576));
  dispatch_.m_ullTaskElapsedMs = 20000;
  dispatch_.m_ullTaskSpeed = 100 * 1024;
  dispatch_.m_eZorezARIRScheduleMode = ZorezARIRScheduleSingle;
  VodConnectDispatcher engine(&dispatch_, &manager_, nullptr, 52, 0);
  BitrateVodConnectDispatcher framework(&dispatch_, &manager_, nullptr, 53, 0);
  std::vector<std::string> steps;
  ConnectRegulation& regulation = framework.Regulation();
  regulation.SetStepRunner([&](TickStep step) {
    steps.push_back(TickStepName(step));
    regulation.Execute(step);
  });
  struct Row {
    const char* name;
    IConnectDispatcher* dispatcher;
    bool regulated;
  } rows[] = {{"engine", &engine, false}, {"framework", &framework, true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.regulated, RegulationOf(r.dispatcher) != nullptr);
    r.dispatcher->UpdateDispatchInfo();
    r.dispatcher->HandleClosePipe();
    r.dispatcher->HandleOpenPipe();
  }
  EXPECT_TRUE(regulation.m_pcdnEngaged);
  EXPECT_EQ(20u, regulation.m_pcdnPassSecond);
  EXPECT_GT(regulation.m_pcdnCompensationSpeed, 0);
  const std::vector<std::string> expected = {
      "TakeOriginResource", "ReadQueryAllPeerSwitch", "UpdateSpeedInfo", "UpdateMaxPipeCount", "PCDNPass",
      "ZorezARIRPass", "BaseUpdate", "TryCloseOriginPipe", "CloseDcdnPipeForSpeedLimit", "TryCloseP2pPipe",
      "TryCloseFirstaidPipe", "TrimPCDNPipe", "TrimZorezARIRPipe", "TryCloseLowSpeedMirrorPipe",
      "TryCloseLowSpeedDcdnPipe", "TryCloseLowSpeedPhubPipe", "TryCloseLowSpeedHIPCDNPipe", "TryClosePipeForHIPCDN"};
  // The VOD opening is its own: no premium opening step.
  EXPECT_EQ(expected, steps);
}

// A VOD task's premium summary counts its PCDN resources (the engine's
// dispatcher has no regulation, so no emergency mark).
TEST_F(BitrateVodTest, PremiumInfoOfAVodTaskCountsItsPcdnResources) {
  SetFileSize(100 * 1048576);
  P2P_RESOURCE record;
  record.peerId = "pcdn-vod-peer-01";
  record.dcdnPeerType = 2;
  record.resComeFrom = RCF_DCDN;
  auto* peer = new P2pResource(nullptr, nullptr, nullptr, nullptr, record, nullptr);
  IResource* existing = nullptr;
  manager_.InsertResource(peer, existing);
  VodConnectDispatcher engine(&dispatch_, &manager_, nullptr, 54, 0);
  BitrateVodConnectDispatcher framework(&dispatch_, &manager_, nullptr, 55, 0);
  for (IConnectDispatcher* d : {static_cast<IConnectDispatcher*>(&engine), static_cast<IConnectDispatcher*>(&framework)}) {
    TAG_QJ_PREMIUM_RES_INFO info;
    EXPECT_EQ(9000, ConnectDispatcherPremiumInfo(d, &info));
    EXPECT_EQ(1u, info.nDcdnResCount);
    EXPECT_EQ(0u, info.nDcdnResWithPipeCount);
    EXPECT_EQ(0u, info.nEmergency);
  }
  TAG_QJ_PREMIUM_RES_INFO none;
  EXPECT_EQ(9000, ConnectDispatcherPremiumInfo(nullptr, &none));
  EXPECT_EQ(0u, none.nDcdnResCount);
}

}  // namespace
}  // namespace corvekit
