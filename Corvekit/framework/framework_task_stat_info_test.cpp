#include "Corvekit/framework/framework_task_stat_info.h"

#include <gtest/gtest.h>

#include <vector>

namespace corvekit {
namespace {

TEST(FrameworkTaskStatInfoTest, ASecondStartMovesTheStart) {
  uint64_t now = 1000;
  FrameworkTaskStatInfo stats([&] { return now; });
  stats.StartStat(7);
  now = 5000;
  stats.StartStat(7);
  EXPECT_EQ(5000u, stats.GetTaskStartTime(7));
  now = 6500;
  EXPECT_EQ(1500u, stats.GetTaskEnduranceTime(7));
  EXPECT_EQ(0u, stats.GetTaskStartTime(8));
  EXPECT_EQ(0u, stats.GetTaskEnduranceTime(8));
  stats.StartStat(0);
  EXPECT_FALSE(stats.HasRecord(0));
}

TEST(FrameworkTaskStatInfoTest, AReadOfAnUnknownIdMakesARecordThatLaterWritesFill) {
  FrameworkTaskStatInfo stats([] { return 1; });
  std::vector<std::string> errors;
  stats.onError = [&](const std::string& line) { errors.push_back(line); };
  stats.AddStatInfo(9, "Key", "v");
  stats.AddStatInfo(9, "Count", 3, true);
  ASSERT_EQ(2u, errors.size());
  EXPECT_EQ("TaskStatInfo::AddStatInfo error report_id:9, key:Key, value:v", errors[0]);
  EXPECT_EQ("error report_id:9, key:Count, value:3", errors[1]);
  std::string text;
  EXPECT_FALSE(stats.GetStatValue(9, "Key", text));
  EXPECT_EQ(-5, stats.GetStatValue(9, "Count", (int64_t)-5));
  stats.AddStatInfo(9, "Key", "v");
  stats.AddStatInfo(9, "Count", 3, true);
  stats.AddStatInfo(9, "Count", 4, true);
  stats.AddAvgValue(9, "Avg", 10);
  stats.AddAvgValue(9, "Avg", 20);
  stats.AddMaxValue(9, "Max", 5);
  stats.AddMaxValue(9, "Max", 2);
  EXPECT_EQ(2u, errors.size());
  EXPECT_TRUE(stats.GetStatValue(9, "Key", text));
  EXPECT_EQ("v", text);
  EXPECT_EQ(7, stats.GetStatValue(9, "Count", (int64_t)0));
  EXPECT_TRUE(stats.GetStatValue(9, "Avg", text));
  EXPECT_EQ("30/2", text);
  EXPECT_TRUE(stats.GetStatValue(9, "Max", text));
  EXPECT_EQ("5", text);
  stats.StopStat(9);
  stats.AddStatInfo(9, "Key", "again");
  EXPECT_EQ(3u, errors.size());
}

TEST(FrameworkP2pCountersTest, HandshakeErrorsAndReceiveKinds) {
  FrameworkP2pCounters c;
  c.AddP2pHandShakeErrorStat(12);
  c.AddP2pHandShakeErrorStat(12);
  EXPECT_EQ(2, c.Counter("HandShakeErrCode_12"));
  EXPECT_EQ(2, c.HandshakeErrorCount(12));
  c.AddReceived(42, 100);
  c.AddReceived(43, 100);
  c.AddReceived(-1, 100);
  EXPECT_EQ(100u, c.Received(42));
  EXPECT_EQ(0u, c.Received(43));
}

}  // namespace
}  // namespace corvekit
