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

// Two records of one module, one given calls one by one and its twin the
// same writes as runs, each round's pair stopped and their reports compared.
struct Twins {
  Twins() { stats.SetReportSender(&spy); }
  // A new pair of records for a round.
  void Begin() {
    byCalls = stats.GenerateReportId("Ev");
    bySeeds = stats.GenerateReportId("Ev");
    stats.StartEvent(byCalls);
    stats.StartEvent(bySeeds);
  }
  // Stops the round's pair; their reports are the same.
  void End(int round) {
    stats.StopEvent(byCalls);
    stats.StopEvent(bySeeds);
    ASSERT_EQ(spy.reports.size(), 2u * (round + 1));
    const StatReport& a = spy.reports[spy.reports.size() - 2];
    const StatReport& b = spy.reports.back();
    EXPECT_EQ(a.values, b.values) << "round " << round;
    EXPECT_EQ(a.extData, b.extData) << "round " << round;
  }
  PalManualClock clock{5000};
  ScopedPalClock useClock{&clock};
  SLogCapture log;
  SeedReports spy;
  TaskStatModule stats;
  uint32_t byCalls = 0, bySeeds = 0;
};

// Random runs written as seeds end as the same calls one by one would leave
// the record, with values in the record before the run, repeated names and
// every kind and mode; a run of the same names as an earlier one reuses its
// order.
TEST(TaskStatSeedsTest, ARunEndsAsItsCallsInOrderWould) {
  Twins twins;
  TaskStatModule& stats = twins.stats;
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
    twins.Begin();
    const uint32_t byCalls = twins.byCalls, bySeeds = twins.bySeeds;
    // What the record held before the run.
    for (uint32_t id : {byCalls, bySeeds}) {
      stats.AddTaskStatInfo(id, "Beta", int64_t{7}, 0);
      stats.AddTaskStatInfo(id, "Gamma", std::string("before"));
      stats.AddTaskStatAvgValue(id, "Zeta", 40, 0);
      stats.AddTaskStatInfo(id, "Omega", int64_t{1}, 0);
    }
    for (const StatSeed& seed : seeds) OneSeedCall(stats, byCalls, seed);
    stats.AddTaskStatSeeds(bySeeds, seeds);
    ASSERT_NO_FATAL_FAILURE(twins.End(round));
  }
}

// Names only single writes use: before, between and after the runs' names.
const char* const kLooseNames[] = {"Aa", "Delta", "Kappa", "Zz"};

// Single writes of every kind, to names runs register and to names they do
// not, interleaved with several runs on one record (a name a later run
// registers again, a name written before the run that gives it a slot, the
// same name in two groups, runs of earlier shapes in other orders): the
// record reads and ends as the same calls one by one would leave it.
TEST(TaskStatSeedsTest, RunsAndSingleWritesInAnyOrderEndAsTheirCallsWould) {
  Twins twins;
  TaskStatModule& stats = twins.stats;
  std::mt19937 rng(20261231);
  auto pick = [&](const auto& names) { return names[rng() % std::size(names)]; };
  std::vector<StatSeed> shapes[4];
  for (auto& shape : shapes) {
    const size_t n = 1 + rng() % 12;
    for (size_t i = 0; i < n; ++i) {
      StatSeed seed;
      seed.kind = static_cast<StatSeed::Kind>(rng() % 3);
      seed.key = pick(kSeedNames);
      shape.push_back(seed);
    }
  }
  std::vector<const char*> allNames(std::begin(kSeedNames), std::end(kSeedNames));
  allNames.insert(allNames.end(), std::begin(kLooseNames), std::end(kLooseNames));
  for (int round = 0; round < 80; ++round) {
    twins.Begin();
    const uint32_t byCalls = twins.byCalls, bySeeds = twins.bySeeds;
    const int steps = 2 + static_cast<int>(rng() % 10);
    for (int step = 0; step < steps; ++step) {
      if (rng() % 3 == 0) {
        std::vector<StatSeed> seeds = shapes[rng() % std::size(shapes)];
        for (StatSeed& seed : seeds) {
          seed.value = static_cast<int64_t>(rng() % 1000) - 500;
          seed.mode = static_cast<int>(rng() % 2);
          seed.text = rng() % 4 == 0 ? std::string() : "r" + std::to_string(rng() % 100);
        }
        for (const StatSeed& seed : seeds) OneSeedCall(stats, byCalls, seed);
        stats.AddTaskStatSeeds(bySeeds, seeds);
        continue;
      }
      const std::string key = rng() % 2 == 0 ? pick(kSeedNames) : pick(kLooseNames);
      const int64_t value = static_cast<int64_t>(rng() % 100);
      const uint32_t kind = rng() % 7;
      for (uint32_t id : {byCalls, bySeeds}) {
        switch (kind) {
          case 0:
            stats.AddTaskStatInfo(id, key, "s" + std::to_string(value));
            break;
          case 1:
            stats.AddTaskStatInfo(id, key, value, static_cast<int>(value % 2));
            break;
          case 2:
            stats.AddTaskStatInfo(id, key, static_cast<uint64_t>(value), 1);
            break;
          case 3:
            stats.AddTaskStatAvgValue(id, key, value, static_cast<int>(value % 2));
            break;
          case 4:
            stats.AddTaskStatMaxValue(id, key, value);
            break;
          case 5:
            stats.SetTaskStatInfo(id, key, static_cast<uint64_t>(value),
                                  static_cast<int>(value % 2));
            break;
          case 6:
            stats.SetTaskStatInfoOnce(id, key, static_cast<uint64_t>(value), 0);
            break;
        }
      }
    }
    for (const char* name : allNames) {
      std::string a = "<none>";
      std::string b = "<none>";
      EXPECT_EQ(stats.GetStatValue(byCalls, name, a), stats.GetStatValue(bySeeds, name, b));
      EXPECT_EQ(a, b) << name << ", round " << round;
      EXPECT_EQ(stats.GetStatValue(byCalls, name, int64_t{-7}),
                stats.GetStatValue(bySeeds, name, int64_t{-7}))
          << name << ", round " << round;
    }
    ASSERT_NO_FATAL_FAILURE(twins.End(round));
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
