/*
 * Keeps each default colour as a light and dark pair behind a function that picks one when called,
 * so a set made before a theme switch still answers for the new theme.
 */
#include "CastScreen/QjCastColor.h"

#include "JVTheme/ThemeColorManager.h"

namespace {

QColor grey(int value, qreal alpha = 1) {
  QColor color(value, value, value);
  color.setAlphaF(float(alpha));
  return color;
}

// Captures both colours by value, since the parameters are gone by the time the provider runs.
QjCastColor::Provider byTheme(QColor light, QColor dark) {
  return [light, dark] { return QjCastColor::dark() ? dark : light; };
}

}  // namespace

bool QjCastColor::dark() { return ThemeColorManager::shard().appTheme == AppTheme::dark; }

QjCastColor::QjCastColor()
    : titleColor(byTheme(grey(85), grey(255))),
      headLineColor(byTheme(grey(151, 0.2), grey(147, 0.25))),
      secondaryColor(byTheme(grey(85), grey(216))),
      describeColor(byTheme(grey(102), grey(202))),
      brandColor(byTheme(QColor(80, 165, 255), QColor(40, 145, 255))),
      cellBGColor(byTheme(grey(255, 0.7), grey(255, 0.15))),
      imageBGColor(byTheme(grey(68), grey(202))),
      enableImageBGColor(byTheme(grey(135), grey(101))) {}
