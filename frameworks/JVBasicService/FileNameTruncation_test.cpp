/*
 * Drives `truncatedFileNameText` through a table of file names and through one empty name, with a
 * fake text measurer in place of real fonts. The measurer computes heights by plain arithmetic and
 * logs the texts it is asked about, so a test can check the result and also the sequence of
 * shortened forms tried on the way. Rows of the table give the width in units and the height in
 * lines; the test body turns the width into the measurer's scale. The log belongs to one measurer
 * object, and each test makes its own.
 */
#include "JVBasicService/FileNameTruncation.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <cmath>

namespace {

// Every code unit is 10 wide and every line 10 high; lines break between
// any two units and at line feeds. Records each text it measures.
class FixedWidthMeasurer {
 public:
  static constexpr qreal kUnit = 10;

  // The returned function holds a pointer to this object, so the object must outlive the function.
  // Both returns have to deduce the same type: `0.0` is a double, as `qreal` is by default.
  TextHeightMeasurer measurer() {
    return [this](const QString& text, qreal width) {
      // Logged before the check for empty text, so a measured empty text would show up in the log
      // too.
      measured << text;
      if (text.isEmpty()) return 0.0;
      // At least one unit per line, since a width below 10 would otherwise give zero here and a
      // division by zero below.
      const qreal perLine = std::max<qreal>(1, std::floor(width / kUnit));
      qreal lines = 0;
      for (const QString& line : text.split(QLatin1Char('\n'))) {
        // A line with no units still takes one line's height. For 20 units at width 150, perLine
        // is 15 and ceil(20 / 15) gives 2 lines, so the height is 20.
        lines += std::max<qreal>(1, std::ceil(line.size() / perLine));
      }
      return lines * kUnit;
    };
  }

  QStringList measured;
};

struct TruncationCase {
  const char* name;
  const char* fileName;
  int unitsPerLine;
  int lines;
  int tail;
  const char* expected;
  // The forms measured after the probe and the name, from the first; the
  // last one listed is the last measured.
  std::vector<const char*> forms;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of the raw
// bytes of the struct.
void PrintTo(const TruncationCase& c, std::ostream* os) { *os << c.name; }

class FileNameTruncationTest : public ::testing::TestWithParam<TruncationCase> {};

// Checks the final text first, then the log. The first two log entries are skipped, so the rest
// are the shortened forms in the order they were tried.
TEST_P(FileNameTruncationTest, ShortensBeforeTheTail) {
  const TruncationCase& c = GetParam();
  FixedWidthMeasurer measurer;
  const QString result = FileNameTruncation::truncatedFileNameText(
      QString::fromUtf8(c.fileName), c.unitsPerLine * FixedWidthMeasurer::kUnit, c.lines, c.tail,
      measurer.measurer());
  EXPECT_EQ(result, QString::fromUtf8(c.expected));

  ASSERT_GE(measurer.measured.size(), 2);
  const QStringList forms = measurer.measured.mid(2);
  // A row without forms demands that no shortening was tried at all. Stopping here on a mismatch
  // also keeps `last()` below from running on an empty list.
  ASSERT_EQ(forms.isEmpty(), c.forms.empty()) << forms.join(" | ").toStdString();
  if (c.forms.empty()) return;
  // Compares the listed forms except the last by position. Writing `i + 1 < size` avoids
  // subtracting from an unsigned size.
  for (size_t i = 0; i + 1 < c.forms.size(); ++i) {
    ASSERT_LT(i, static_cast<size_t>(forms.size()));
    EXPECT_EQ(forms[static_cast<qsizetype>(i)], QString::fromUtf8(c.forms[i]));
  }
  // The last listed form may stand many steps after the one before it, so it is matched against
  // the end of the log. The step check that follows covers the gap: from 22 units down to 15 in
  // StopsAtTheFirstFit there must be eight measurements.
  EXPECT_EQ(forms.last(), QString::fromUtf8(c.forms.back()));
  // One unit goes per measurement.
  for (qsizetype i = 1; i < forms.size(); ++i) EXPECT_EQ(forms[i].size(), forms[i - 1].size() - 1);
}

// In StopsAtTheFirstFit a tail of 4 keeps "2023" plus ".mkv", and the first form has already lost
// one of the 12 units before it: 11 + 3 + 8 = 22. Units go until 4 + 3 + 8 = 15 fits the line.
// With tail 0 the mark's last dot stands for the extension's dot, so the end is 11 + 3 + 3 = 17.
// Each row's name becomes part of a test name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Names, FileNameTruncationTest,
    ::testing::Values(
        TruncationCase{"FitsAndIsDecoded", "My%20Movie.mkv", 20, 1, 4, "My Movie.mkv", {}},
        TruncationCase{
            "FitsOnTwoLines", "HolidayVideo2023.mkv", 10, 2, 4, "HolidayVideo2023.mkv", {}},
        TruncationCase{"StopsAtTheFirstFit",
                       "HolidayVideo2023.mkv",
                       15,
                       1,
                       4,
                       "Holi...2023.mkv",
                       {"HolidayVide...2023.mkv", "HolidayVid...2023.mkv", "Holi...2023.mkv"}},
        TruncationCase{"ShortestWhenNothingFits",
                       "HolidayVideo2023.mkv",
                       1,
                       1,
                       4,
                       "H...2023.mkv",
                       {"HolidayVide...2023.mkv", "H...2023.mkv"}},
        TruncationCase{"NoDotShortensFromTheEnd",
                       "AVeryLongTitle",
                       1,
                       1,
                       4,
                       "A...",
                       {"AVeryLongTitl...", "AVeryLongTit...", "A..."}},
        TruncationCase{"DotAtTheTailLengthUnchanged", "abcd.mkv", 1, 1, 4, "abcd.mkv", {}},
        TruncationCase{"DotWithinTheTailLengthUnchanged", "ab.mkv", 1, 1, 4, "ab.mkv", {}},
        TruncationCase{
            "OneUnitBeforeTheMark", "abcde.mkv", 1, 1, 4, "...bcde.mkv", {"...bcde.mkv"}},
        TruncationCase{"TailZeroMergesWithTheDot",
                       "HolidayVideo2023.mkv",
                       17,
                       1,
                       0,
                       "HolidayVide...mkv",
                       {"HolidayVideo2023...mkv", "HolidayVideo202...mkv", "HolidayVide...mkv"}},
        TruncationCase{"NegativeTailCountsAsZero",
                       "abcdefgh.mkv",
                       10,
                       1,
                       -3,
                       "abcd...mkv",
                       {"abcdefgh...mkv", "abcd...mkv"}},
        TruncationCase{"ZeroLinesShortensAsFarAsItCan",
                       "abcdefgh.mkv",
                       100,
                       0,
                       2,
                       "a...gh.mkv",
                       {"abcde...gh.mkv", "a...gh.mkv"}},
        TruncationCase{"NegativeLinesCountAsZero",
                       "abcdefgh.mkv",
                       100,
                       -1,
                       2,
                       "a...gh.mkv",
                       {"abcde...gh.mkv", "a...gh.mkv"}},
        TruncationCase{"KeepsEverythingFromTheLastDot",
                       "Holiday.Video2023.mkv",
                       1,
                       1,
                       4,
                       "H...2023.mkv",
                       {"Holiday.Vide...2023.mkv", "Holiday.Vid...2023.mkv", "H...2023.mkv"}},
        TruncationCase{"OwnDotMergesWithTheMark",
                       "Show.S01.2023.mkv",
                       1,
                       1,
                       4,
                       "S...2023.mkv",
                       {"Show.S01...2023.mkv", "Show.S0...2023.mkv", "S...2023.mkv"}},
        TruncationCase{"UndecodableKeptAsIs",
                       "100%zz.mkv",
                       1,
                       1,
                       1,
                       "1...z.mkv",
                       {"100%...z.mkv", "1...z.mkv"}}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty name comes back empty before anything is measured, not even the probe that the table
// test skips.
TEST(FileNameTruncationEdgeTest, EmptyNameMeasuresNothing) {
  FixedWidthMeasurer measurer;
  EXPECT_EQ(FileNameTruncation::truncatedFileNameText("", 100, 1, 4, measurer.measurer()), "");
  EXPECT_TRUE(measurer.measured.isEmpty());
}

}  // namespace
