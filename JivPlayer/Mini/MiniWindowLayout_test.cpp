/*
 * Pins the layout functions to worked numbers: sizes from ratios and stored texts, corner
 * placement, the snap to the nearest corner and the flip between toolkit and desktop coordinates.
 * Parsed texts are fed straight into the size rule, so the two are also checked as a chain.
 * Expected frames are mostly written as sums, which shows the 20 inset and the window's own size
 * in them.
 */
#include "Mini/MiniWindowLayout.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using mini::Corner;
using mini::Rect;

// The rows reach both branches and their limits. 3000 is cut to 848 and the height rounded to 477;
// 1000 tall is cut to 533, giving a width of 299.8; 300 at 9:16 would be 168.75 wide and ends at
// 188 x 188. A panorama gives a size even with ratio 0, which otherwise gives none.
TEST(MiniWindowLayoutTest, SizeRuleTable) {
  struct Case {
    const char* name;
    double ratio;
    bool panorama;
    std::pair<double, double> current;
    std::optional<std::pair<double, double>> stored;
    std::optional<std::pair<double, double>> size;
  } cases[] = {
      {"480.0*270.0, 4:3",
       4.0 / 3.0,
       false,
       {300, 300},
       mini::parseFrameKey("480.0*270.0"),
       {{480, 360}}},
      {"1.2, 200x100", 1.2, false, {300, 300}, {{200, 100}}, {{225.6, 188}}},
      {"9:16, 300x300", 9.0 / 16.0, false, {500, 500}, {{300, 300}}, {{188, 188}}},
      {"3000x2000 landscape",
       16.0 / 9.0,
       false,
       {300, 300},
       {{3000, 2000}},
       {{848, std::round(848 / (16.0 / 9.0))}}},
      {"panorama gives 2", 0, true, {400, 100}, std::nullopt, {{400, 200}}},
      {"panorama over a 4:3 video", 4.0 / 3.0, true, {400, 100}, std::nullopt, {{400, 200}}},
      {"ratio 0 keeps the window", 0, false, {400, 300}, std::nullopt, std::nullopt},
      {"portrait 9:16 from 533 tall",
       9.0 / 16.0,
       false,
       {300, 1000},
       std::nullopt,
       {{533 * 9.0 / 16.0, 533}}},
  };
  for (const Case& c : cases) {
    const auto size = mini::sizeRule(c.ratio, c.panorama, c.current, c.stored);
    ASSERT_EQ(size.has_value(), c.size.has_value()) << c.name;
    // Both are none here, so there is no pair to compare.
    if (!size) continue;
    EXPECT_NEAR(size->first, c.size->first, 1e-9) << c.name;
    EXPECT_NEAR(size->second, c.size->second, 1e-9) << c.name;
  }
}

TEST(MiniWindowLayoutTest, StoredFrameTextsThatKeepTheSizeOrStayWithinTheLimits) {
  for (const char* text : {"", "abc", "1*2*3", "x*y", "3*", "*"}) {
    EXPECT_FALSE(mini::parseFrameKey(QString::fromLatin1(text)).has_value()) << text;
    // The text gives no stored size, so the current 400 x 225 is used. It already has the ratio
    // 16:9 and lies within the limits, so it comes back unchanged.
    EXPECT_EQ(mini::sizeRule(16.0 / 9.0, false, {400, 225},
                             mini::parseFrameKey(QString::fromLatin1(text))),
              std::make_pair(400.0, 225.0))
        << text;
  }
  // "nan*inf" is refused by the parser and falls back to the current size. The others parse, and
  // the clamp has to tame them: -5 rises to 188, while infinity and 1e308 drop to 848 or 533
  // depending on the ratio.
  for (const char* text : {"nan*inf", "-5*-5", "inf*inf", "1e308*1"}) {
    for (double ratio : {16.0 / 9.0, 1.0, 0.5}) {
      const auto size =
          mini::sizeRule(ratio, false, {400, 225}, mini::parseFrameKey(QString::fromLatin1(text)));
      ASSERT_TRUE(size.has_value()) << text;
      EXPECT_TRUE(std::isfinite(size->first) && std::isfinite(size->second)) << text;
      EXPECT_GE(std::min(size->first, size->second), 188) << text << " " << ratio;
      EXPECT_LE(std::max(size->first, size->second), 848) << text << " " << ratio;
    }
  }
  EXPECT_EQ(mini::frameKeyText(480, 270), "480.0*270.0");
  EXPECT_EQ(mini::frameKeyText(225.6, 188), "225.6*188.0");
  EXPECT_EQ(mini::parseFrameKey(mini::frameKeyText(225.6, 188)), std::make_pair(225.6, 188.0));
}

TEST(MiniWindowLayoutTest, CornerPlacementAndNames) {
  // The visible area runs from y 70 to 1050, hence the 1050 in the top rows and 70 + 20 = 90 in
  // the bottom ones.
  const std::vector<mini::Screen> one = {{{0, 0, 1920, 1080}, {0, 70, 1920, 980}}};
  Corner position = Corner::bottomright;
  const Rect frame{100, 100, 400, 225};
  struct Case {
    const char* name;
    Rect placed;
    Corner corner;
  } cases[] = {{"topright", {1920 - 400 - 20, 1050 - 225 - 20, 400, 225}, Corner::topright},
               {"topleft", {20, 1050 - 225 - 20, 400, 225}, Corner::topleft},
               {"bottomleft", {20, 90, 400, 225}, Corner::bottomleft},
               {"bottomright", {1500, 90, 400, 225}, Corner::bottomright}};
  for (const Case& c : cases) {
    EXPECT_EQ(mini::cornerPlacement(c.name, frame, one, position), c.placed) << c.name;
    EXPECT_EQ(position, c.corner);
  }
  // Set to something other than the last row's corner, so that the check below can tell whether an
  // unknown name leaves it alone.
  position = Corner::bottomleft;
  EXPECT_EQ(mini::cornerPlacement("middle", frame, one, position), frame);
  EXPECT_EQ(position, Corner::bottomleft);
  // Two screens: the second screen's visible frame when the origin is not
  // on the first.
  const std::vector<mini::Screen> two = {one[0], {{1920, 0, 1280, 1024}, {1920, 0, 1280, 1024}}};
  // An origin at x 2000 is past the first screen, so the second one's right edge at 3200 and top
  // at 1024 count.
  EXPECT_EQ(mini::cornerPlacement("topright", {2000, 100, 400, 225}, two, position),
            (Rect{3200 - 420, 1024 - 245, 400, 225}));
  // The origin at 100, 100 is on the first screen, so the second one must not change the result.
  EXPECT_EQ(mini::cornerPlacement("topright", frame, two, position), cases[0].placed);
}

TEST(MiniWindowLayoutTest, NearestCornerTiesGoTopLeftAndDockedLeavesFortyOnScreen) {
  const Rect V{0, 0, 1000, 800};
  Corner position = Corner::bottomright;
  // Centre (500, 700): as far from top-left as from top-right.
  EXPECT_EQ(mini::nearestCornerFrame({400, 650, 200, 100}, V, false, position),
            (Rect{20, 680, 200, 100}));
  EXPECT_EQ(position, Corner::topleft);
  std::optional<mini::ArrowPlacement> arrow;
  // The centre (-50, 100) is nearest to bottom-left, and x is 0 - (200 - 40) = -160. The height
  // keeps its 20 inset although the window is docked.
  EXPECT_EQ(mini::nearestCornerFrame({-150, 50, 200, 100}, V, true, position, &arrow),
            (Rect{-160, 20, 200, 100}));
  EXPECT_EQ(position, Corner::bottomleft);
  ASSERT_TRUE(arrow.has_value());
  EXPECT_TRUE(arrow->atRight);
  EXPECT_EQ(arrow->image, 62);
  // Centre (1000, 650) goes to top-right: x = 1000 - 40 = 960 and y = 800 - 100 - 20 = 680.
  EXPECT_EQ(mini::nearestCornerFrame({900, 600, 200, 100}, V, true, position, &arrow),
            (Rect{960, 680, 200, 100}));
  EXPECT_EQ(position, Corner::topright);
  EXPECT_FALSE(arrow->atRight);
  EXPECT_EQ(arrow->image, 63);
}

TEST(MiniWindowLayoutTest, ScreenSpaceTurnsToolkitRectanglesUpsideDownOnce) {
  const mini::ScreenSpace space(QRect(0, 0, 1920, 1080));
  // A panel 30 high at the top of the screen: the visible frame ends 30
  // below the top.
  const auto screens = space.screens({QRect(0, 0, 1920, 1080)}, {QRect(0, 30, 1920, 1050)});
  EXPECT_EQ(screens[0].visible, (Rect{0, 0, 1920, 1050}));
  const QRectF window(100, 40, 400, 225);
  // The window's lower edge is 40 + 225 = 265 below the top, so its y in desktop coordinates is
  // 1080 - 265 = 815.
  EXPECT_EQ(space.fromToolkit(window), (Rect{100, 1080 - 265, 400, 225}));
  EXPECT_EQ(space.toToolkit(space.fromToolkit(window)), window);
}

}  // namespace
