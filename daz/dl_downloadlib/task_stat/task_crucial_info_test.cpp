#include "task_stat/task_crucial_info.h"

#include <gtest/gtest.h>

#include "utility/slog_capture.h"

namespace {

TEST(TaskCrucialInfoTest, ResultBitsOfTheFactsThatAreYes) {
  struct Case {
    const char* name;
    std::vector<std::pair<uint32_t, bool>> facts;
    int32_t result;
  };
  const std::vector<Case> cases = {
      {"origin and index", {{CI_HAS_ORIGIN, true}, {CI_HAS_INDEX, true}}, 24},
      {"all five", {{0, true}, {1, true}, {2, true}, {3, true}, {4, true}}, 31},
      {"other source open set to no",
       {{CI_HAS_OTHER_SOURCE_OPEN, false}, {CI_HAS_OTHER_SOURCE, true}},
       2},
      {"origin open, then no", {{CI_HAS_ORIGIN_OPEN, true}, {CI_HAS_ORIGIN_OPEN, false}}, 0},
      {"none", {}, 0},
  };
  for (const Case& c : cases) {
    TaskCrucialInfo::StartTask(7);
    for (const auto& [item, value] : c.facts) TaskCrucialInfo::SetCrucialBoolInfo(7, item, value);
    EXPECT_EQ(TaskCrucialInfo::GetReportResult(7), c.result) << c.name;
    TaskCrucialInfo::StopTask(7);
  }
  EXPECT_EQ(TaskCrucialInfo::GetReportResult(0), 0);
}

TEST(TaskCrucialInfoTest, MisuseIsLoggedAndChangesNothing) {
  SLogCapture log;
  TaskCrucialInfo::SetCrucialBoolInfo(99, CI_HAS_ORIGIN, true);
  EXPECT_EQ(log.Count("set info with non-exist keyid:99?!"), 1);
  EXPECT_EQ(TaskCrucialInfo::GetCrucialBoolInfo(99, CI_HAS_ORIGIN), -1);
  EXPECT_EQ(log.Count("get info with non-exist keyid:99?!"), 1);
  TaskCrucialInfo::StopTask(99);
  EXPECT_EQ(log.Count("stop task with non-exist keyid:99?!"), 1);

  TaskCrucialInfo::StartTask(5);
  TaskCrucialInfo::SetCrucialBoolInfo(5, CI_HAS_INDEX, true);
  TaskCrucialInfo::StartTask(5);
  EXPECT_EQ(log.Count("start task with exist keyid:5?!"), 1);
  EXPECT_EQ(TaskCrucialInfo::GetCrucialBoolInfo(5, CI_HAS_INDEX), 1) << "the first facts stay";
  EXPECT_EQ(TaskCrucialInfo::GetCrucialBoolInfo(5, CI_HAS_ORIGIN), -1) << "never set";
  // Another key between two of the first: the cache follows.
  TaskCrucialInfo::StartTask(6);
  TaskCrucialInfo::SetCrucialBoolInfo(6, CI_HAS_ORIGIN, false);
  EXPECT_EQ(TaskCrucialInfo::GetCrucialBoolInfo(5, CI_HAS_ORIGIN), -1);
  EXPECT_EQ(TaskCrucialInfo::GetCrucialBoolInfo(6, CI_HAS_ORIGIN), 0);
  TaskCrucialInfo::StopTask(6);
  TaskCrucialInfo::StopTask(5);
  EXPECT_EQ(TaskCrucialInfo::GetCrucialBoolInfo(5, CI_HAS_INDEX), -1);
  TaskCrucialInfo::StartTask(0);
  TaskCrucialInfo::SetCrucialBoolInfo(0, CI_HAS_INDEX, true);
  EXPECT_EQ(log.Count("keyid:0"), 0) << "key 0 is ignored quietly";
  EXPECT_EQ(TaskCrucialInfo::CrucialItemDesc(CI_HAS_OTHER_SOURCE_OPEN), "HasOtherSouceOpen");
  EXPECT_EQ(TaskCrucialInfo::CrucialItemDesc(9), "Unknown-Not-Set");
}

}  // namespace
