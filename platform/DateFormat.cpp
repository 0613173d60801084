/*
 * Builds date and time texts from the locale's own Qt patterns. format asks for one pattern per
 * wanted part, renders each and joins them. The medium styles have no Qt counterpart used
 * directly: they rewrite the short date or long time pattern, leaving quoted literals alone.
 */
#include "platform/DateFormat.h"

#include <QStringList>

namespace jv {

namespace {

// Drops every unquoted time-zone field ("t") of a Qt time pattern and the
// blanks it leaves.
QString withoutTimeZone(const QString& pattern) {
  QString result;
  bool quoted = false;
  for (QChar c : pattern) {
    // A doubled quote toggles twice, so the state after it is unchanged.
    if (c == '\'') quoted = !quoted;
    if (!quoted && c == 't') continue;
    result += c;
  }
  // Trims the ends and collapses inner blanks: "h:mm:ss AP t" becomes "h:mm:ss AP".
  return result.simplified();
}

// Widens an unquoted two-digit year field ("yy") to four digits.
QString withFullYear(const QString& pattern) {
  QString result;
  bool quoted = false;
  for (qsizetype i = 0; i < pattern.size(); ++i) {
    QChar c = pattern[i];
    if (c == '\'') quoted = !quoted;
    if (!quoted && c == 'y') {
      qsizetype run = 0;
      while (i + run < pattern.size() && pattern[i + run] == 'y') ++run;
      // Only a run of exactly two grows: "dd.MM.yy" gives "dd.MM.yyyy", while "yyyy" stays.
      result += QString(run == 2 ? 4 : run, 'y');
      // The loop's own increment steps past the last y.
      i += run - 1;
      continue;
    }
    result += c;
  }
  return result;
}

}  // namespace

QString DateFormat::datePattern(Style style, const QLocale& locale) {
  switch (style) {
    case Style::None:
      return {};
    case Style::Short:
      return locale.dateFormat(QLocale::ShortFormat);
    case Style::Medium:
      return withFullYear(locale.dateFormat(QLocale::ShortFormat));
  }
  return {};
}

QString DateFormat::timePattern(Style style, const QLocale& locale) {
  switch (style) {
    case Style::None:
      return {};
    case Style::Short:
      return locale.timeFormat(QLocale::ShortFormat);
    case Style::Medium:
      return withoutTimeZone(locale.timeFormat(QLocale::LongFormat));
  }
  return {};
}

QString DateFormat::format(const QDateTime& moment, Style dateStyle, Style timeStyle,
                           const QLocale& locale) {
  QStringList parts;
  if (dateStyle != Style::None)
    parts << locale.toString(moment.date(), datePattern(dateStyle, locale));
  if (timeStyle != Style::None)
    parts << locale.toString(moment.time(), timePattern(timeStyle, locale));
  // A single part gets no stray blank.
  return parts.join(' ');
}

}  // namespace jv
