#include "task_stat/strategy_pipe_stat.h"

#include <gtest/gtest.h>

#include "task_stat/task_stat_module.h"
#include "utility/pal_time.h"
#include "utility/singleton_ex.h"
#include "utility/slog_capture.h"

namespace {

class StrategyPipeStatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    stat_ = SingletonEx<StrategyPipeStat>::CreateInstance();
    module_ = SingletonEx<qjdownloadlib::TaskStatModule>::CreateInstance();
  }
  void TearDown() override {
    SingletonEx<qjdownloadlib::TaskStatModule>::DestroyInstance();
    SingletonEx<StrategyPipeStat>::DestroyInstance();
  }
  const StrategyLevelPipeStat& Level(uint64_t task, uint32_t level) {
    levels_ = stat_->GetStrategyPipeStat(task);
    return levels_.at(level);
  }

  PalManualClock clock_{100000};
  ScopedPalClock use_clock_{&clock_};
  StrategyPipeStat* stat_ = nullptr;
  qjdownloadlib::TaskStatModule* module_ = nullptr;
  StrategyPipeStat::LevelMap levels_;
};

TEST_F(StrategyPipeStatTest, StagesCountEachPipeOnce) {
  StrategyPipeStat::AddStrategyPipeStat(1, 9, 3, 100);
  StrategyPipeStat::AddStrategyPipeStat(1, 9, 3, 100);
  EXPECT_EQ(Level(9, 3).stages[1].size(), 1u);
  StrategyPipeStat::AddStrategyPipeStat(1, 9, 3, 101);
  EXPECT_EQ(Level(9, 3).stages[1].size(), 2u);
  StrategyPipeStat::AddStrategyPipeStat(6, 9, 4, 100);
  EXPECT_EQ(Level(9, 4).stages[0].size(), 0u) << "a stage above 5 only makes the entries";
}

TEST_F(StrategyPipeStatTest, PerformanceSamples) {
  struct Case {
    const char* name;
    int entry;
    std::vector<int64_t> samples;
    int64_t avg, max, min;
  };
  const std::vector<Case> cases = {
      {"10, -1, 20 on entry 3", 3, {10, -1, 20}, 15, 20, 10},
      {"-1 only", 3, {-1}, -1, -1, -1},
      {"1 and 2 round away from zero", 4, {1, 2}, 2, 2, 1},
      {"first -5 of entry 1 is its minimum", 1, {-5}, -1, -1, -5},
      {"entry 2 takes negative minima", 2, {4, -3}, 4, 4, -3},
      {"entry 4 keeps its minimum over -1", 4, {6, -1}, 6, 6, 6},
      {"first -1 of entry 5 leaves its minimum", 5, {-1}, -1, -1, -1},
      {"entry 5", 5, {-1, 30, 10}, 20, 30, 10},
  };
  uint64_t task = 1;
  for (const Case& c : cases) {
    ++task;
    for (int64_t v : c.samples) StrategyPipeStat::AddStrategyPipePerfStat(c.entry, v, task, 0, 7);
    const StrategyLevelPipeStat& s = Level(task, 0);
    if (c.entry == 5) {
      EXPECT_EQ(s.rttAvg, c.avg) << c.name;
      EXPECT_EQ(s.rttMax, c.max) << c.name;
      EXPECT_EQ(s.rttMin, c.min) << c.name;
    } else {
      EXPECT_EQ(s.avg[c.entry], c.avg) << c.name;
      if (c.entry >= 1) {
        EXPECT_EQ(s.max[c.entry - 1], c.max) << c.name;
        EXPECT_EQ(s.min[c.entry - 1], c.min) << c.name;
      }
    }
  }
}

TEST_F(StrategyPipeStatTest, DerivedTexts) {
  const uint32_t id = module_->GenerateReportId("P2spTaskStat");
  module_->StartEvent(id);
  clock_.AdvanceMs(10000);
  for (uint64_t pipe = 1; pipe <= 4; ++pipe) {
    StrategyPipeStat::AddStrategyPipeStat(0, id, 2, pipe);
    StrategyPipeStat::AddStrategyPipePerfStat(0, 5000, id, 2, pipe);
  }
  for (uint64_t pipe = 1; pipe <= 2; ++pipe) {
    StrategyPipeStat::AddStrategyPipeStat(4, id, 2, pipe);
    StrategyPipeStat::AddStrategyPipePerfStat(4, 5000, id, 2, pipe);
  }
  StrategyPipeStat::AddStrategyPipeRecvBytes(id, 2, 1000000);
  StrategyPipeStat::AddStrategyPipeStat(0, id, 1, 9);
  EXPECT_EQ(stat_->GetConcurrentPipeCount(0, id), "1:0.0;2:2.0");
  EXPECT_EQ(stat_->GetConcurrentPipeCount(4, id), "1:0.0;2:1.0");
  EXPECT_EQ(stat_->GetConcurrentPipeCount(1, id), "1:0.0;2:0.0");
  EXPECT_EQ(stat_->GetSinglePipeAvgSpeed(id), "1:0.0;2:100000.0");
  EXPECT_EQ(stat_->GetPipeSendDataStat(id, 0, 0), "1:0;2:0") << "no requests";
  StrategyPipeStat::AddStrategyPipeReqBytes(id, 2, 0, 300);
  StrategyPipeStat::AddStrategyPipeReqBytes(id, 2, 0, 200);
  StrategyPipeStat::AddStrategyPipeReqBytes(id, 2, 2, 64);
  EXPECT_EQ(stat_->GetPipeSendDataStat(id, 0, 0), "1:0;2:500");
  EXPECT_EQ(stat_->GetPipeSendDataStat(id, 0, 1), "1:0;2:2");
  EXPECT_EQ(stat_->GetPipeSendDataStat(id, 2, 0), "1:0;2:64");
  EXPECT_EQ(stat_->GetPipeSendDataStat(id, 0, 5), "1:0;2:0");

  StrategyPipeStat::ReportTaskStat(id);
  std::string text;
  ASSERT_TRUE(module_->GetStatValue(id, "StrategyPipeCreatedCount", text));
  EXPECT_EQ(text, "1:1;2:4");
  ASSERT_TRUE(module_->GetStatValue(id, "StrategyPipeConcurrentCreated", text));
  EXPECT_EQ(text, "1:0.0;2:2.0");
  ASSERT_TRUE(module_->GetStatValue(id, "StrategyPipeSingleAvgSpeed", text));
  EXPECT_EQ(text, "1:0.0;2:100000.0");
}

TEST_F(StrategyPipeStatTest, ReportIdZeroAndUnknownTasks) {
  SLogCapture log;
  StrategyPipeStat::AddStrategyPipeStat(0, 0, 1, 1);
  StrategyPipeStat::AddStrategyPipePerfStat(0, 5, 0, 1, 1);
  EXPECT_TRUE(stat_->GetStrategyPipeStat(0).empty());
  EXPECT_EQ(log.Count("Invalid task reportId:0"), 1);
  StrategyPipeStat::AddStrategyPipeRecvBytes(0, 1, 10);
  EXPECT_EQ(stat_->GetStrategyPipeStat(0).at(1).recvBytes, 10u) << "byte counters keep report id 0";
  EXPECT_EQ(stat_->GetSinglePipeAvgSpeed(77), "");
  EXPECT_EQ(log.Count("invalid task reportId:77"), 1);
  EXPECT_EQ(StrategyPipeStat::roundToDecimal(0.25, 1), 0.3);
  EXPECT_EQ(StrategyPipeStat::roundToDecimal(-0.25, 1), -0.3);
}

}  // namespace
