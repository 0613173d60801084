#include "utility/slog.h"

#include <gtest/gtest.h>

#include <string>

#include "utility/slog_capture.h"

namespace {
SLogId s_logId("slog_test");

TEST(SLogTest, LineCarriesLevelModuleFunctionAndLine) {
  SLogCapture capture;
  SLOG_ERROR(s_logId, "value=%d", 42);
  auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("[ERROR][slog_test][TestBody:"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("] value=42"), std::string::npos) << lines[0];
}

TEST(SLogTest, CachedLevelSuppressesLowerLines) {
  SLogId id("quiet");
  id.level = SLOG_LEVEL_WARN;
  SLogCapture capture;
  SLOG_INFO(id, "dropped");
  SLOG_WARN(id, "kept");
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_EQ(capture.Count("kept"), 1);
}
}  // namespace
