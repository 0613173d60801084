/*
 * Checks the picture names and the hover answers as plain values, with no widget or application
 * object. The names are compared directly, while the panel buttons run through a table in which
 * each row is one pointer entry or exit.
 */
#include "CastScreen/CastViewLooks.h"

#include <gtest/gtest.h>

namespace {

using cast_looks::PanelButton;

// The first two calls leave out `hover` and so also pin its default of false.
TEST(CastViewLooksTest, ThemedNamesTakeTheThemeThenTheHover) {
  EXPECT_EQ(cast_looks::themed("cast_searchBtn", false), "cast_searchBtn_light");
  EXPECT_EQ(cast_looks::themed("cast_searchBtn", true), "cast_searchBtn_dark");
  EXPECT_EQ(cast_looks::themed("cast_icon_cast_help", true, true),
            "cast_icon_cast_help_dark_hover");
  EXPECT_EQ(cast_looks::themed("cast_icon_cast_help", false, true),
            "cast_icon_cast_help_light_hover");
}

// The table has at least one row for each PanelButton, and a hidden row for the two buttons that
// heed `visible`.
TEST(CastViewLooksTest, PanelButtonsUnderThePointer) {
  struct Case {
    const char* name;
    PanelButton button;
    bool inside, visible, dark;
    // An empty optional equals only another empty one, so {} demands "no change"; an empty string
    // or a false would fail.
    std::optional<QString> picture;
    std::optional<bool> brand;
  } cases[] = {
      {"help enters, dark", PanelButton::help, true, true, true, "cast_icon_cast_help_dark_hover",
       true},
      {"help leaves, light", PanelButton::help, false, true, false, "cast_icon_cast_help_light",
       false},
      {"tip close enters",
       PanelButton::tipsClose,
       true,
       true,
       true,
       "trengthen_cast_close_hover",
       {}},
      {"tip close leaves",
       PanelButton::tipsClose,
       false,
       true,
       true,
       "trengthen_cast_close_normal",
       {}},
      {"hidden tip close", PanelButton::tipsClose, true, false, true, {}, {}},
      {"reconnect enters", PanelButton::refresh, true, true, true, {}, true},
      {"reconnect leaves", PanelButton::refresh, false, true, true, {}, false},
      {"end cast enters",
       PanelButton::endCast,
       true,
       true,
       false,
       "cast_panelview_endcastbtn_bg_hover",
       {}},
      {"change leaves",
       PanelButton::changeCast,
       false,
       true,
       false,
       "cast_panelview_endcastbtn_bg_dark",
       {}},
      {"enhanced enters",
       PanelButton::trengthen,
       true,
       true,
       false,
       "cast_panelview_endcastbtn_bg_hover",
       {}},
      {"enhanced, background hidden", PanelButton::trengthen, true, false, false, {}, {}},
  };
  for (const Case& c : cases) {
    // Names the row in a failure message, as the expectations below are shared by all rows.
    SCOPED_TRACE(c.name);
    const cast_looks::Hover h = cast_looks::panelHover(c.button, c.inside, c.visible, c.dark);
    EXPECT_EQ(h.picture, c.picture);
    EXPECT_EQ(h.brandTitle, c.brand);
  }
}

}  // namespace
