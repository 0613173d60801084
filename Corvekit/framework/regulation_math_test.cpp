#include <gtest/gtest.h>

#include <random>

#include "Corvekit/framework/pcdn_regulation.h"
#include "Corvekit/framework/zorezarir_regulation.h"

namespace corvekit {
namespace {

constexpr int64_t KiB = 1024;

IDataPipe* FakePipe(uintptr_t n) { return reinterpret_cast<IDataPipe*>(n * 16); }

PCDNPipeInfo PcdnPipes(std::vector<std::pair<int64_t, uint32_t>> speedsAndTimes) {
  PCDNPipeInfo info;
  uintptr_t n = 1;
  for (auto& [speed, time] : speedsAndTimes) {
    info.slots.push_back({FakePipe(n++), (uint64_t)speed, time});
    info.totalSpeed += speed;
  }
  SortPCDNSlots(info);
  return info;
}

std::vector<uint64_t> SpeedsOf(const PCDNPipeInfo& info) {
  std::vector<uint64_t> out;
  for (auto& s : info.slots) out.push_back(s.speed);
  return out;
}

TEST(PcdnRegulationTest, CompensationOfAPass) {
  PCDNConfig cfg = DefaultCommonConnectDispatcherConfig().pcdn;
  struct Row {
    uint32_t t;
    uint64_t U, S, R;
    int64_t compensation;
    bool denominator;
  } rows[] = {
      // Nothing left: the lower pledge minus the task speed.
      {10, 0, 100000, 5000000, 655360 - 100000, true},
      // Received plus left at most t x upper pledge: aims at the lower pledge.
      {10, 1000000, 0, 1000000, 655360, true},
      // 100 s in, 10 MB received, 100 MB left: 865075 x 1e8 / (1.1e8 - 86507500).
      {100, 100000000, 500000, 10000000,
       (int64_t)(865075LL * 100000000LL / (110000000LL - 86507500LL)) - 500000, false},
  };
  for (const Row& r : rows) {
    PCDNCompensation c = ComputePCDNCompensation(cfg, r.t, r.U, r.S, r.R);
    EXPECT_EQ(r.compensation, c.compensationSpeed) << r.t << " " << r.U;
    EXPECT_EQ(r.denominator, c.denominatorNotPositive);
  }
  // Second 0 (both decision times 0): the average shows 0 rather than faulting.
  EXPECT_EQ(0, ComputePCDNCompensation(cfg, 0, 100, 0, 5000).averageSpeed);
}

TEST(PcdnRegulationTest, CutoffClosesTheSlowestWithinTheAmount) {
  struct Row {
    std::vector<std::pair<int64_t, uint32_t>> pipes;
    uint64_t amount;
    std::vector<uint64_t> left;
  } rows[] = {
      {{{30 * KiB, 9}, {50 * KiB, 9}, {60 * KiB, 9}}, 100 * KiB, {60 * KiB}},
      {{{30 * KiB, 9}, {50 * KiB, 9}, {60 * KiB, 9}}, 20 * KiB, {30 * KiB, 50 * KiB, 60 * KiB}},
      {{{30 * KiB, 9}, {50 * KiB, 9}}, 500 * KiB, {}},
      {{}, 500 * KiB, {}},
  };
  for (auto& r : rows) {
    PCDNPipeInfo info = PcdnPipes(r.pipes);
    int closed = 0;
    uint32_t left = CutoffPCDNPipe(info, r.amount, [&](const PCDNSlot&) { ++closed; });
    EXPECT_EQ(r.left, SpeedsOf(info));
    EXPECT_EQ(r.left.size(), left);
    EXPECT_EQ(r.pipes.size() - r.left.size(), (size_t)closed);
    int64_t sum = 0;
    for (auto s : r.left) sum += (int64_t)s;
    EXPECT_EQ(sum, info.totalSpeed);
  }
}

TEST(PcdnRegulationTest, CongestionStatus) {
  PCDNConfig cfg = DefaultCommonConnectDispatcherConfig().pcdn;
  struct Row {
    std::vector<std::pair<int64_t, uint32_t>> pipes;
    PCDNCongestionStatus status;
    std::vector<uint64_t> left;
  } rows[] = {
      {{}, NoCongestion, {}},
      {{{100 * KiB, 9}, {200 * KiB, 9}}, NoCongestion, {100 * KiB, 200 * KiB}},
      {{{20 * KiB, 9}, {60 * KiB, 9}}, CriticalCongestion, {20 * KiB, 60 * KiB}},
      {{{20 * KiB, 9}, {20 * KiB, 9}, {30 * KiB, 9}, {40 * KiB, 9}},
       Congestion,
       {30 * KiB, 40 * KiB}},
      // One young pipe: too early to judge.
      {{{20 * KiB, 9}, {20 * KiB, 3}, {30 * KiB, 9}, {40 * KiB, 9}},
       CriticalCongestion,
       {20 * KiB, 20 * KiB, 30 * KiB, 40 * KiB}},
      {{{10 * KiB, 9}}, Congestion, {10 * KiB}},
  };
  for (auto& r : rows) {
    PCDNPipeInfo info = PcdnPipes(r.pipes);
    int closed = 0;
    EXPECT_EQ(r.status, InspectPCDNCongestionStatus(cfg, info, [&](const PCDNSlot&) { ++closed; }));
    EXPECT_EQ(r.left, SpeedsOf(info));
    EXPECT_EQ(r.pipes.size() - r.left.size(), (size_t)closed);
  }
  EXPECT_STREQ("CriticalCongestion", PCDNCongestionStatusName(CriticalCongestion));
  EXPECT_STREQ("Unknown", PCDNCongestionStatusName(7));
}

TEST(PcdnRegulationTest, WantedPipeCount) {
  PCDNConfig cfg = DefaultCommonConnectDispatcherConfig().pcdn;
  EXPECT_EQ(2u, PCDNWantedPipeCount(cfg, 300 * KiB, 0));
  EXPECT_EQ(3u, PCDNWantedPipeCount(cfg, 300 * KiB, 1));
  EXPECT_EQ(20u, PCDNWantedPipeCount(cfg, 100000 * KiB, 0));
}

TEST(PcdnRegulationTest, ZeroCalibreSettingsDoNotFault) {
  PCDNConfig cfg = DefaultCommonConnectDispatcherConfig().pcdn;
  for (int64_t caliber : {0, 1}) {
    cfg.PCDNChannelMinCaliberSpeed = caliber;
    cfg.PCDNCongestionJudgementSpeed = 30 * caliber / 100;
    cfg.PCDNCongestionCriticalJudgementSpeed = 60 * caliber / 100;
    // Opening wants the hard limit at calibre 0; ceil(need / 1) otherwise.
    EXPECT_EQ(20u, PCDNWantedPipeCount(cfg, 300 * KiB, 0));
    // All pipes at speed 0 and old: Congestion, and every pipe is kept.
    PCDNPipeInfo info = PcdnPipes({{0, 9}, {0, 9}});
    EXPECT_EQ(Congestion, InspectPCDNCongestionStatus(cfg, info, [](const PCDNSlot&) {}));
    EXPECT_EQ(2u, info.slots.size());
  }
}

ZorezARIRConfig Z() { return DefaultCommonConnectDispatcherConfig().zorezarir; }

TEST(ZorezARIRRegulationTest, TailZeroSpeedTime) {
  ZorezARIRConfig cfg = Z();
  EXPECT_EQ(4u, ZorezARIRTailZeroSpeedTime(cfg, 0, false));
  EXPECT_EQ(8u, ZorezARIRTailZeroSpeedTime(cfg, 0, true));
  EXPECT_EQ(4u + 6u, ZorezARIRTailZeroSpeedTime(cfg, 20 * 1048576, false));
  EXPECT_EQ(8u + 8u, ZorezARIRTailZeroSpeedTime(cfg, 100 * 1048576, true));
  cfg.ZorezARIRTaskZeroSpeedTimeStepSpeed = 0;  // the ceiling at once
  EXPECT_EQ(4u + 8u, ZorezARIRTailZeroSpeedTime(cfg, 20 * 1048576, false));
  EXPECT_EQ(4u, ZorezARIRTailZeroSpeedTime(cfg, 1, false));
}

TEST(ZorezARIRRegulationTest, ZeroTargetsGiveMinusTheZorezARIRAndTheGlobalSpeed) {
  ZorezARIRConfig cfg = Z();
  ZorezARIRMainTaskInfo info;
  info.MainTaskDuration = 30;
  info.MainTaskSpeed = 3 * 1048576;
  info.MainTaskVIPSpeed = 1048576;
  info.GlobalSpeed = 4 * 1048576;
  info.GlobalReceivedBytes = 90 * 1048576;
  info.MainTaskUncompleteSize = 500 * 1048576;
  ZorezARIRRegulationCtx c = MakeZorezARIRRegulationCtx(cfg, info, 0, 0, 700 * KiB, 3);
  EXPECT_EQ(700u * KiB, c.ZorezARIRSpeed);
  EXPECT_EQ(-700 * KiB, CalculateGlobalZorezARIRSprintCompensationSpeed(cfg, c));
  EXPECT_EQ(-4 * 1048576, CalculateGlobalZorezARIRFluctuationCompensationSpeed(cfg, c));
  // Global mode skips the single calculations and their line.
  std::vector<std::string> log;
  ComputeZorezARIRPass(cfg, c, ZorezARIRScheduleGlobal, &log);
  for (auto& line : log) EXPECT_EQ(std::string::npos, line.find("singleSprint")) << line;
  log.clear();
  ComputeZorezARIRPass(cfg, c, ZorezARIRScheduleSingle, &log);
  bool single = false;
  for (auto& line : log)
    single |= line.find("singleSprintMoreCompensationSpeed") != std::string::npos;
  EXPECT_TRUE(single);
}

TEST(ZorezARIRRegulationTest, EconomyStates) {
  ZorezARIRConfig cfg = Z();
  ZorezARIRRegulationCtx c;
  c.MainTaskDuration = 10;
  c.TargetGlobalSpeed = 1000000;
  c.TargetVIPSpeed = 1000000;
  c.ZorezARIRMaxCapacitySpeed = c.TargetVIPSpeed + cfg.ZorezARIRExtraSpeedCapability;
  c.MainTaskUncompleteSize = 1000;  // owing far above what is left
  EXPECT_EQ(ZorezARIRImpossible, CalculateGlobalZorezARIRCompensationSpeed(c).state);
  EXPECT_EQ(ZorezARIRImpossible, CaculateZorezARIRCompensationSpeed(c).state);
  c.MainTaskUncompleteSize = 100000000;
  c.GlobalReceivedBytes = 10000000;  // owing 0: the speed needed is the target
  c.GlobalSpeed = c.MainTaskSpeed = 400000;
  ZorezARIRCompensation n = CalculateGlobalZorezARIRCompensationSpeed(c);
  EXPECT_EQ(ZorezARIRNormal, n.state);
  EXPECT_EQ(600000, n.speed);
  c.TargetGlobalSpeed = 100000000;
  c.GlobalReceivedBytes = 1000000000;
  EXPECT_EQ(ZorezARIRHopeless, CalculateGlobalZorezARIRCompensationSpeed(c).state);
}

TEST(ZorezARIRRegulationTest, CutoffKeepsTheFastest) {
  ZorezARIRConfig cfg = Z();
  struct Row {
    int64_t expected;
    uint32_t left;
  } rows[] = {
      {300 * KiB, 3}, {0, 0}, {cfg.ZorezARIRCloseAllAmount, 0}, {10000 * KiB, 5}, {127 * KiB, 1}};
  for (auto& r : rows) {
    ZorezARIRPipesInfo info;
    for (int64_t s : {50, 400, 200, 10, 300}) {
      info.slots.push_back({FakePipe((uintptr_t)s), (uint64_t)(s * KiB), 9});
      info.totalSpeed += s * KiB;
    }
    SortZorezARIRSlots(info);
    std::vector<uint64_t> closed;
    EXPECT_EQ(r.left,
              CutoffZorezARIRPipe(cfg, info, r.expected,
                                  [&](const ZorezARIRPipeSlot& s) { closed.push_back(s.speed); }))
        << r.expected;
    ASSERT_EQ(r.left, info.slots.size());
    if (r.left == 3) {
      EXPECT_EQ(400u * KiB, info.slots[0].speed);
      EXPECT_EQ(200u * KiB, info.slots[2].speed);
      EXPECT_EQ((std::vector<uint64_t>{10 * KiB, 50 * KiB}), closed);  // slowest first
      EXPECT_EQ(900 * KiB, info.totalSpeed);
    }
  }
  cfg.ZorezARIRChannelMinCaliberSpeed = 0;  // keeps every pipe
  ZorezARIRPipesInfo two;
  two.slots = {{FakePipe(1), 5, 9}, {FakePipe(2), 4, 9}};
  EXPECT_EQ(2u, CutoffZorezARIRPipe(cfg, two, 300 * KiB, [](const ZorezARIRPipeSlot&) {}));
}

TEST(ZorezARIRRegulationTest, OpeningAndQuota) {
  ZorezARIRConfig cfg = Z();
  ZorezARIROpening o = PlanZorezARIROpening(cfg, 0, 0, 600 * KiB, 0);
  EXPECT_TRUE(o.open);
  EXPECT_EQ(3u, o.desired);
  EXPECT_EQ(760 * KiB, o.newQuota);
  EXPECT_EQ(100 * KiB, ZorezARIRTrimmedQuota(cfg, -100 * KiB, 200 * KiB));
  EXPECT_EQ(32 * KiB, ZorezARIRTrimmedQuota(cfg, -300 * KiB, 200 * KiB));
  // Two pipes carrying their quota: no need to open.
  ZorezARIROpening full = PlanZorezARIROpening(cfg, 2, 600 * KiB, 10 * KiB, 600 * KiB);
  EXPECT_FALSE(full.open);
  EXPECT_EQ(610 * KiB, full.newQuota);
  // At the ceiling: no.
  EXPECT_FALSE(PlanZorezARIROpening(cfg, 20, 0, 600 * KiB, 0).open);
  cfg.ZorezARIRChannelReferenceSpeed = 0;  // every pipe the ceiling leaves room for
  EXPECT_EQ(20u, PlanZorezARIROpening(cfg, 0, 0, 600 * KiB, 0).desired);
}

// Every setting 0, then 1, over random figures: nothing faults (run under
// the sanitizer build too).
TEST(RegulationMathTest, RandomFiguresWithEverySettingZeroThenOne) {
  std::mt19937_64 rng(42);
  for (int value : {0, 1}) {
    CommonConnectDispatcherConfig all{};
    all.pcdn = {(uint32_t)value, (uint32_t)value, value, value,           value,
                value,           value,           value, (uint32_t)value, (uint32_t)value};
    ZorezARIRConfig& z = all.zorezarir;
    z = {(uint32_t)value, (uint32_t)value, (uint64_t)value, (uint32_t)value, (uint32_t)value,
         (uint32_t)value, (uint32_t)value, (uint64_t)value, (uint64_t)value, (uint32_t)value,
         (double)value,   (uint64_t)value, (uint64_t)value, (uint64_t)value, (uint64_t)value,
         (uint64_t)value, (double)value,   (uint64_t)value, (double)value,   -4294967296LL};
    for (int round = 0; round < 500; ++round) {
      auto r = [&](uint64_t max) { return max == 0 ? 0 : rng() % max; };
      PCDNPipeInfo pinfo;
      for (uint64_t i = 0, n = r(8); i < n; ++i) {
        pinfo.slots.push_back({FakePipe(i + 1), r(1 << 20), (uint32_t)r(10)});
        pinfo.totalSpeed += (int64_t)pinfo.slots.back().speed;
      }
      SortPCDNSlots(pinfo);
      PCDNCompensation pc = ComputePCDNCompensation(all.pcdn, (uint32_t)r(100), r(1ULL << 40),
                                                    r(1 << 24), r(1ULL << 36));
      PCDNPipeInfo copy = pinfo;
      InspectPCDNCongestionStatus(all.pcdn, copy, [](const PCDNSlot&) {});
      CutoffPCDNPipe(pinfo, r(1 << 22), [](const PCDNSlot&) {});
      PCDNWantedPipeCount(all.pcdn, pc.compensationSpeed, pinfo.totalSpeed);

      ZorezARIRMainTaskInfo info;
      info.MainTaskDuration = (uint32_t)r(100);
      info.MainTaskSpeed = r(1 << 26);
      info.MainTaskVIPSpeed = r(info.MainTaskSpeed + 1);
      info.MainTaskReceivedVIPSize = r(1ULL << 34);
      info.MainTaskUncompleteSize = r(1ULL << 36);
      info.GlobalReceivedBytes = r(1ULL << 36);
      info.GlobalSpeed = info.MainTaskSpeed + r(1 << 20);
      ZorezARIRPipesInfo zinfo;
      for (uint64_t i = 0, n = r(8); i < n; ++i) {
        zinfo.slots.push_back({FakePipe(i + 1), r(1 << 20), 0});
        zinfo.totalSpeed += (int64_t)zinfo.slots.back().speed;
      }
      SortZorezARIRSlots(zinfo);
      ZorezARIRRegulationCtx c =
          MakeZorezARIRRegulationCtx(z, info, r(1 << 24), r(1 << 25), (uint64_t)zinfo.totalSpeed,
                                     (uint32_t)zinfo.slots.size());
      for (auto mode : {ZorezARIRScheduleSingle, ZorezARIRScheduleGlobal}) {
        ZorezARIRPassResult pass = ComputeZorezARIRPass(z, c, mode);
        ZorezARIRPipesInfo trimmed = zinfo;
        CutoffZorezARIRPipe(z, trimmed, pass.moreCompensationSpeed + zinfo.totalSpeed,
                            [](const ZorezARIRPipeSlot&) {});
        PlanZorezARIROpening(z, (uint32_t)zinfo.slots.size(), zinfo.totalSpeed, r(1 << 22) + 1,
                             (int64_t)r(1 << 22));
        ZorezARIRTrimmedQuota(z, pass.moreCompensationSpeed, (int64_t)r(1 << 22));
      }
    }
  }
}

}  // namespace
}  // namespace corvekit
