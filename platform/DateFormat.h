// Date and time texts in the user's locale, in the styles the player uses.
//
//   Short date:  the locale's short date ("12/14/26")
//   Medium date: the short date with a four-digit year ("12/14/2026")
//   Medium time: the locale's time with seconds, without time zone
//                ("3:04:05 PM")
// The exact rendering belongs to the locale; callers never parse it back.
#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace jv {

class DateFormat {
 public:
  enum class Style { None, Short, Medium };

  // The date part, a blank, the time part; a part of style None is left out.
  static QString format(const QDateTime& moment, Style dateStyle, Style timeStyle,
                        const QLocale& locale = QLocale::system());

  // The Qt pattern behind a date or a time style (empty for None).
  static QString datePattern(Style style, const QLocale& locale);
  static QString timePattern(Style style, const QLocale& locale);
};

}  // namespace jv
