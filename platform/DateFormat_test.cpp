/*
 * Compares rendered texts for one fixed moment in two locales, and one pattern directly. Locales
 * are named explicitly, so the machine's settings do not matter, but the expected strings rest on
 * Qt's locale data.
 */
#include "platform/DateFormat.h"

#include <gtest/gtest.h>

namespace jv {
namespace {

using Style = DateFormat::Style;

TEST(DateFormatTest, StylesInTwoLocales) {
  // Hour 15 tells 12-hour from 24-hour output, and the one-digit minute and second show the zero
  // padding.
  const QDateTime moment(QDate(2026, 12, 14), QTime(15, 4, 5));
  struct Case {
    const char* locale;
    Style date;
    Style time;
    const char* expected;
  };
  const Case cases[] = {
      {"en_US", Style::Medium, Style::Medium, "12/14/2026 3:04:05 PM"},
      {"en_US", Style::Short, Style::Medium, "12/14/26 3:04:05 PM"},
      {"de_DE", Style::Medium, Style::Medium, "14.12.2026 15:04:05"},
      {"de_DE", Style::Short, Style::None, "14.12.26"},
      {"en_US", Style::None, Style::Short, "3:04 PM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    EXPECT_EQ(DateFormat::format(moment, c.date, c.time, QLocale(c.locale)), c.expected);
  }
}

TEST(DateFormatTest, MediumTimeKeepsQuotedTextAndDropsOnlyTheZone) {
  // Japanese long time "H時mm分ss秒 t": the zone goes, the literals stay.
  EXPECT_EQ(DateFormat::timePattern(Style::Medium, QLocale("ja_JP")), "H時mm分ss秒");
}

}  // namespace
}  // namespace jv
