#include "Corvekit/framework/regulated_connect_dispatcher.h"

#include "Corvekit/framework/bitrate_vod_connect_dispatcher.h"
#include "Corvekit/framework/firstaid_regulation.h"
#include "Corvekit/framework/threshold_idc_connect_dispatcher.h"

#include <gtest/gtest.h>

#include "download_dispatcher/dispatch_test_util.h"
#include "resource/p2p_resource.h"
#include "utility/speed_controller.h"
#include "utility/speed_controller_injector.h"
#include <memory>

namespace corvekit {
namespace {

// Records every sub-step; runs only the reading of the switch (so the test
// steers it through the settings) and, when asked, the rest.
class RecordingDispatcher : public RegulatedConnectDispatcher {
 public:
  RecordingDispatcher(DispatchInfo* info, ResourceManager* manager, IDataPipeEvents* events,
                      uint64_t taskId, uint32_t reportId)
      : RegulatedConnectDispatcher(info, manager, events, taskId, reportId) {
    Regulation().SetStepRunner([this](TickStep step) {
      steps.push_back(TickStepName(step));
      if (runAll || step == TickStep::ReadQueryAllPeerSwitch ||
          step == TickStep::TakeOriginResource)
        Regulation().Execute(step);
    });
    Regulation().SetSpeedReader([](IDataPipe* pipe) { return pipe->m_speed; });
  }
  std::vector<std::string> steps;
  bool runAll = false;
};

class FakeDelegate : public ZorezARIRMainTaskDelegate {
 public:
  void GetZorezARIRMainTaskInfo(ZorezARIRMainTaskInfo& out) const override { out = info; }
  void NotifyZorezARIRTargetImpossible() override { ++impossible; }
  ZorezARIRMainTaskInfo info;
  int impossible = 0;
};

class RegulatedDispatcherTest : public DispatchFixture {
 protected:
  P2pResource* AddPeer(const std::string& id, uint32_t comeFrom, uint32_t dcdnType,
                       uint32_t phubSubType = 0) {
    P2P_RESOURCE record;
    record.peerId = id;
    record.dcdnPeerType = dcdnType;
    record.phubPeerSubType = phubSubType;
    record.resComeFrom = comeFrom;
    auto* peer = new P2pResource(nullptr, nullptr, nullptr, nullptr, record, nullptr);
    peer->m_pipeFactory = [](IResource* res, IDataPipe** out, DataPipeContext context) {
      *out = new FakeDataPipe(DPT_HTTP, context);
      return 0;
    };
    IResource* existing = nullptr;
    manager_.InsertResource(peer, existing);
    return peer;
  }
  RecordingDispatcher recorder_{&dispatch_, &manager_, nullptr, 31, 0};
};

const std::vector<std::string> kUpdateOff = {
    "TakeOriginResource", "ReadQueryAllPeerSwitch", "UpdateSpeedInfo", "UpdateMaxPipeCount",
    "PCDNPass",           "ZorezARIRPass",          "BaseUpdate"};
const std::vector<std::string> kCloseOff = {"TryCloseOriginPipe",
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
const std::vector<std::string> kOpenOff = {"CommonOpenPipe", "OpenMorePCDNPipe",
                                           "OpenMoreZorezARIRPipe", "OpenFirstaidPipe"};

TEST_F(RegulatedDispatcherTest, TickStepsInOrderWithQueryAllPeerOffAndOn) {
  SetFileSize(100 * 1048576);
  recorder_.UpdateDispatchInfo();
  EXPECT_EQ(kUpdateOff, recorder_.steps);
  recorder_.steps.clear();
  recorder_.HandleClosePipe();
  EXPECT_EQ(kCloseOff, recorder_.steps);
  recorder_.steps.clear();
  recorder_.HandleOpenPipe();
  EXPECT_EQ(kOpenOff, recorder_.steps);

  SetSetting("server", "bool_queryall_switch", true);
  recorder_.steps.clear();
  recorder_.UpdateDispatchInfo();
  recorder_.HandleClosePipe();
  recorder_.HandleOpenPipe();
  EXPECT_EQ(
      (std::vector<std::string>{
          "TakeOriginResource", "ReadQueryAllPeerSwitch", "UpdateSpeedInfo", "UpdateMaxPipeCount",
          "BaseUpdate", "TryCloseOriginPipe", "CloseDcdnPipeForSpeedLimit", "TryCloseP2pPipe",
          "TryCloseLowSpeedMirrorPipe", "TryCloseLowSpeedDcdnPipe", "TryCloseLowSpeedPhubPipe",
          "TryCloseLowSpeedHIPCDNPipe", "TryClosePipeForHIPCDN", "CommonOpenPipe"}),
      recorder_.steps);
}

TEST_F(RegulatedDispatcherTest, QuickOpeningAndNoCheckInformation) {
  SetFileSize(100 * 1048576, /*bcid=*/false);
  dispatch_.m_ePrior = 3;
  recorder_.UpdateDispatchInfo();
  recorder_.steps.clear();
  recorder_.HandleOpenPipe();
  EXPECT_EQ((std::vector<std::string>{"QuickOpenPipe"}), recorder_.steps);
}

TEST_F(RegulatedDispatcherTest, AReachedGlobalPipeLimitOpensNothing) {
  SetFileSize(100 * 1048576);
  info_->max_download_pipe = 0;
  recorder_.HandleOpenPipe();
  EXPECT_TRUE(recorder_.steps.empty());
  info_->max_download_pipe = -1;
}

TEST_F(RegulatedDispatcherTest, PremiumInfoWithoutPremiumResources) {
  TAG_QJ_PREMIUM_RES_INFO info;
  memset(&info, 0xff, sizeof(info));
  EXPECT_EQ(9000, recorder_.getPremiumInfo(&info));
  EXPECT_EQ(0u, info.nEmergency);
  EXPECT_EQ(0u, info.ullDcdnRecvBytes);
  EXPECT_EQ(0u, info.nDcdnResCount);
  EXPECT_EQ(0u, info.nDcdnResWithPipeCount);
  EXPECT_EQ(0u, info.ullPhubRecvBytes);
  EXPECT_EQ(0u, info.nPhubResCount);
  EXPECT_EQ(0u, info.nPhubResWithPipeCount);
}

TEST_F(RegulatedDispatcherTest, PremiumInfoCountsPcdnAndFirstaidResourcesOnly) {
  SetFileSize(100 * 1048576);
  auto* pcdn = AddPeer("pcdn-peer-000001", RCF_DCDN, 2);
  AddPeer("super-peer-00001", RCF_DCDN, 12);
  AddPeer("aid-peer-0000001", RCF_PHUB, 0, 2);
  AddPeer("plain-phub-00001", RCF_PHUB, 0, 0);
  IDataPipe* pipe = nullptr;
  ASSERT_TRUE(recorder_.OpenPipe(pcdn, &pipe));
  TAG_QJ_PREMIUM_RES_INFO info;
  EXPECT_EQ(9000, recorder_.getPremiumInfo(&info));
  EXPECT_EQ(1u, info.nDcdnResCount);
  EXPECT_EQ(1u, info.nDcdnResWithPipeCount);
  EXPECT_EQ(1u, info.nPhubResCount);
  EXPECT_EQ(0u, info.nPhubResWithPipeCount);
}

TEST_F(RegulatedDispatcherTest, PcdnPassOnlyForTheSingleModeHolder) {
  SetFileSize(100 * 1048576);
  dispatch_.m_rqUncomplete = RangeQueue(range(0, 50 * 1048576));
  dispatch_.m_ullTaskElapsedMs = 20000;
  dispatch_.m_ullTaskSpeed = 100 * 1024;
  ConnectRegulation& d = recorder_.Regulation();
  for (auto mode : {ZorezARIRScheduleNone, ZorezARIRScheduleGlobal}) {
    dispatch_.m_eZorezARIRScheduleMode = mode;
    d.UpdatePCDNRegulationCtx();
    EXPECT_FALSE(d.m_pcdnEngaged);
    EXPECT_EQ(0, d.m_pcdnCompensationSpeed);
  }
  dispatch_.m_eZorezARIRScheduleMode = ZorezARIRScheduleSingle;
  d.UpdatePCDNRegulationCtx();
  EXPECT_TRUE(d.m_pcdnEngaged);
  EXPECT_EQ(20u, d.m_pcdnPassSecond);
  EXPECT_GT(d.m_pcdnCompensationSpeed, 0);
  // Within the interval: no pass.
  dispatch_.m_ullTaskElapsedMs = 24000;
  d.UpdatePCDNRegulationCtx();
  EXPECT_FALSE(d.m_pcdnEngaged);
}

TEST_F(RegulatedDispatcherTest, OneYoungPcdnPipeGivesCriticalCongestionAndOpensNothing) {
  SetFileSize(100 * 1048576);
  dispatch_.m_rqUncomplete = RangeQueue(range(0, 50 * 1048576));
  dispatch_.m_ullTaskElapsedMs = 20000;
  dispatch_.m_eZorezARIRScheduleMode = ZorezARIRScheduleSingle;
  std::vector<P2pResource*> peers;
  const uint64_t speeds[] = {20 * 1024, 20 * 1024, 30 * 1024, 40 * 1024};
  const uint64_t now = static_cast<uint64_t>(pal_current_tick_ms());
  for (int i = 0; i < 4; ++i) {
    auto* res = AddPeer("pcdn-peer-00000" + std::to_string(i), RCF_DCDN, 2);
    IDataPipe* pipe = nullptr;
    ASSERT_TRUE(recorder_.OpenPipe(res, &pipe));
    auto* fake = static_cast<FakeDataPipe*>(pipe);
    fake->m_state = DPS_READING;
    fake->m_speed = speeds[i];
    dispatch_.m_mapPipeInfo[pipe].lastAssignTime = now - (i == 1 ? 3000 : 9000);
  }
  for (int i = 0; i < 3; ++i) AddPeer("pcdn-spare-0000" + std::to_string(i), RCF_DCDN, 2);
  ConnectRegulation& d = recorder_.Regulation();
  d.UpdatePCDNRegulationCtx();
  ASSERT_TRUE(d.m_pcdnEngaged);
  ASSERT_GT(d.m_pcdnCompensationSpeed, 0);
  d.TrimPCDNPipe();
  EXPECT_EQ(CriticalCongestion, d.m_pcdnCongestionStatus);
  d.OpenMorePCDNPipe();
  EXPECT_EQ(4u, dispatch_.m_mapPipeInfo.size());

  // All old: Congestion keeps ceil(110 KiB/s / 90 KiB/s) = 2, the two fastest.
  for (auto& entry : dispatch_.m_mapPipeInfo) entry.second.lastAssignTime = now - 9000;
  dispatch_.m_ullTaskElapsedMs = 30000;
  d.UpdatePCDNRegulationCtx();
  d.TrimPCDNPipe();
  EXPECT_EQ(Congestion, d.m_pcdnCongestionStatus);
  ASSERT_EQ(2u, dispatch_.m_mapPipeInfo.size());
  for (auto& entry : dispatch_.m_mapPipeInfo) EXPECT_GE(entry.first->m_speed, 30u * 1024);
}

TEST_F(RegulatedDispatcherTest, ZorezARIRPassOpensToTheDesiredCountAndSetsTheQuota) {
  SetFileSize(100 * 1048576);
  FakeDelegate delegate;
  delegate.info.MainTaskDuration = 5;
  delegate.info.MainTaskUncompleteSize = 90 * 1048576;
  SpeedController task;
  SpeedController zorez(&task);
  dispatch_.m_pZorezARIRDelegate = &delegate;
  dispatch_.m_pZorezARIRSpeedController = &zorez;
  dispatch_.m_eZorezARIRScheduleMode = ZorezARIRScheduleGlobal;
  dispatch_.m_bZorezARIRRegulateAtOnce = true;
  dispatch_.m_ullTargetGlobalSpeed = 600 * 1024;  // fluctuation asks 600 KiB/s
  dispatch_.m_ullTargetVIPSpeed = 600 * 1024;
  dispatch_.m_ullTaskElapsedMs = 3000;
  for (int i = 0; i < 5; ++i) AddPeer("super-peer-0000" + std::to_string(i), RCF_DCDN, 12);
  ConnectRegulation& d = recorder_.Regulation();
  d.UpdateZorezARIRRegulationCtx();
  ASSERT_TRUE(d.m_zorezarirEngaged);
  EXPECT_FALSE(dispatch_.m_bZorezARIRRegulateAtOnce);
  EXPECT_GE(d.m_zorezarirMoreCompensationSpeed, 600 * 1024);
  d.OpenMoreZorezARIRPipe();
  const int64_t m = d.m_zorezarirMoreCompensationSpeed;
  EXPECT_EQ((size_t)std::min<int64_t>(m / 262144 + 1, 5), dispatch_.m_mapPipeInfo.size());
  EXPECT_EQ(m + std::max<int64_t>(m / 4, 163840), zorez.GetLocalSpeedLimit());
  // Disabling: every ZorezARIR pipe goes.
  d.CloseAllZorezARIRPipes();
  EXPECT_TRUE(dispatch_.m_mapPipeInfo.empty());
}

TEST_F(RegulatedDispatcherTest, NoFirstaidBesideAPcdnPipeAndTheDefaultsGrantTwo) {
  SetFileSize(100 * 1048576);
  dispatch_.m_phubResources.m_maxPipeCount = 10;
  dispatch_.m_nZeroSpeedSince = static_cast<int32_t>(pal_current_tick_ms() / 1000);
  for (int i = 0; i < 3; ++i) AddPeer("aid-peer-000000" + std::to_string(i), RCF_PHUB, 0, 2);
  auto* pcdn = AddPeer("pcdn-peer-000001", RCF_DCDN, 2);
  IDataPipe* pcdnPipe = nullptr;
  ASSERT_TRUE(recorder_.OpenPipe(pcdn, &pcdnPipe));
  ConnectRegulation& d = recorder_.Regulation();
  d.OpenFirstaidPipe();
  EXPECT_EQ(0u, d.m_firstaidPipeQuota);
  EXPECT_EQ(1u, dispatch_.m_mapPipeInfo.size());
  recorder_.ClosePipe(pcdnPipe);
  d.OpenFirstaidPipe();
  EXPECT_EQ(2u, d.m_firstaidPipeQuota);
  EXPECT_TRUE(d.IsPremiumEmergency());
  EXPECT_EQ(2u, dispatch_.m_mapPipeInfo.size());
}

TEST_F(RegulatedDispatcherTest, DcdnClosingsBySpeedLimitAndBySpeed) {
  SetFileSize(100 * 1048576);
  std::vector<FakeDataPipe*> pipes;
  for (int i = 0; i < 4; ++i) {
    FakeResource* res = AddRes("dcdn" + std::to_string(i), RCF_DCDN);
    pipes.push_back(OpenOn(recorder_, res, DPS_READING, 1000 * (i + 1)));
  }
  clock_.AdvanceMs(20000);
  // No global speed limit: nothing closes for the limit however many.
  recorder_.Regulation().TryCloseDcdnPipeForSpeedLimit();
  EXPECT_EQ(4u, dispatch_.m_mapPipeInfo.size());
  // Four DCDN pipes: none is slow enough to matter.
  recorder_.Regulation().TryCloseLowSpeedDcdnPipe();
  EXPECT_EQ(4u, dispatch_.m_mapPipeInfo.size());
  // A fifth, young: the slowest old one goes, never the young one.
  FakeResource* young = AddRes("dcdn-young", RCF_DCDN);
  OpenOn(recorder_, young, DPS_READING, 1);
  ASSERT_EQ(5u, dispatch_.m_nDcdnPipeCount);
  recorder_.m_ullDcdnSpeed = 10000000;
  recorder_.Regulation().TryCloseLowSpeedDcdnPipe();
  EXPECT_EQ(4u, dispatch_.m_mapPipeInfo.size());
  EXPECT_EQ(1, young->m_pipeCount);
}

TEST(FirstaidRegulationTest, DetachmentKeepsTheTaskAboveTheDetachmentSpeed) {
  const uint64_t KiB = 1024;
  struct Row {
    uint64_t other;
    std::vector<uint64_t> firstaid;
    uint32_t quota;
    std::vector<uint64_t> left;
  } rows[] = {
      {10 * KiB, {40 * KiB, 10 * KiB}, 1, {40 * KiB}},
      {40 * KiB, {40 * KiB, 10 * KiB}, 0, {}},
      {0, {20 * KiB, 10 * KiB}, 2, {10 * KiB, 20 * KiB}},
  };
  for (auto& r : rows) {
    std::vector<FirstaidPipeSlot> slots;
    uintptr_t n = 1;
    for (uint64_t s : r.firstaid) slots.push_back({reinterpret_cast<IDataPipe*>(16 * n++), s});
    EXPECT_EQ(r.quota,
              DetachFirstaidPipes(slots, r.other, 32 * KiB, 2, [](const FirstaidPipeSlot&) {}));
    std::vector<uint64_t> left;
    for (auto& s : slots) left.push_back(s.speed);
    EXPECT_EQ(r.left, left);
  }
  EXPECT_EQ(2u, GrantFirstaidQuota(0, 100, 100, 0, 2));
  EXPECT_EQ(0u, GrantFirstaidQuota(0, -1, 100, 0, 2));
  EXPECT_EQ(0u, GrantFirstaidQuota(0, 99, 100, 5, 2));
}

class ThresholdIdcTest : public RegulatedDispatcherTest {
 protected:
  void SetUp() override {
    RegulatedDispatcherTest::SetUp();
    SetFileSize(100 * 1048576);
    dispatch_.m_rqUncomplete = RangeQueue(range(0, 100 * 1048576));
    origin_ = AddRes("origin", RCF_ORIGIN);
    origin_->m_supportRange = true;
  }
  int OriginPipes() const {
    int n = 0;
    for (auto& entry : dispatch_.m_mapPipeInfo) n += (entry.first->m_resComeFrom & RCF_ORIGIN) != 0;
    return n;
  }
  void Tick() {
    idc_.UpdateDispatchInfo();
    idc_.HandleClosePipe();
    idc_.HandleOpenPipe();
  }
  FakeResource* origin_ = nullptr;
  SpeedController task_, global_;
  ThresholdIdcConnectDispatcher idc_{&dispatch_, &manager_, nullptr, &task_, &global_, 41, 0};
};

TEST_F(ThresholdIdcTest, BothZeroClosesEveryOriginPipeAndOpensNone) {
  idc_.Init();
  EXPECT_EQ(2u,
            idc_.m_nOriginMaxPipeCount);  // "idc_res_max_pipe_count" below the origin limit of 4
  Tick();
  clock_.AdvanceMs(3000);
  Tick();
  ASSERT_GT(OriginPipes(), 0);
  EXPECT_EQ(-1, task_.GetLocalSpeedLimit());  // untouched before the first threshold
  idc_.SetIdcSpeedThreshold(0, 0);
  EXPECT_EQ(0, task_.GetLocalSpeedLimit());
  idc_.HandleClosePipe();
  EXPECT_EQ(0, OriginPipes());
  clock_.AdvanceMs(20000);
  Tick();
  EXPECT_EQ(0, OriginPipes());
}

TEST_F(ThresholdIdcTest, NoThresholdIsUnlimitedAndClosesNothing) {
  idc_.Init();
  idc_.SetIdcSpeedThreshold(ThresholdIdcConnectDispatcher::kNoThreshold,
                            ThresholdIdcConnectDispatcher::kNoThreshold);
  EXPECT_EQ(-1, task_.GetLocalSpeedLimit());
  EXPECT_EQ(-1, global_.GetLocalSpeedLimit());
  Tick();
  const int open = OriginPipes();
  EXPECT_GT(open, 0);
  idc_.HandleClosePipe();
  EXPECT_EQ(open, OriginPipes());
  // A task threshold of 0 with a global one: no new origin pipes, open ones stay.
  idc_.SetIdcSpeedThreshold(0, 1048576);
  EXPECT_EQ(1048576, global_.GetLocalSpeedLimit());
  idc_.HandleClosePipe();
  EXPECT_EQ(open, OriginPipes());
}

TEST(FrameworkConnectDispatcherChoiceTest, RegulatedForTheCommonTypesOnly) {
  DispatchInfo info;
  ResourceManager manager(1);
  for (DOWNLOAD_STRATEGY type : {DS_COMMON, DS_PREFETCH, DS_DOP}) {
    IConnectDispatcher* d = MakeFrameworkConnectDispatcher(type, &info, &manager, nullptr, 1, 0);
    EXPECT_NE(nullptr, dynamic_cast<RegulatedConnectDispatcher*>(d)) << type;
    delete d;
  }
  IConnectDispatcher* idc = MakeFrameworkConnectDispatcher(DS_IDC, &info, &manager, nullptr, 1, 0);
  EXPECT_NE(nullptr, dynamic_cast<ThresholdIdcConnectDispatcher*>(idc));
  delete idc;
  IConnectDispatcher* vod = MakeFrameworkConnectDispatcher(DS_VOD, &info, &manager, nullptr, 1, 0);
  EXPECT_NE(nullptr, dynamic_cast<BitrateVodConnectDispatcher*>(vod));
  delete vod;
  for (DOWNLOAD_STRATEGY type : {DS_ORIGIN_ONLY})
    EXPECT_EQ(nullptr, MakeFrameworkConnectDispatcher(type, &info, &manager, nullptr, 1, 0))
        << type;
}

TEST(FrameworkConnectDispatcherChoiceTest, TheIdcDispatcherHoldsTheTasksOriginControllers) {
  SpeedCalculator taskSpeed(40, 100);
  SpeedControllerInjector injector(&taskSpeed);
  DispatchInfo info;
  info.m_pSpeedControllerInjector = &injector;
  ResourceManager manager(1);
  std::unique_ptr<IConnectDispatcher> d(
      MakeFrameworkConnectDispatcher(DS_IDC, &info, &manager, nullptr, 1, 0));
  auto* idc = dynamic_cast<ThresholdIdcConnectDispatcher*>(d.get());
  ASSERT_NE(nullptr, idc);
  SpeedController* task = injector.GetOriginTaskSpeedController();
  SpeedController* global = injector.GetOriginGlobalSpeedController();
  ASSERT_NE(nullptr, task);
  ASSERT_NE(nullptr, global);
  EXPECT_EQ(global, task->GetParent());
  EXPECT_EQ(nullptr, global->GetParent());
  idc->SetIdcSpeedThreshold(300000, 0);
  EXPECT_EQ(300000, task->GetLocalSpeedLimit());
  EXPECT_EQ(0, global->GetLocalSpeedLimit());
  // A second dispatcher of the task finds the same controllers.
  std::unique_ptr<IConnectDispatcher> again(
      MakeFrameworkConnectDispatcher(DS_IDC, &info, &manager, nullptr, 1, 0));
  EXPECT_EQ(task, injector.GetOriginTaskSpeedController());
}

}  // namespace
}  // namespace corvekit
