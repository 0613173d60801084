#include "task_stat/task_stat_module.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "task_stat/task_crucial_info.h"
#include "utility/pal_time.h"
#include "utility/slog_capture.h"

namespace qjdownloadlib {
namespace {

struct SenderSpy : IStatReportSender {
  void OnStatReport(const StatReport& report) override { reports.push_back(report); }
  std::vector<StatReport> reports;
};

class TaskStatModuleTest : public ::testing::Test {
 protected:
  PalManualClock clock_{5000};
  ScopedPalClock use_clock_{&clock_};
  SLogCapture log_;
  TaskStatModule stats_;
};

TEST_F(TaskStatModuleTest, SetAndAddCounters) {
  const uint32_t id = stats_.GenerateReportId("R");
  ASSERT_NE(id, 0u);
  EXPECT_NE(stats_.GenerateReportId("R"), id) << "every report has its own id";

  stats_.AddTaskStatInfo(id, "n", int64_t{5}, 1);  // missing counts as 0
  stats_.AddTaskStatInfo(id, "n", int64_t{-2}, 1);
  EXPECT_EQ(stats_.GetStatValue(id, "n", 99), 3);
  stats_.AddTaskStatInfo(id, "n", int64_t{40}, 0);
  EXPECT_EQ(stats_.GetStatValue(id, "n", 99), 40);
  stats_.AddTaskStatInfo(id, "u", uint64_t{7}, 1);
  stats_.AddTaskStatInfo(id, "u", int64_t{-1}, 1);
  EXPECT_EQ(stats_.GetStatValue(id, "u", 99), 6);

  stats_.AddTaskStatInfo(id, "t", std::string("text"));
  EXPECT_EQ(stats_.GetStatValue(id, "t", 99), 99) << "a text has no number";
  stats_.AddTaskStatInfo(id, "t", int64_t{2}, 1);
  EXPECT_EQ(stats_.GetStatValue(id, "t", 99), 2) << "a text counts as 0 when added to";
  EXPECT_EQ(stats_.GetStatValue(id, "missing", 99), 99);
}

TEST_F(TaskStatModuleTest, ReportZeroDoesNothingAndUnknownIdsAreLogged) {
  stats_.AddTaskStatInfo(0, "k", int64_t{1}, 0);
  stats_.AddTaskStatInfo(0, "k", std::string("v"));
  stats_.StartEvent(0);
  stats_.StopEvent(0);
  EXPECT_EQ(log_.Count("error report_id"), 0);

  stats_.AddTaskStatInfo(77, "k", int64_t{-3}, 0);
  stats_.AddTaskStatInfo(77, "k", uint64_t{18446744073709551615ULL}, 1);
  stats_.AddTaskStatInfo(77, "k", std::string("v"));
  EXPECT_EQ(log_.Count("[ERROR][TaskStatModule]"), 3);
  EXPECT_EQ(log_.Count("error report_id:77, key:k, value:-3"), 1);
  EXPECT_EQ(log_.Count("error report_id:77, key:k, value:18446744073709551615"), 1);
  EXPECT_EQ(log_.Count("error report_id:77, key:k, value:v"), 1);
}

TEST_F(TaskStatModuleTest, StopHandsTheReportToTheSenderAndForgetsIt) {
  SenderSpy sender;
  stats_.SetReportSender(&sender);
  const uint32_t id = stats_.GenerateReportId("SettingCtrlStat");
  stats_.StartEvent(id);
  stats_.AddTaskStatInfo(id, "OSVersion", std::string("Linux 6"));
  stats_.AddTaskStatInfo(id, "Times", int64_t{2}, 1);
  clock_.AdvanceMs(250);
  stats_.StopEvent(id);

  ASSERT_EQ(sender.reports.size(), 1u);
  const StatReport& r = sender.reports[0];
  EXPECT_EQ(r.id, id);
  EXPECT_EQ(r.name, "SettingCtrlStat");
  EXPECT_EQ(r.stop_ms - r.start_ms, 250);
  EXPECT_EQ(std::get<std::string>(r.values.at("OSVersion")), "Linux 6");
  EXPECT_EQ(std::get<int64_t>(r.values.at("Times")), 2);

  stats_.StopEvent(id);
  EXPECT_EQ(sender.reports.size(), 1u) << "a report ends once";
  stats_.AddTaskStatInfo(id, "Times", int64_t{1}, 1);
  EXPECT_EQ(log_.Count("error report_id"), 1);
}

TEST_F(TaskStatModuleTest, EnduranceTimeRunsFromTheStart) {
  const uint32_t id = stats_.GenerateReportId("Task");
  EXPECT_EQ(stats_.GetTaskEnduranceTime(id), 0u) << "not started";
  stats_.StartEvent(id);
  clock_.AdvanceMs(1234);
  EXPECT_EQ(stats_.GetTaskEnduranceTime(id), 1234u);
  EXPECT_EQ(stats_.GetTaskEnduranceTime(0), 0u);
  EXPECT_EQ(stats_.GetTaskEnduranceTime(id + 1), 0u) << "no report";
}

TEST_F(TaskStatModuleTest, StartTimeIsTheStartTick) {
  const uint32_t id = stats_.GenerateReportId("Task");
  EXPECT_EQ(stats_.GetTaskStartTime(id), 0u) << "not started";
  const int64_t start = clock_.NowMs();
  stats_.StartEvent(id);
  clock_.AdvanceMs(50);
  EXPECT_EQ(stats_.GetTaskStartTime(id), static_cast<uint64_t>(start));
  EXPECT_EQ(stats_.GetTaskStartTime(id + 1), 0u);
  stats_.StatPipeOnOpenSucc(id, nullptr, nullptr);
  stats_.StatPipeOnOpenSucc(id, nullptr, nullptr);
  EXPECT_EQ(stats_.GetStatValue(id, "PipeOpenSuccCount", 0), 2);
}

TEST(TaskCrucialInfoTest, FlagsPerReport) {
  TaskCrucialInfo::StartTask(7);
  TaskCrucialInfo::SetCrucialBoolInfo(7, 1, true);
  TaskCrucialInfo::SetCrucialBoolInfo(7, 4, true);
  TaskCrucialInfo::SetCrucialBoolInfo(7, 4, false);
  TaskCrucialInfo::SetCrucialBoolInfo(7, 40, true);  // out of range: ignored
  EXPECT_TRUE(TaskCrucialInfo::GetCrucialBoolInfo(7, 1));
  EXPECT_FALSE(TaskCrucialInfo::GetCrucialBoolInfo(7, 4));
  EXPECT_FALSE(TaskCrucialInfo::GetCrucialBoolInfo(8, 1));
  TaskCrucialInfo::StopTask(7);
  EXPECT_FALSE(TaskCrucialInfo::GetCrucialBoolInfo(7, 1));
}

}  // namespace
}  // namespace qjdownloadlib

namespace {

TEST(TaskStatAverageTest, FirstSampleCountsByFlag) {
  qjdownloadlib::TaskStatModule module;
  const uint32_t id = module.GenerateReportId("P2spTaskStat");
  module.AddTaskStatAvgValue(id, "a", 100, 1);  // sum 100, no sample yet
  EXPECT_EQ(module.GetStatValue(id, "a", -1), 100);
  module.AddTaskStatAvgValue(id, "a", 50, 0);
  EXPECT_EQ(module.GetStatValue(id, "a", -1), 150);
  module.AddTaskStatAvgValue(id, "b", 100, 0);  // one sample
  module.AddTaskStatAvgValue(id, "b", 50, 0);
  EXPECT_EQ(module.GetStatValue(id, "b", -1), 75);
  module.AddTaskStatAvgValue(0, "b", 50, 0);
  module.StatPipeOnOpen(id, nullptr, nullptr);
  module.StatPipeOnOpen(id, nullptr, nullptr);
  module.StatPipeOnClose(id, nullptr, nullptr);
  EXPECT_EQ(module.GetStatValue(id, "PipeOpenCount", 0), 2);
  EXPECT_EQ(module.GetStatValue(id, "PipeCloseCount", 0), 1);
}

}  // namespace
