// The strip's arrows, centring, row width and paging, and its heights.
#include "PlayList/PlaylistGeometry.h"

#include <gtest/gtest.h>

namespace {

using playlist::ArrowLayout;

TEST(PlaylistGeometryTest, ArrowsInsetAndWidth) {
  struct Case {
    double x, W, C;
    int n;
    ArrowLayout expected;
  };
  const Case cases[] = {
      // 3 tiles in 600: s = 282, all fit, centred ((600 - 258) / 2).
      {0, 600, 0, 3, {false, false, true, 171, 258}},
      // 20 tiles: s = -1180, arrows shown, no inset, the row 1720 wide.
      {0, 600, 1720, 20, {false, true, false, 0, 1720}},
      {600, 600, 1720, 20, {true, true, false, 0, 1720}},
      {1120, 600, 1720, 20, {true, false, false, 0, 1720}},
      // s = 24 still fits.
      {0, 600, 0, 6, {false, false, true, 42, 516}},
      // Between: s = -42 shows the arrows and still insets by 9.
      {0, 620, 0, 7, {false, false, false, 9, 602}},
      // s = -60 is the first to need no inset.
      {0, 600, 0, 0, {false, false, true, 300, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(playlist::arrowLayout(c.x, c.W, c.C, c.n), c.expected) << c.x << " " << c.n;
  }
  // s = (600 - 60) - 86 * 7 = -62: inset 0.
  EXPECT_EQ(playlist::arrowLayout(0, 600, 0, 7).leftInset, 0);
}

TEST(PlaylistGeometryTest, Paging) {
  struct Case {
    bool right;
    double x, W, C, target;
  };
  const Case cases[] = {
      {true, 0, 600, 1720, 600},
      {true, 1000, 600, 1720, 1120},
      {true, 1120, 600, 1720, 1120},
      {false, 1120, 600, 1720, 520},
      {false, 400, 600, 1720, 0},
      {false, 0, 600, 1720, 0},
      // A row narrower than the view never pages below 0.
      {true, 0, 600, 258, 0},
  };
  for (const Case& c : cases) {
    const double target =
        c.right ? playlist::rightPageTarget(c.x, c.W, c.C) : playlist::leftPageTarget(c.x, c.W);
    EXPECT_EQ(target, c.target) << c.right << " " << c.x;
  }
}

TEST(PlaylistGeometryTest, Heights) {
  EXPECT_EQ(playlist::displayHeight(true), 88);
  EXPECT_EQ(playlist::displayHeight(false), 0);
  struct Case {
    bool window, shown, full;
    double height;
  };
  const Case cases[] = {{true, true, false, 116},
                        {true, true, true, 28},
                        {true, false, false, 28},
                        {true, false, true, 28},
                        {false, true, false, 28}};
  for (const Case& c : cases) {
    EXPECT_EQ(playlist::reservedHeight(c.window, c.shown, c.full), c.height)
        << c.window << c.shown << c.full;
  }
}

}  // namespace
