#include "JVTheme/AppTheme.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "JVBasicService/NamedImage.h"

namespace {

using ColorProperty = QColor (AppTheme::*)() const;

struct NamedColorCase {
  const char* name;
  ColorProperty property;
  QRgb dark;
  QRgb light;
};

class AppThemeColorTest : public ::testing::TestWithParam<NamedColorCase> {};

TEST_P(AppThemeColorTest, GivesTheThemesColour) {
  const NamedColorCase& c = GetParam();
  EXPECT_EQ((AppTheme::dark.*c.property)().rgba(), c.dark)
      << std::hex << (AppTheme::dark.*c.property)().rgba();
  EXPECT_EQ((AppTheme::light.*c.property)().rgba(), c.light)
      << std::hex << (AppTheme::light.*c.property)().rgba();
}

#define ROW(property, dark, light) \
  NamedColorCase { #property, &AppTheme::property, dark, light }

INSTANTIATE_TEST_SUITE_P(
    Properties, AppThemeColorTest,
    ::testing::Values(
        ROW(settingBackgoundColor, qRgba(0x33, 0x33, 0x33, 179), qRgba(0xDD, 0xDD, 0xDD, 179)),
        ROW(settingLabelColor, qRgba(0xFF, 0xFF, 0xFF, 255), qRgba(0x22, 0x22, 0x22, 255)),
        ROW(settingSencondaryLabelColor, qRgba(0xCA, 0xCA, 0xCA, 255), qRgba(0, 0, 0, 102)),
        ROW(settingControlBackgroundColor, qRgba(255, 255, 255, 26), qRgba(255, 255, 255, 128)),
        ROW(settingEqualizerBackgroundColor, qRgba(255, 255, 255, 38), qRgba(0, 0, 0, 38)),
        ROW(settingEqualizerForegroundColor, qRgba(0xD8, 0xD8, 0xD8, 255),
            qRgba(0x44, 0x44, 0x44, 255)),
        ROW(selectedTabBackgroundColor, qRgba(0x45, 0x7C, 0xFF, 255), qRgba(0x45, 0x7C, 0xFF, 255)),
        ROW(pressedTabBackgroundColor, qRgba(0, 0, 0, 179), qRgba(255, 255, 255, 153)),
        ROW(comboxArrowBackgroundColor, qRgba(255, 255, 255, 38), qRgba(255, 255, 255, 255)),
        ROW(buttonActivedBackgroundColor, qRgba(255, 255, 255, 41), qRgba(0, 0, 0, 15)),
        ROW(buttonBackgroundColor, qRgba(255, 255, 255, 204), qRgba(255, 255, 255, 204)),
        ROW(buttonForegroundColor, qRgba(0, 0, 0, 255), qRgba(0, 0, 0, 255)),
        ROW(adjustmentControlScaleHoverColor, qRgba(255, 255, 255, 179),
            qRgba(0xAF, 0xAF, 0xAF, 255)),
        ROW(adjustmentControlNegativeColor, qRgba(0xA0, 0xCF, 0xFF, 255),
            qRgba(0xA5, 0xD1, 0xFF, 255)),
        ROW(adjustmentControlPositiveColor, qRgba(0x50, 0xA5, 0xFF, 255),
            qRgba(0x50, 0xA5, 0xFF, 255)),
        ROW(separationLineColor, qRgba(255, 255, 255, 38), qRgba(0x93, 0x93, 0x93, 64))),
    [](const auto& info) { return std::string(info.param.name); });

#undef ROW

// Each image of the folder is one pixel of its own colour, so a lookup shows
// which file it found.
class AppThemeImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = NamedImage::searchPaths();
    NamedImage::setSearchPaths({folder_.path()});
  }
  void TearDown() override { NamedImage::setSearchPaths(saved_); }

  QRgb add(const QString& name) {
    const QRgb colour = qRgba(++count_, 0, 0, 255);
    QImage pixel(1, 1, QImage::Format_ARGB32);
    pixel.fill(colour);
    EXPECT_TRUE(pixel.save(QDir(folder_.path()).filePath(name + ".png")));
    return colour;
  }

  static QRgb found(const QImage& image) { return image.isNull() ? 0 : image.pixel(0, 0); }

  QTemporaryDir folder_;
  QStringList saved_;
  int count_ = 0;
};

TEST_F(AppThemeImageTest, ThemedNamesEndInTheThemesDescription) {
  const QRgb starDark = add("subtitlesStaroff-dark");
  const QRgb hoverLight = add("settings-reset-hover-light");
  const QRgb flipLight = add("flipHorizonal_light");
  EXPECT_EQ(found(AppTheme::dark.subtitleInactiveStarImage()), starDark);
  EXPECT_EQ(found(AppTheme::light.resetButtonHoverImage()), hoverLight);
  EXPECT_EQ(found(AppTheme::light.flipHorizonalImage()), flipLight);
  // Their other themes' images are not there.
  EXPECT_TRUE(AppTheme::light.subtitleInactiveStarImage().isNull());
  EXPECT_TRUE(AppTheme::dark.resetButtonHoverImage().isNull());
  EXPECT_EQ(AppTheme::dark.themeDescription(), "dark");
  EXPECT_EQ(AppTheme::light.themeDescription(), "light");
}

TEST_F(AppThemeImageTest, PressedHighlightedAndActiveImagesAreSharedByBothThemes) {
  using ImageProperty = QImage (AppTheme::*)() const;
  const std::pair<const char*, ImageProperty> shared[] = {
      {"subtitlesStaron", &AppTheme::subtitleActiveStarImage},
      {"settings-reset-pressed", &AppTheme::resetButtonPressedImage},
      {"settings-turnleft-pressed", &AppTheme::turnLeftPressedImage},
      {"settings-turnright-pressed", &AppTheme::turnRightPressedImage},
      {"control-pulldown-selected", &AppTheme::pulldownHighlightedImage},
      {"flipHorizonal_press", &AppTheme::flipHorizonalPressImage},
      {"flipVertical_press", &AppTheme::flipVerticalPressImage},
  };
  for (const auto& [name, property] : shared) {
    SCOPED_TRACE(name);
    const QRgb colour = add(name);
    EXPECT_EQ(found((AppTheme::dark.*property)()), colour);
    EXPECT_EQ(found((AppTheme::light.*property)()), colour);
  }
}

}  // namespace
