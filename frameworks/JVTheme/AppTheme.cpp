#include "JVTheme/AppTheme.h"

#include "JVBasicService/NSColor.h"
#include "JVBasicService/NamedImage.h"

namespace {

// The platform's named white or black with the alpha replaced.
QColor white(qreal alpha = 1.0) {
  QColor color(Qt::white);
  color.setAlphaF(alpha);
  return color;
}

QColor black(qreal alpha) {
  QColor color(Qt::black);
  color.setAlphaF(alpha);
  return color;
}

// A colour of the sRGB space from bytes, computed in single precision.
QColor srgb(quint32 rgb, float alpha) {
  return QColor::fromRgbF(((rgb >> 16) & 0xFF) / 255.0f, ((rgb >> 8) & 0xFF) / 255.0f,
                          (rgb & 0xFF) / 255.0f, alpha);
}

QColor packed(qint64 rgb, qreal alpha) { return NSColor::color(rgb, alpha); }

QImage named(const char* name) { return NamedImage::named(QString::fromLatin1(name)); }

}  // namespace

std::optional<AppTheme> AppTheme::fromRawValue(int rawValue) {
  if (rawValue == 0) return dark;
  if (rawValue == 1) return light;
  return std::nullopt;
}

QString AppTheme::themeDescription() const {
  return isDark() ? QStringLiteral("dark") : QStringLiteral("light");
}

QColor AppTheme::settingBackgoundColor() const {
  return isDark() ? packed(0x333333, 0.7) : packed(0xDDDDDD, 0.7);
}
QColor AppTheme::settingLabelColor() const {
  return isDark() ? srgb(0xFFFFFF, 1) : srgb(0x222222, 1);
}
QColor AppTheme::settingSencondaryLabelColor() const {
  return isDark() ? srgb(0xCACACA, 1) : srgb(0x000000, 0.4f);
}
QColor AppTheme::settingControlBackgroundColor() const {
  return isDark() ? white(0.1) : white(0.5);
}
QColor AppTheme::settingEqualizerBackgroundColor() const {
  return isDark() ? white(0.15) : black(0.15);
}
QColor AppTheme::settingEqualizerForegroundColor() const {
  return isDark() ? packed(0xD8D8D8, 1) : packed(0x444444, 1);
}
QColor AppTheme::selectedTabBackgroundColor() const { return packed(0x457CFF, 1); }
QColor AppTheme::tabBackgroundColor() const { return isDark() ? white(0.15) : white(0.8); }
QColor AppTheme::pressedTabBackgroundColor() const { return isDark() ? black(0.7) : white(0.6); }
QColor AppTheme::comboxBackgroundColor() const { return isDark() ? white(0.15) : white(0.7); }
QColor AppTheme::comboxArrowBackgroundColor() const { return isDark() ? white(0.15) : white(); }
QColor AppTheme::comboxForegroundColor() const {
  return isDark() ? packed(0xCACACA, 1) : packed(0x555555, 1);
}
QColor AppTheme::buttonActivedBackgroundColor() const {
  QColor color = isDark() ? packed(0xFFFFFF, 1) : packed(0x000000, 1);
  color.setAlphaF(isDark() ? 0.16 : 0.06);
  return color;
}
QColor AppTheme::buttonBackgroundColor() const { return packed(0xFFFFFF, 0.8); }
QColor AppTheme::buttonForegroundColor() const { return packed(0x000000, 1); }
QColor AppTheme::adjustmentControlBackgroundColor() const {
  return isDark() ? white(0.15) : white(0.5);
}
QColor AppTheme::adjustmentControlScaleColor() const {
  return isDark() ? white(0.3) : packed(0xCDCDCD, 1);
}
QColor AppTheme::adjustmentControlScaleHoverColor() const {
  return isDark() ? white(0.7) : packed(0xAFAFAF, 1);
}
QColor AppTheme::adjustmentControlNegativeColor() const {
  return isDark() ? packed(0xA0CFFF, 1) : packed(0xA5D1FF, 1);
}
QColor AppTheme::adjustmentControlPositiveColor() const { return packed(0x50A5FF, 1); }
QColor AppTheme::separationLineColor() const {
  return isDark() ? white(0.15) : packed(0x939393, 0.25);
}

QImage AppTheme::themed(const char* prefix) const {
  return NamedImage::named(QString::fromLatin1(prefix) + themeDescription());
}

QImage AppTheme::subtitleActiveStarImage() const { return named("subtitlesStaron"); }
QImage AppTheme::subtitleInactiveStarImage() const { return themed("subtitlesStaroff-"); }
QImage AppTheme::resetButtonImage() const { return themed("settings-reset-"); }
QImage AppTheme::resetButtonHoverImage() const { return themed("settings-reset-hover-"); }
QImage AppTheme::resetButtonPressedImage() const { return named("settings-reset-pressed"); }
QImage AppTheme::contrastImage() const { return themed("settings-contrast-"); }
QImage AppTheme::hueImage() const { return themed("settings-hue-"); }
QImage AppTheme::brightnessImage() const { return themed("settings-brightness-"); }
QImage AppTheme::saturabilityImage() const { return themed("settings-saturability-"); }
QImage AppTheme::gammaImage() const { return themed("settings-gamma-"); }
QImage AppTheme::turnLeftImage() const { return themed("settings-turnleft-"); }
QImage AppTheme::turnLeftPressedImage() const { return named("settings-turnleft-pressed"); }
QImage AppTheme::turnRightImage() const { return themed("settings-turnright-"); }
QImage AppTheme::turnRightPressedImage() const { return named("settings-turnright-pressed"); }
QImage AppTheme::pulldownImage() const { return themed("control-pulldown-"); }
QImage AppTheme::pulldownHighlightedImage() const { return named("control-pulldown-selected"); }
QImage AppTheme::flipHorizonalImage() const { return themed("flipHorizonal_"); }
QImage AppTheme::flipHorizonalPressImage() const { return named("flipHorizonal_press"); }
QImage AppTheme::flipVerticalImage() const { return themed("flipVertical_"); }
QImage AppTheme::flipVerticalPressImage() const { return named("flipVertical_press"); }
