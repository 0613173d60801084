/*
 * Checks the formatter against a table of patterns, each applied to one of two fixed UTC moments.
 */
#include "platform/UnicodeDatePattern.h"

#include <gtest/gtest.h>

namespace {

TEST(UnicodeDatePatternTest, LettersThePlayerUses) {
  // Friday 4 December 2026, 07:05:09.042 UTC, and an afternoon moment.
  const QDateTime morning(QDate(2026, 12, 4), QTime(7, 5, 9, 42), Qt::UTC);
  // Half past noon separates the hour letters: h gives 12, K gives 0 and k gives 12. With 999 ms,
  // S must give 9, where rounding would carry over.
  const QDateTime afternoon(QDate(2026, 1, 31), QTime(12, 30, 0, 999), Qt::UTC);
  struct Case {
    const char* pattern;
    const QDateTime* moment;
    const char* text;
  } cases[] = {
      {"yyyyMMdd", &morning, "20261204"},
      {"yyyy-MM-dd HH:mm:ss.SSS", &morning, "2026-12-04 07:05:09.042"},
      {"yyyy-MM-dd HHmmss", &morning, "2026-12-04 070509"},
      {"yy/M/d H:m:s", &morning, "26/12/4 7:5:9"},
      {"y", &morning, "2026"},
      {"S SS SSSS", &afternoon, "9 99 9990"},
      {"h:mm a", &morning, "7:05 AM"},
      {"hh a", &afternoon, "12 PM"},
      {"K k", &afternoon, "0 12"},
      {"EEE, d MMM", &morning, "Fri, 4 Dec"},
      {"EEEE MMMM", &afternoon, "Saturday January"},
      {"D", &afternoon, "31"},
      {"yyyy-MM-dd'T'HH:mm:ss'Z'", &morning, "2026-12-04T07:05:09Z"},
      {"'o''clock' HH''", &morning, "o'clock 07'"},
      {"zzz|", &morning, "|"},  // a letter Qt knows but the Unicode form reserves
  };
  // A mismatch does not stop the loop, and the pattern is printed with it, so one run shows every
  // failing row.
  for (const Case& c : cases) {
    EXPECT_EQ(jv::formatUnicodeDatePattern(*c.moment, QString::fromLatin1(c.pattern)),
              QString::fromLatin1(c.text))
        << c.pattern;
  }
}

}  // namespace
