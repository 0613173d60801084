#include "task_stat/task_stat_seeds.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "task_stat/task_stat_module.h"
#include "utility/pal_time.h"
#include "utility/slog_capture.h"

namespace qjdownloadlib {
namespace {

struct SeedReports : IStatReportSender {
  void OnStatReport(const StatReport& report) override { reports.push_back(report); }
  std::vector<StatReport> reports;
};

// Few names, so that runs repeat them and meet names the record holds.
const char* const kSeedNames[] = {"Alpha",
                                  "Beta",
                                  "Gamma",
                                  "DeltaWithAVeryLongNameBeyondSso",
                                  "Epsilon",
                                  "Zeta",
                                  "EtaEtaEtaEtaEtaEtaEta",
                                  "Theta"};

void OneSeedCall(TaskStatModule& stats, uint32_t id, const StatSeed& seed) {
  switch (seed.kind) {
    case StatSeed::kText:
      stats.AddTaskStatInfo(id, seed.key, seed.text);
      break;
    case StatSeed::kInt:
      stats.AddTaskStatInfo(id, seed.key, seed.value, seed.mode);
      break;
    case StatSeed::kAvg:
      stats.AddTaskStatAvgValue(id, seed.key, seed.value, seed.mode);
      break;
  }
}

// Random runs written as seeds end as the same calls one by one would leave
// the record, with values in the record before the run, repeated names and
// every kind and mode; a run of the same names as an earlier one reuses its
// order.
TEST(TaskStatSeedsTest, ARunEndsAsItsCallsInOrderWould) {
  PalManualClock clock{5000};
  ScopedPalClock useClock{&clock};
  SLogCapture log;
  SeedReports spy;
  TaskStatModule stats;
  stats.SetReportSender(&spy);
  std::mt19937 rng(20261229);
  std::vector<StatSeed> shapes[3];
  for (int round = 0; round < 60; ++round) {
    std::vector<StatSeed> seeds;
    if (round % 4 == 3) {
      // A run of an earlier shape with new values.
      seeds = shapes[round % 3];
      for (StatSeed& seed : seeds) seed.value = static_cast<int64_t>(rng() % 1000) - 500;
    } else {
      const size_t n = 1 + rng() % 40;
      for (size_t i = 0; i < n; ++i) {
        StatSeed seed;
        seed.kind = static_cast<StatSeed::Kind>(rng() % 3);
        seed.key = kSeedNames[rng() % (sizeof(kSeedNames) / sizeof(kSeedNames[0]))];
        seed.value = static_cast<int64_t>(rng() % 1000) - 500;
        seed.mode = static_cast<int>(rng() % 2);
        seed.text = rng() % 4 == 0 ? std::string() : "t" + std::to_string(rng() % 100) + " x";
        seeds.push_back(seed);
      }
      shapes[round % 3] = seeds;
    }
    const uint32_t byCalls = stats.GenerateReportId("Ev");
    const uint32_t bySeeds = stats.GenerateReportId("Ev");
    stats.StartEvent(byCalls);
    stats.StartEvent(bySeeds);
    // What the record held before the run.
    for (uint32_t id : {byCalls, bySeeds}) {
      stats.AddTaskStatInfo(id, "Beta", int64_t{7}, 0);
      stats.AddTaskStatInfo(id, "Gamma", std::string("before"));
      stats.AddTaskStatAvgValue(id, "Zeta", 40, 0);
      stats.AddTaskStatInfo(id, "Omega", int64_t{1}, 0);
    }
    for (const StatSeed& seed : seeds) OneSeedCall(stats, byCalls, seed);
    stats.AddTaskStatSeeds(bySeeds, seeds);
    stats.StopEvent(byCalls);
    stats.StopEvent(bySeeds);
    ASSERT_EQ(spy.reports.size(), 2u * (round + 1));
    const StatReport& a = spy.reports[spy.reports.size() - 2];
    const StatReport& b = spy.reports.back();
    EXPECT_EQ(a.values, b.values) << "round " << round;
    EXPECT_EQ(a.extData, b.extData) << "round " << round;
  }
}

TEST(TaskStatSeedsTest, AReportIdWithoutARecordTakesNothing) {
  SLogCapture log;
  TaskStatModule stats;
  const uint32_t id = stats.GenerateReportId("Ev");
  stats.AddTaskStatSeeds(id, {{StatSeed::kInt, "Alpha", 3, 0, {}}});
  EXPECT_NE(stats.GetStatValue(id, "Alpha", int64_t{-1}), 3);
  stats.AddTaskStatSeeds(0, {{StatSeed::kInt, "Alpha", 3, 0, {}}});
}

}  // namespace
}  // namespace qjdownloadlib
