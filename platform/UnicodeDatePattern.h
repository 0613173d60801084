// Date patterns in the Unicode form (the one the player's callers write, as
// in "yyyy-MM-dd HH:mm:ss.SSS") applied to a moment.
//
// Qt's own pattern letters differ ("SSS" means nothing to Qt and "zzz" is
// its milliseconds; "a", "E" and "S" are left as text), so the pattern is
// read here letter by letter:
//   y yy yyyy   year (y: no padding; yy: last two digits; yyy+: padded)
//   M MM MMM MMMM   month number, or its short or full English name
//   d dd        day of the month       D DDD   day of the year
//   H HH        hour 0-23              h hh    hour 1-12
//   k kk        hour 1-24              K KK    hour 0-11
//   m mm  s ss  minute, second         S...    fraction of the second, one
//                                              digit per letter (zero beyond
//                                              milliseconds)
//   a           AM or PM               E..EEE  short weekday; EEEE+ full
//   'text'      literal text ('' is a quote, inside or outside quotes)
// Any other letter is reserved by the Unicode form and left out; everything
// else is copied. Names are English whatever the locale, as Qt's pattern
// formatting gives them.
#pragma once

#include <QDateTime>
#include <QString>

namespace jv {

QString formatUnicodeDatePattern(const QDateTime& moment, const QString& pattern);

}  // namespace jv
