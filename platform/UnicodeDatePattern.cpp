/*
 * Formats a moment in one pass over the pattern, left to right. The scanner splits the pattern
 * into quoted text, plain characters and runs of one repeated letter, and hands each run with its
 * length to a helper that returns its text. Nothing is kept between calls.
 */
#include "platform/UnicodeDatePattern.h"

#include <QLocale>

namespace jv {
namespace {

// Pads but does not cut: a value wider than `width` comes out whole, so 2026 at width 3 stays
// "2026".
QString padded(qint64 value, int width) {
  return QString::number(value).rightJustified(width, QLatin1Char('0'));
}

// The text of one run of `count` equal pattern letters.
QString field(const QDateTime& moment, QChar letter, int count) {
  const QDate date = moment.date();
  const QTime time = moment.time();
  const QLocale english = QLocale::c();
  switch (letter.unicode()) {
    case 'y':
      // The remainder is padded again, so 2005 gives 5 and then "05".
      if (count == 2) return padded(date.year() % 100, 2);
      return padded(date.year(), count == 1 ? 1 : count);
    case 'M':
      if (count >= 4) return english.monthName(date.month(), QLocale::LongFormat);
      if (count == 3) return english.monthName(date.month(), QLocale::ShortFormat);
      return padded(date.month(), count);
    case 'd':
      return padded(date.day(), count);
    case 'D':
      return padded(date.dayOfYear(), count);
    case 'H':
      return padded(time.hour(), count);
    case 'h':
      // Hours 0 and 12 both leave remainder 0 and must read 12; hour 13 reads 1.
      return padded(time.hour() % 12 == 0 ? 12 : time.hour() % 12, count);
    case 'k':
      return padded(time.hour() == 0 ? 24 : time.hour(), count);
    case 'K':
      return padded(time.hour() % 12, count);
    case 'm':
      return padded(time.minute(), count);
    case 's':
      return padded(time.second(), count);
    case 'S': {
      // Truncated, not rounded, like every clock reading.
      QString digits = padded(time.msec(), 3);
      // The leading digits are the significant ones: 42 ms is "042", so S gives "0" and SS gives
      // "04".
      if (count <= 3) return digits.left(count);
      return digits + QString(count - 3, QLatin1Char('0'));
    }
    case 'a':
      return time.hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM");
    case 'E':
      return english.dayName(date.dayOfWeek(),
                             count >= 4 ? QLocale::LongFormat : QLocale::ShortFormat);
    default:
      return QString();
  }
}

bool isPatternLetter(QChar c) {
  return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
         (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

}  // namespace

QString formatUnicodeDatePattern(const QDateTime& moment, const QString& pattern) {
  QString out;
  const qsizetype n = pattern.size();
  qsizetype i = 0;
  while (i < n) {
    const QChar c = pattern.at(i);
    if (c == QLatin1Char('\'')) {
      // Tested before a quote is taken as opening; otherwise the pair would read as empty quoted
      // text and print nothing.
      if (i + 1 < n && pattern.at(i + 1) == QLatin1Char('\'')) {  // '' outside quotes
        out += QLatin1Char('\'');
        i += 2;
        continue;
      }
      // Quoted text up to the closing quote (or the end); '' inside is a quote.
      ++i;
      while (i < n) {
        if (pattern.at(i) == QLatin1Char('\'')) {
          if (i + 1 < n && pattern.at(i + 1) == QLatin1Char('\'')) {
            out += QLatin1Char('\'');
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        out += pattern.at(i++);
      }
      continue;
    }
    if (!isPatternLetter(c)) {
      out += c;
      ++i;
      continue;
    }
    // Upper and lower case are different letters, so "HHmm" makes two runs of two and "Mm" two
    // runs of one.
    qsizetype run = 1;
    while (i + run < n && pattern.at(i + run) == c) ++run;
    out += field(moment, c, static_cast<int>(run));
    i += run;
  }
  return out;
}

}  // namespace jv
