#include "JVTheme/ThemeColorTable.h"

#include <gtest/gtest.h>

namespace {

using O = EnumUiObject;
using S = EnumShowState;

struct ColorCase {
  const char* name;
  O object;
  S state;
  AppTheme theme;
  std::optional<qreal> scale;
  QRgb bytes;   // red, green, blue and alpha as bytes
  qreal alpha;  // the alpha as written in the table
};

constexpr QRgb rgba(quint32 rgb, int alpha) {
  return qRgba((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF, alpha);
}

class ThemeColorTableTest : public ::testing::TestWithParam<ColorCase> {};

TEST_P(ThemeColorTableTest, GivesTheExactColour) {
  const ColorCase& c = GetParam();
  const QColor color = ThemeColorTable::color(c.object, c.state, c.theme, c.scale);
  EXPECT_EQ(color.rgba(), c.bytes) << std::hex << color.rgba();
  EXPECT_NEAR(color.alphaF(), c.alpha, 1.0 / 65535);
}

const AppTheme kDark = AppTheme::dark;
const AppTheme kLight = AppTheme::light;
const std::optional<qreal> kScale2 = 2.0;

INSTANTIATE_TEST_SUITE_P(
    Cells, ThemeColorTableTest,
    ::testing::Values(ColorCase{"Row0Clear", O::object0, S::normal, kLight, kScale2, rgba(0, 0), 0},
                      ColorCase{"PlayerBackgroundClear", O::playerBackground, S::press, kDark,
                                kScale2, rgba(0, 0), 0},
                      ColorCase{"ControlBarDark", O::controlBarBackground, S::normal, kDark,
                                kScale2, rgba(0x000000, 77), 0.3},
                      ColorCase{"ControlBarLight", O::controlBarBackground, S::hover, kLight,
                                kScale2, rgba(0xE0E0E0, 102), 0.4},
                      ColorCase{"Row9DarkNormal", O::object9, S::normal, kDark, kScale2,
                                rgba(0xFFFFFF, 255), 1},
                      ColorCase{"Row9DarkDisable", O::object9, S::disable, kDark, kScale2,
                                rgba(0xA7A7A7, 255), 1},
                      ColorCase{"Row9DarkPressFallsBackToBlack", O::object9, S::press, kDark,
                                kScale2, rgba(0x000000, 255), 1},
                      ColorCase{"Row9DarkHoverFallsBackToBlack", O::object9, S::hover, kDark,
                                kScale2, rgba(0x000000, 255), 1},
                      ColorCase{"Row9LightEveryState", O::object9, S::hover, kLight, kScale2,
                                rgba(0x555555, 255), 1},
                      ColorCase{"TimeTextDarkDisable", O::timeText, S::disable, kDark, kScale2,
                                rgba(0xFFFFFF, 128), 0.5},
                      ColorCase{"Row13ScaleOneOpaque", O::object13, S::normal, kLight, 1.0,
                                rgba(0xD9D7D7, 255), 1},
                      ColorCase{"Row13ScaleTwoTransparent", O::object13, S::normal, kDark, kScale2,
                                rgba(0x000000, 0), 0},
                      ColorCase{"Row13NoScreenTransparent", O::object13, S::normal, kDark,
                                std::nullopt, rgba(0x000000, 0), 0},
                      ColorCase{"Row17LightPress", O::object17, S::press, kLight, kScale2,
                                rgba(0x333333, 255), 1},
                      ColorCase{"Row17LightHoverFallsBackToWhite", O::object17, S::hover, kLight,
                                kScale2, rgba(0xFFFFFF, 255), 1},
                      ColorCase{"Row19LightSystemWhite", O::object19, S::normal, kLight, kScale2,
                                rgba(0xFFFFFF, 255), 1},
                      ColorCase{"Row20LightCalibratedGrey", O::object20, S::normal, kLight, kScale2,
                                rgba(0xF5F5F5, 26), 0.1},
                      ColorCase{"Row21PackedDark", O::object21, S::normal, kDark, kScale2,
                                rgba(0xD8D8D8, 128), 0.5},
                      ColorCase{"Row22DarkPressTransparentBlack", O::object22, S::press, kDark,
                                kScale2, rgba(0x000000, 0), 0},
                      ColorCase{"Row22DarkDisableFallback", O::object22, S::disable, kDark, kScale2,
                                rgba(0x000000, 255), 1},
                      ColorCase{"ItemTextDisableGrayDark", O::itemText, S::disable, kDark, kScale2,
                                rgba(0x808080, 255), 1},
                      ColorCase{"ItemTextDisableGrayLight", O::itemText, S::disable, kLight,
                                kScale2, rgba(0x808080, 255), 1},
                      ColorCase{"ItemTextHoverDark", O::itemText, S::hover, kDark, kScale2,
                                rgba(0x000000, 255), 1},
                      ColorCase{"ItemTextHoverLight", O::itemText, S::hover, kLight, kScale2,
                                rgba(0xFFFFFF, 255), 1},
                      ColorCase{"RecentItemBackgroundLightPress", O::recentItemBackground, S::press,
                                kLight, kScale2, rgba(0xFFFFFF, 179), 0.7},
                      ColorCase{"PopupWindowBackgroundDark", O::popupWindowBackground, S::normal,
                                kDark, kScale2, rgba(0x010101, 41), 0.16},
                      ColorCase{"PlaylistMaskDark", O::playlistMask, S::normal, kDark, kScale2,
                                rgba(0x333333, 230), 0.9},
                      ColorCase{"PlaylistMaskLight", O::playlistMask, S::disable, kLight, kScale2,
                                rgba(0xDDDDDD, 230), 0.9},
                      ColorCase{"OutOfRangeObjectFallsBack", static_cast<O>(72), S::normal, kLight,
                                kScale2, rgba(0xFFFFFF, 255), 1},
                      ColorCase{"OutOfRangeStateFallsBack", O::object4, static_cast<S>(4), kDark,
                                kScale2, rgba(0x000000, 255), 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ThemeColorTableRowsTest, RowsThatMustMatch) {
  const std::pair<O, O> pairs[] = {{O::controlBarBackground, O::object57},
                                   {O::object6, O::popupWindowBorder},
                                   {O::object14, O::object48}};
  for (const auto& [a, b] : pairs) {
    for (AppTheme theme : {AppTheme::dark, AppTheme::light}) {
      for (int state = 0; state < 4; ++state) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(a) << " and " << static_cast<int>(b)
                                        << ", theme " << theme.rawValue() << ", state " << state);
        EXPECT_EQ(ThemeColorTable::color(a, S(state), theme, 2.0),
                  ThemeColorTable::color(b, S(state), theme, 2.0));
      }
    }
  }
}

TEST(ThemeColorTableRowsTest, GetColorTakesChannelsOutOf255) {
  EXPECT_EQ(getColor(69, 124, 255, 0.5).rgba(), qRgba(69, 124, 255, 128));
}

}  // namespace
