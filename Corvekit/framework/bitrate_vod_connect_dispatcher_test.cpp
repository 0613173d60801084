#include "Corvekit/framework/bitrate_vod_connect_dispatcher.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Corvekit/framework/regulated_connect_dispatcher.h"
#include "utility/speed_controller.h"

#include "download_dispatcher/dispatch_test_util.h"
#include "resource/p2p_resource.h"
#include "utility/pal_time.h"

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
  const std::vector<std::string> expected = {"TakeOriginResource",
                                             "ReadQueryAllPeerSwitch",
                                             "UpdateSpeedInfo",
                                             "UpdateMaxPipeCount",
                                             "PCDNPass",
                                             "ZorezARIRPass",
                                             "BaseUpdate",
                                             "TryCloseOriginPipe",
                                             "CloseDcdnPipeForSpeedLimit",
                                             "TryCloseP2pPipe",
                                             "TryCloseFirstaidPipe",
                                             "TrimPCDNPipe",
                                             "TrimZorezARIRPipe",
                                             "TryCloseLowSpeedMirrorPipe",
                                             "TryCloseLowSpeedDcdnPipe",
                                             "TryCloseLowSpeedPhubPipe",
                                             "TryCloseLowSpeedHIPCDNPipe",
                                             "TryClosePipeForHIPCDN"};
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
  for (IConnectDispatcher* d :
       {static_cast<IConnectDispatcher*>(&engine), static_cast<IConnectDispatcher*>(&framework)}) {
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

class RandomMainTask : public ZorezARIRMainTaskDelegate {
 public:
  void GetZorezARIRMainTaskInfo(ZorezARIRMainTaskInfo& out) const override { out = info; }
  void NotifyZorezARIRTargetImpossible() override {}
  ZorezARIRMainTaskInfo info;
};

// Random peer sets under the VOD and the common regulated dispatcher with
// every regulation setting 0, then 1: the ticks neither fault nor lose a
// pipe's books (run in the sanitizer build too).
TEST_F(BitrateVodTest, RandomPipeSetsWithEverySettingZeroThenOne) {
  SetFileSize(64 * 1048576);
  dispatch_.m_rqUncomplete = RangeQueue(range(0, 64 * 1048576));
  dispatch_.m_phubResources.m_maxPipeCount = 10;
  FakeResource* origin = AddRes("origin", RCF_ORIGIN);
  origin->m_supportRange = true;
  std::mt19937_64 rng(83);
  auto r = [&](uint64_t max) { return max == 0 ? 0 : rng() % max; };
  RandomMainTask main;
  SpeedController task;
  SpeedController zorez(&task);
  int peers = 0;
  for (int value : {0, 1}) {
    CommonConnectDispatcherConfig all{};
    const uint32_t u = (uint32_t)value;
    all.pcdn = {u, u, value, value, value, value, value, value, u, u};
    all.firstaid = {u, u, (uint64_t)value};
    all.zorezarir = {u,
                     u,
                     (uint64_t)value,
                     u,
                     u,
                     u,
                     u,
                     (uint64_t)value,
                     (uint64_t)value,
                     u,
                     (double)value,
                     (uint64_t)value,
                     (uint64_t)value,
                     (uint64_t)value,
                     (uint64_t)value,
                     (uint64_t)value,
                     (double)value,
                     (uint64_t)value,
                     (double)value,
                     -4294967296LL};
    g_connectionCfg = &all;
    for (bool vod : {true, false}) {
      SCOPED_TRACE(std::string(vod ? "vod " : "common ") + std::to_string(value));
      std::unique_ptr<CommonConnectDispatcher> d;
      if (vod)
        d = std::make_unique<BitrateVodConnectDispatcher>(&dispatch_, &manager_, nullptr, 60, 0);
      else
        d = std::make_unique<RegulatedConnectDispatcher>(&dispatch_, &manager_, nullptr, 61, 0);
      d->Init();
      for (int i = 0; i < 12; ++i) {
        P2P_RESOURCE record;
        record.peerId = "random-peer-" + std::to_string(peers++);
        const uint32_t types[] = {0, 2, 11, 12};
        record.dcdnPeerType = types[r(4)];
        record.phubPeerSubType = (uint32_t)r(4);
        record.resComeFrom = r(2) == 0 ? RCF_DCDN : RCF_PHUB;
        auto* peer = new P2pResource(nullptr, nullptr, nullptr, nullptr, record, nullptr);
        peer->m_pipeFactory = [](IResource*, IDataPipe** out, DataPipeContext context) {
          *out = new FakeDataPipe(DPT_HTTP, context);
          return 0;
        };
        IResource* existing = nullptr;
        manager_.InsertResource(peer, existing);
        if (r(2) == 0) OpenOn(*d, peer, r(2) == 0 ? DPS_READING : DPS_CONNECTED, r(1 << 20));
      }
      for (int tick = 0; tick < 40; ++tick) {
        clock_.AdvanceMs(r(8000));
        dispatch_.m_ullTaskElapsedMs += r(8000);
        dispatch_.m_ullTaskSpeed = r(1 << 24);
        dispatch_.m_ullRecvBytes += r(1 << 22);
        dispatch_.m_ullVideoBitrate = r(10000);
        dispatch_.m_ePrior = (int)r(5);
        dispatch_.m_nZeroSpeedSince =
            r(2) == 0 ? -1 : (int32_t)(pal_current_tick_ms() / 1000 - r(20));
        dispatch_.m_eZorezARIRScheduleMode = (ZorezARIRScheduleMode)r(3);
        const bool zorezOn = r(2) == 0;
        dispatch_.m_pZorezARIRDelegate = zorezOn ? &main : nullptr;
        dispatch_.m_pZorezARIRSpeedController = zorezOn ? &zorez : nullptr;
        dispatch_.m_bZorezARIRRegulateAtOnce = r(2) == 0;
        dispatch_.m_ullTargetVIPSpeed = r(1 << 24);
        dispatch_.m_ullTargetGlobalSpeed = r(1 << 25);
        main.info.MainTaskDuration = (uint32_t)r(100);
        main.info.MainTaskSpeed = r(1 << 24);
        main.info.MainTaskVIPSpeed = r(main.info.MainTaskSpeed + 1);
        main.info.MainTaskUncompleteSize = r(1ULL << 36);
        main.info.GlobalSpeed = main.info.MainTaskSpeed + r(1 << 20);
        for (auto& [pipe, rec] : dispatch_.m_mapPipeInfo) {
          auto* fake = static_cast<FakeDataPipe*>(pipe);
          fake->m_speed = r(1 << 20);
          rec.lastAssignTime = pal_current_tick_ms() - r(20000);
        }
        d->UpdateDispatchInfo();
        d->HandleClosePipe();
        d->HandleOpenPipe();
        uint64_t booked = 0;
        for (auto& [pipe, rec] : dispatch_.m_mapPipeInfo) {
          ASSERT_NE(nullptr, rec.resource);
          ASSERT_GT(rec.resource->m_pipeCount, 0);
          ++booked;
        }
        EXPECT_EQ(booked, dispatch_.m_mapPipeInfo.size());
      }
      TAG_QJ_PREMIUM_RES_INFO info;
      EXPECT_EQ(9000, ConnectDispatcherPremiumInfo(d.get(), &info));
      EXPECT_LE(info.nDcdnResWithPipeCount, info.nDcdnResCount);
      EXPECT_LE(info.nPhubResWithPipeCount, info.nPhubResCount);
      d->CloseAllZorezARIRPipes();
      for (auto& [pipe, rec] : dispatch_.m_mapPipeInfo)
        EXPECT_FALSE(CommonConnectDispatcher::IsZorezArirResource(rec.resource));
    }
    g_connectionCfg = nullptr;
  }
}

}  // namespace
}  // namespace corvekit
