/*
 * Checks ThemeImageTable::imageName() in two ways. A list of NameCase rows is turned into one
 * named test per row, each asking for one key, state and theme and comparing the result with the
 * expected name or with no image. A separate loop over both themes and the four states then
 * compares two whole rows of the table with each other.
 */
#include "JVTheme/ThemeImageTable.h"

#include <gtest/gtest.h>

namespace {

using I = EnumImage;
using S = EnumShowState;

// One cell of the table and what it must give; `name` becomes the last part of the test's name, so
// it must be unique in the list and hold only letters, digits and underscores.
struct NameCase {
  const char* name;
  I image;
  S state;
  AppTheme theme;
  const char* expected;  // null: no image
};

class ThemeImageTableTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(ThemeImageTableTest, NamesTheImage) {
  const NameCase& c = GetParam();
  const std::optional<QString> name = ThemeImageTable::imageName(c.image, c.state, c.theme);
  if (c.expected) {
    EXPECT_EQ(name, QString::fromLatin1(c.expected));
  } else {
    // The name is dereferenced only when the expectation fails, and it fails only when `name`
    // holds a text, so an empty optional is never read here.
    EXPECT_EQ(name, std::nullopt) << name->toStdString();
  }
}

const AppTheme kDark = AppTheme::dark;
const AppTheme kLight = AppTheme::light;

// Among the rows are cells that the light theme treats apart: castList is 71 and its press cell
// stays "icon_castlist_hover_dark", while its normal cell does turn into
// "icon_castlist_noraml_light". The last two rows cast 104, one past audioContainerBackground
// (103), and state -1, and expect no image.
INSTANTIATE_TEST_SUITE_P(
    Cells, ThemeImageTableTest,
    ::testing::Values(
        NameCase{"PausePressDark", I::pause, S::press, kDark, "icon_pause_hover_dark"},
        NameCase{"PausePressLight", I::pause, S::press, kLight, "icon_pause_hover_light"},
        NameCase{"PauseDisableNone", I::pause, S::disable, kDark, nullptr},
        NameCase{"PauseHoverNone", I::pause, S::hover, kLight, nullptr},
        NameCase{"SpeedNormal", I::speedIndicator, S::normal, kLight, "speed_indicator_normal"},
        NameCase{"SpeedDisable", I::speedIndicator, S::disable, kDark, "speed_indicator_normal"},
        NameCase{"SpeedPress", I::speedIndicator, S::press, kDark, "speed_indicator_hover"},
        NameCase{"SpeedHover", I::speedIndicator, S::hover, kLight, "speed_indicator_hover"},
        NameCase{"SliderResetDisable", I::sliderReset, S::disable, kDark, "slider_reset_disable"},
        NameCase{"RotateLeftPress", I::rotateLeft, S::press, kLight, "rotate_left_press"},
        NameCase{"Row25None", I::unused25, S::normal, kDark, nullptr},
        NameCase{"Row40None", I::unused40, S::hover, kLight, nullptr},
        NameCase{"CastListPressLightKeepsDark", I::castList, S::press, kLight,
                 "icon_castlist_hover_dark"},
        NameCase{"CastListNormalLight", I::castList, S::normal, kLight,
                 "icon_castlist_noraml_light"},
        NameCase{"VipHoverDark", I::vip, S::hover, kDark, "icon_vip_press"},
        NameCase{"VipHoverLight", I::vip, S::hover, kLight, "icon_vip_press"},
        NameCase{"VipPressNone", I::vip, S::press, kDark, nullptr},
        NameCase{"VipNormalLightWhite", I::vip, S::normal, kLight, "icon_vip_normal_white"},
        NameCase{"CurrentPlayLightKeepsDark", I::currentPlay, S::normal, kLight,
                 "icon_current_play_dark"},
        NameCase{"LeftArrowDisableLight", I::playlistLeftArrow, S::disable, kLight,
                 "playlist_left_arrow_light_disable"},
        NameCase{"LeftArrowHoverDark", I::playlistLeftArrow, S::hover, kDark,
                 "playlist_left_arrow_dark_hover"},
        NameCase{"GifArrowUpDisable", I::gifArrowUp, S::disable, kLight,
                 "gif_arrowup_disable_light"},
        NameCase{"GifArrowUpHoverNone", I::gifArrowUp, S::hover, kDark, nullptr},
        NameCase{"NameWithoutDarkSameInLight", I::rudoraClose, S::press, kLight,
                 "rudora_close_hover"},
        NameCase{"WindowSizeDisable", I::windowSize, S::disable, kDark,
                 "icon_window_size_hover_dark"},
        NameCase{"VorlDisable", I::vorlIcon, S::disable, kLight, "vorlicon_disble_light"},
        NameCase{"SubtitleTopHover", I::subtitleTop, S::hover, kLight, "subtitle_top_light_hover"},
        NameCase{"LastPlay", I::lastPlay, S::press, kDark, "icon_lastpaly_dark"},
        NameCase{"AudioBackground", I::audioContainerBackground, S::normal, kLight,
                 "audio_container_bg_light"},
        NameCase{"OutOfRangeImage", static_cast<I>(104), S::normal, kDark, nullptr},
        NameCase{"OutOfRangeState", I::textLogo, static_cast<S>(-1), kDark, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ThemeImageTableRowsTest, BothSubtitleSelectRowsShowOneImage) {
  for (AppTheme theme : {AppTheme::dark, AppTheme::light}) {
    for (int state = 0; state < 4; ++state) {
      EXPECT_EQ(ThemeImageTable::imageName(I::subtitleSelect, S(state), theme),
                ThemeImageTable::imageName(I::subtitleSelectAlternate, S(state), theme));
      // Comparing the two rows alone would also pass if both had no image, so one of them is
      // checked against the name itself. It has no "dark" in it and is thus the same in both
      // themes.
      EXPECT_EQ(ThemeImageTable::imageName(I::subtitleSelect, S(state), theme),
                "subtitleSelectImage");
    }
  }
}

}  // namespace
