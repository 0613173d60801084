#include "Corvekit/framework/upload_rules.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "utility/fs_test_util.h"

namespace corvekit {
namespace {

constexpr int64_t kMiB100 = 100ll << 20;

TEST(UploadRulesTest, CanUploadTable) {
  struct Case {
    const char* name;
    UploadConditions c;
    bool allowed;
    std::string reason;
  };
  auto with = [](auto change) {
    UploadConditions c;
    change(c);
    return c;
  };
  const std::vector<Case> cases = {
      {"all well", UploadConditions{}, true, ""},
      {"stopping", with([](UploadConditions& c) { c.threadStopping = true; }), false,
       "Need stop thread"},
      {"network", with([](UploadConditions& c) { c.networkAllowsUpload = false; }), false,
       "Not upload in current network type"},
      {"permission", with([](UploadConditions& c) { c.permitted = false; }), false,
       "Not permit to upload"},
      {"switch", with([](UploadConditions& c) { c.switchOn = false; }), false,
       "Not switch to upload"},
      {"no task, no pure upload", with([](UploadConditions& c) {
         c.hasTasks = false;
         c.pureUploadActive = false;
       }),
       false, "Not permit to pure upload"},
      {"no task, not for no task", with([](UploadConditions& c) {
         c.hasTasks = false;
         c.uploadForNoTask = false;
       }),
       false, "Not set to upload for no task"},
      {"tasks need no pure upload", with([](UploadConditions& c) { c.pureUploadActive = false; }),
       true, ""},
      // The 100 MiB budget used up: refused without a line.
      {"budget used", with([](UploadConditions& c) {
         c.maxBytes = kMiB100;
         c.intervalBytes = kMiB100;
       }),
       false, ""},
      {"budget left", with([](UploadConditions& c) {
         c.maxBytes = kMiB100;
         c.intervalBytes = kMiB100 - 1;
       }),
       true, ""},
      {"time used", with([](UploadConditions& c) {
         c.maxTimeMs = 1000;
         c.intervalTimeMs = 1000;
       }),
       false, ""},
      {"inside interval", with([](UploadConditions& c) {
         c.intervalMs = 604800000;
         c.intervalStartMs = 5;
         c.nowMs = 604800004;
       }),
       true, ""},
      {"interval over", with([](UploadConditions& c) {
         c.intervalMs = 604800000;
         c.intervalStartMs = 5;
         c.nowMs = 604800005;
       }),
       false, ""},
      {"no interval start", with([](UploadConditions& c) {
         c.intervalMs = 10;
         c.nowMs = 1000;
       }),
       true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const UploadDecision d = UploadRules::CanUpload(c.c);
    EXPECT_EQ(d.allowed, c.allowed);
    EXPECT_EQ(std::string(d.reason), c.reason);
  }
  EXPECT_EQ(UploadRules::RemainingBytes(-1, 5), -1);
  EXPECT_EQ(UploadRules::RemainingBytes(kMiB100, kMiB100 + 7), 0);
}

TEST(UploadRulesTest, PipeLimitsAndAcceptance) {
  EXPECT_EQ(UploadRules::NormalizeMaxUploadPipeNum(-5), -1);
  EXPECT_EQ(UploadRules::NormalizeMaxUploadPipeNum(2), 2);
  const int max = UploadRules::MaxUploadPipeNum(-1, UploadRules::kDefaultMaxPipes);
  EXPECT_EQ(max, 30);
  EXPECT_EQ(UploadRules::MaxUploadPipeNum(4, 30), 4);
  // The 31st peer.
  EXPECT_EQ(UploadRules::AcceptPipe(true, max, 29, false, -1, 0), 0);
  EXPECT_EQ(UploadRules::AcceptPipe(true, max, 30, false, -1, 0), 106);
  EXPECT_EQ(UploadRules::AcceptPipe(false, max, 0, false, -1, 0), 106);
  EXPECT_EQ(UploadRules::AcceptPipe(true, -1, 1000, true, 2, 2), 106);
  EXPECT_EQ(UploadRules::AcceptPipe(true, -1, 1000, true, 2, 1), 0);
  EXPECT_EQ(UploadRules::AcceptPipe(true, -1, 1000, false, 2, 5), 0);
}

TEST(UploadRulesTest, SpeedLimitAndQuota) {
  EXPECT_EQ(UploadRules::PreUploadSpeedLimit(-1, 512000), 512000);
  EXPECT_EQ(UploadRules::PreUploadSpeedLimit(256000, -1), 256000);
  EXPECT_EQ(UploadRules::PreUploadSpeedLimit(256000, 512000), 256000);
  struct Case {
    int64_t quota;
    uint64_t request, grant;
    int64_t after;
  };
  for (const Case& c : std::vector<Case>{{3000, 6000, 6000, -3000},
                                         {3000, 10000, 4096, 3000 - 4096},
                                         {20000, 10000, 10000, 10000},
                                         {1, 8191, 8191, 1 - 8191},
                                         {0, 100, 0, 0},
                                         {-5, 100, 0, -5}}) {
    SCOPED_TRACE(c.request);
    int64_t q = c.quota;
    EXPECT_EQ(UploadRules::AcquireQuota(q, c.request), c.grant);
    EXPECT_EQ(q, c.after);
  }
  int64_t infinite = std::numeric_limits<int64_t>::min();
  EXPECT_EQ(UploadRules::AcquireQuota(infinite, 1u << 30), 1u << 30);
  EXPECT_EQ(infinite, std::numeric_limits<int64_t>::min());
}

TEST(UploadRulesTest, PureUploadCounters) {
  PureUploadStat stat;
  stat.InitStat();
  stat.NotifyUploadPipeStat(true);
  stat.NotifyUploadBytesStat(1048576, true);
  stat.NotifyHadUploadBytesPipeStat(true);
  stat.NotifyUploadPipeStat(false);
  const PureUploadCounters& c = stat.Counters();
  EXPECT_EQ(c.uploadPipeCount, 2u);
  EXPECT_EQ(c.ipv6UploadPipeCount, 1u);
  EXPECT_EQ(c.uploadBytes, 1048576u);
  EXPECT_EQ(c.ipv6UploadBytes, 1048576u);
  EXPECT_EQ(c.hadUploadBytesPipeCount, 1u);
  EXPECT_EQ(c.hadUploadBytesIPv6PipeCount, 1u);
  // On for 90 s, then off.
  stat.SwitchOn(1000);
  stat.NotifyUploadOnlineStat(91000, false);
  EXPECT_EQ(stat.Counters().uploadOnlineCostMs, 90000u);
  stat.NotifyUploadOnlineStat(200000, false);
  EXPECT_EQ(stat.Counters().uploadOnlineCostMs, 90000u);

  fs_test::TempDir dir;
  fs_test::WriteFile(dir.Sub("empty"), "");
  fs_test::WriteFile(dir.Sub("five"), "12345");
  EXPECT_FALSE(PureUploadStat::CheckLocalFile(dir.Sub("empty"), 0));
  EXPECT_TRUE(PureUploadStat::CheckLocalFile(dir.Sub("five"), 5));
  EXPECT_FALSE(PureUploadStat::CheckLocalFile(dir.Sub("five"), 4));
  EXPECT_FALSE(PureUploadStat::CheckLocalFile(dir.Sub("none"), 5));
}

}  // namespace
}  // namespace corvekit
