// The theme that colour and image lookups apply, dark (raw value 0) or light
// (1), and the named colours and images of the settings, adjustment and
// equaliser panels, tab bars, pop-up buttons and rating stars for each.
//
// Every property depends only on the theme it is asked on; nothing is
// cached: each read builds a new colour or looks the image up again among
// the application's named images (a null image when there is none). The
// names keep the spellings the player's code uses ("Backgound", "Sencondary",
// "Actived", "combox", "Horizonal").
#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <cstddef>
#include <functional>
#include <optional>

class AppTheme {
 public:
  static const AppTheme dark;
  static const AppTheme light;

  // None for a raw value other than 0 and 1.
  static std::optional<AppTheme> fromRawValue(int rawValue);
  constexpr int rawValue() const { return rawValue_; }
  friend constexpr bool operator==(AppTheme, AppTheme) = default;

  // "dark" or "light".
  QString themeDescription() const;

  QColor settingBackgoundColor() const;
  QColor settingLabelColor() const;
  QColor settingSencondaryLabelColor() const;
  QColor settingControlBackgroundColor() const;
  QColor settingEqualizerBackgroundColor() const;
  QColor settingEqualizerForegroundColor() const;
  QColor selectedTabBackgroundColor() const;
  QColor tabBackgroundColor() const;
  QColor pressedTabBackgroundColor() const;
  QColor comboxBackgroundColor() const;
  QColor comboxArrowBackgroundColor() const;
  QColor comboxForegroundColor() const;
  QColor buttonActivedBackgroundColor() const;
  QColor buttonBackgroundColor() const;
  QColor buttonForegroundColor() const;
  QColor adjustmentControlBackgroundColor() const;
  QColor adjustmentControlScaleColor() const;
  QColor adjustmentControlScaleHoverColor() const;
  QColor adjustmentControlNegativeColor() const;
  QColor adjustmentControlPositiveColor() const;
  QColor separationLineColor() const;

  QImage subtitleActiveStarImage() const;
  QImage subtitleInactiveStarImage() const;
  QImage resetButtonImage() const;
  QImage resetButtonHoverImage() const;
  QImage resetButtonPressedImage() const;
  QImage contrastImage() const;
  QImage hueImage() const;
  QImage brightnessImage() const;
  QImage saturabilityImage() const;
  QImage gammaImage() const;
  QImage turnLeftImage() const;
  QImage turnLeftPressedImage() const;
  QImage turnRightImage() const;
  QImage turnRightPressedImage() const;
  QImage pulldownImage() const;
  QImage pulldownHighlightedImage() const;
  QImage flipHorizonalImage() const;
  QImage flipHorizonalPressImage() const;
  QImage flipVerticalImage() const;
  QImage flipVerticalPressImage() const;

 private:
  constexpr explicit AppTheme(int rawValue) : rawValue_(rawValue) {}
  bool isDark() const { return rawValue_ == 0; }
  // The named image `prefix` followed by themeDescription().
  QImage themed(const char* prefix) const;

  int rawValue_;
};

inline constexpr AppTheme AppTheme::dark{0};
inline constexpr AppTheme AppTheme::light{1};

template <>
struct std::hash<AppTheme> {
  size_t operator()(AppTheme theme) const noexcept { return std::hash<int>()(theme.rawValue()); }
};

inline size_t qHash(AppTheme theme, size_t seed = 0) noexcept {
  return std::hash<int>()(theme.rawValue()) ^ seed;
}
