#include "Main/AppFonts.h"

#include <QApplication>
#include <QFont>

namespace AppFonts {

QStringList cjkFallbacks() {
  return {QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"),
          QStringLiteral("Source Han Sans SC"), QStringLiteral("Droid Sans Fallback")};
}

void installFallbacks() {
  QFont font = QApplication::font();
  QStringList families = font.families();
  if (families.isEmpty()) families << font.family();
  for (const QString& family : cjkFallbacks()) {
    if (!families.contains(family)) families << family;
  }
  font.setFamilies(families);
  QApplication::setFont(font);
  // The subtitle fonts too: the subtitles keep the line height of the
  // family named, drawn in whichever family stands in for it.
  for (const char* named : {"PingFang SC", "PingFang", "Heiti SC", "Songti SC", "Kaiti SC"}) {
    QFont::insertSubstitutions(QString::fromLatin1(named), cjkFallbacks());
  }
}

}  // namespace AppFonts
