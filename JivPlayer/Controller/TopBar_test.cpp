/*
 * Checks the layout, image and palette rules as plain functions, then the widget's geometry and
 * colour through its public calls.
 */
#include "Controller/TopBar.h"

#include <gtest/gtest.h>

#include "JVTheme/ThemeColorManager.h"

namespace {

TEST(TopBarRules, TitleWidthPlayImageAndPalette) {
  EXPECT_DOUBLE_EQ(topbar::titleWidth(980, 12, 72, false), 980 - 12 - 72 - 30);
  EXPECT_DOUBLE_EQ(topbar::titleWidth(980, 12, 72, true), 980 - 12);
  for (const qint64 state : {4, 5}) EXPECT_EQ(topbar::playerButtonImage(state), 9) << state;
  for (const qint64 state : {0, 1, 2, 3, 6, 100})
    EXPECT_EQ(topbar::playerButtonImage(state), 10) << state;
  EXPECT_EQ(topbar::darkPalette(0), true);
  EXPECT_EQ(topbar::darkPalette(1), false);
  EXPECT_EQ(topbar::darkPalette(2), std::nullopt);
  EXPECT_EQ(topbar::darkPalette(-1), std::nullopt);
}

// The window is never shown, so the result depends on the tools' own hidden flag and not on what
// is on screen.
TEST(TopBar, TitleReachesTheRightEdgeWhenTheToolsAreHidden) {
  QWidget window;
  window.resize(980, 572);
  auto* bar = new TopBar(&window);
  auto* tools = new QWidget(&window);
  tools->resize(72, 32);
  bar->adoptToolbar(tools);
  EXPECT_EQ(tools->parentWidget(), bar);
  bar->updateTitleTextFieldFrame(980);
  // QRect's right() is one less than left plus width, hence the + 1: 12 + 866 = 878.
  EXPECT_EQ(bar->titleTextField->geometry().right() + 1, 980 - 72 - 30);
  tools->hide();
  // Hiding the tools does not move the title by itself; the frame has to be recomputed.
  bar->updateTitleTextFieldFrame(980);
  EXPECT_EQ(bar->titleTextField->geometry().right() + 1, 980);
  EXPECT_EQ(bar->width(), 980);
}

TEST(TopBar, ColourIsThemeColourTwoInTheGivenState) {
  TopBar bar;
  bar.changeTitleBarColor(1);
  // State 1 corresponds to press and 0 to normal.
  EXPECT_EQ(bar.color(), ThemeColorManager::color(EnumUiObject(2), EnumShowState::press));
  bar.changeTitleBarColor(0);
  EXPECT_EQ(bar.color(), ThemeColorManager::color(EnumUiObject(2), EnumShowState::normal));
}

}  // namespace
