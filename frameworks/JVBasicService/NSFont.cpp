#include "JVBasicService/NSFont.h"

#include <QFontDatabase>
#include <QStringList>
#include <algorithm>

namespace {

const QString kFamily = QStringLiteral("PingFang SC");

QFont sized(QFont font, qreal size) {
  font.setPixelSize(std::max(1, qRound(size)));
  return font;
}

QFont pingFang(const QString& style, QFont::Weight fallbackWeight, qreal size) {
  if (QFontDatabase::hasFamily(kFamily) && QFontDatabase::styles(kFamily).contains(style)) {
    QFont font(kFamily);
    font.setStyleName(style);
    return sized(font, size);
  }
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  font.setWeight(fallbackWeight);
  return sized(font, size);
}

}  // namespace

QFont NSFont::pingFangRegularFont(qreal size) {
  return pingFang(QStringLiteral("Regular"), QFont::Normal, size);
}

QFont NSFont::pingFangMediumFont(qreal size) {
  return pingFang(QStringLiteral("Medium"), QFont::Medium, size);
}

QFont NSFont::pingFangFont(qreal size) {
  return pingFang(QStringLiteral("Thin"), QFont::Thin, size);
}
