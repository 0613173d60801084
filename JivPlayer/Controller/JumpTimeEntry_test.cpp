// The jump dialog's reading of its fields and its verdicts, as one table.
#include "Controller/JumpTimeEntry.h"

#include <gtest/gtest.h>

namespace {

using jump_time::Verdict;

TEST(JumpTimeEntryTest, Fields) {
  struct Case {
    QString text;
    std::optional<qint64> value;
  };
  const Case cases[] = {
      {"", 0},
      {"  12\t", 12},
      {"+7", 7},
      {"-3", -3},
      {"1 2", 0},
      {"1.5", 0},
      {"abc", 0},
      {"+", 0},
      {"-", 0},
      {"\n5", 0},
      {"٣", 0},
      {"007", 7},
      {"9223372036854775807", std::numeric_limits<qint64>::max()},
      {"-9223372036854775808", std::numeric_limits<qint64>::min()},
      {"9223372036854775808", std::nullopt},
      {"99999999999999999999", std::nullopt},
      // Digits that would not fit, then other text: no integer, so 0.
      {"9499999999999999999;", 0},
      {"99999999999999999999999x", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(jump_time::fieldValue(c.text), c.value) << c.text.toStdString();
}

TEST(JumpTimeEntryTest, Verdicts) {
  struct Case {
    QString h, m, s;
    double duration;
    Verdict verdict;
    std::optional<qint64> position;
    QString percent;
    const char* key;
  };
  const Case cases[] = {
      {"1", "0", "0", 7200000, Verdict::valid, 3600000, "50.00%", "seek_window_progress"},
      {"", "", "66", 65400, Verdict::valid, 66000, "100%", "seek_window_progress"},
      {"", "", "65", 65400, Verdict::valid, 65000, "99.39%", "seek_window_progress"},
      {"", "", "67", 65400, Verdict::overRange, 67000, "", "seek_window_over_range"},
      {"", "", "", 65400, Verdict::none, 0, "", "seek_window_prompt"},
      {"0", "0", "0", 65400, Verdict::none, 0, "", "seek_window_prompt"},
      {"", "-1", "", 65400, Verdict::none, -60000, "", "seek_window_prompt"},
      {"", "-1", "90", 100000, Verdict::valid, 30000, "30.00%", "seek_window_progress"},
      // No media: every positive entry lies beyond the end.
      {"", "", "1", 0, Verdict::overRange, 1000, "", "seek_window_over_range"},
      // Beyond a signed 64-bit count, in a field or in the total.
      {"99999999999999999999", "", "", 1e300, Verdict::overRange, std::nullopt, "",
       "seek_window_over_range"},
      {"2562047788016", "", "", 1e300, Verdict::overRange, std::nullopt, "",
       "seek_window_over_range"},
      {"2562047788015", "", "", 1e300, Verdict::valid, 9223372036854000000, "0.00%",
       "seek_window_progress"},
      // Only the total has to fit: hours beyond a 64-bit count of seconds
      // that the minutes take back.
      {"3000000000000000", "-180000000000000000", "5", 10000, Verdict::valid, 5000, "50.00%",
       "seek_window_progress"},
  };
  for (const Case& c : cases) {
    const jump_time::Validation v = jump_time::validate(c.h, c.m, c.s, c.duration);
    SCOPED_TRACE((c.h + "|" + c.m + "|" + c.s).toStdString());
    EXPECT_EQ(v.verdict, c.verdict);
    EXPECT_EQ(v.position, c.position);
    EXPECT_EQ(v.percentText, c.percent);
    EXPECT_STREQ(v.progressKey, c.key);
    EXPECT_EQ(v.sureEnabled, c.verdict == Verdict::valid);
    EXPECT_EQ(v.clearChangedField, c.verdict == Verdict::overRange);
    EXPECT_EQ(v.progressWidth, c.verdict == Verdict::overRange ? 170 : 120);
  }
}

}  // namespace
