/*
 * Checks the control bars' geometry functions with literal numbers, so no widget or window is
 * needed. `sizes` supplies one set of group sizes for the placement tests. The state test for the
 * bottom bar feeds the frames from `bottomPlacement` into `controlViewState`, and the width test
 * passes the kept bar on to `floatingBarOrigin`. Expected values are in the bottom-left
 * coordinates of the layout, except in the last test, which checks the conversion to Qt's frames.
 */
#include "View/ControlBarLayout.h"

#include <gtest/gtest.h>

namespace controlbar {
namespace {

// Side by side with their gaps these groups need 11 + 130 + 8 + 120 + 8 + 125 + 10 + 90 + 11 = 513
// points, just under the 520 floor. Changing one width shifts the expected numbers of both
// placement tests.
GroupSizes sizes() {
  GroupSizes s;
  s.playW = 120, s.playH = 36;
  s.pipW = 90, s.pipH = 32;
  s.videoW = 125, s.videoH = 20;
  s.voiceW = 130, s.voiceH = 24;
  s.voiceButtonH = 20, s.voiceSliderH = 16;
  return s;
}

TEST(ControlBarLayout, FloatingBarFollowsTheWindowWidth) {
  struct Case {
    double windowW;
    Rect bar;
    double wantX, wantW;
  } cases[] = {
      {500, {100, 43, 520, 100}, 10, 480},  // narrower than 520: 20 points less than the window
      {530, {5, 43, 500, 100}, 15, 500},    // between 520 and 540 the width stays
      {530, {5, 43, 510, 100}, 10, 510},
      {980, {100, 43, 480, 100}, 230, 520},  // wide windows: 520, centred
  };
  for (const Case& c : cases) {
    // The width has to be settled first, because the origin is centred for the width it is given:
    // 980 wide gives 520, then (980 - 520) / 2 = 230.
    const Rect kept = keepFloatingBarInside(c.bar, c.windowW, 572);
    EXPECT_EQ(kept.w, c.wantW) << c.windowW;
    const Point origin = floatingBarOrigin(kept, c.windowW, 572, false, {});
    EXPECT_EQ(origin.x, c.wantX) << c.windowW;
    EXPECT_EQ(origin.y, 43);
  }
}

TEST(ControlBarLayout, FloatingBarKeepsBelowTheTopAndInsideTheSides) {
  const Rect kept = keepFloatingBarInside({600, 500, 300, 100}, 800, 572);
  EXPECT_EQ(kept.y, 572 - 32 - 100);
  EXPECT_EQ(kept.x, 800 - 520 - 10);  // the width became 520 first
  EXPECT_EQ(kept.w, 520);
}

TEST(ControlBarLayout, DraggedBarKeepsItsHeightWithinLimits) {
  // The height comes from the bar's own y, not from the remembered fraction: 0.5 of 572 would be
  // 286, yet 300 is expected. A non-zero memory only marks the bar as dragged.
  const Rect bar{0, 300, 480, 100};
  EXPECT_EQ(floatingBarOrigin(bar, 800, 572, false, {0.5, 0.5}).y, 300);
  EXPECT_EQ(floatingBarOrigin({0, 20, 480, 100}, 800, 572, true, {0.5, 0.1}).y, 131);
  EXPECT_EQ(floatingBarOrigin({0, 500, 480, 100}, 800, 572, false, {0.5, 0.9}).y, 440);
  // Never dragged: the lowest place, 131 above a shown playlist strip.
  EXPECT_EQ(floatingBarOrigin(bar, 800, 572, true, {}).y, 131);
}

TEST(ControlBarLayout, GroupsHideByWidth) {
  struct Case {
    std::optional<double> windowW, barW;
    bool video, pipAndVoice, title;
  } cases[] = {
      {500, 480, true, true, false},
      {500, 429, false, true, false},
      {440, 430, true, true, false},
      {340, 320, false, false, false},
      {345, 325, false, true, false},
      {550, 520, true, true, true},
      {std::nullopt, std::nullopt, false, false, false},
  };
  for (const Case& c : cases) {
    StateInput in;
    in.windowW = c.windowW;
    in.floatingBarW = c.barW;
    in.play = {0, 30, 120, 36};
    const StateOutput out = controlViewState(in);
    // An empty optional is not equal to false, so a hidden group must be reported as false and not
    // merely left out.
    EXPECT_EQ(out.videoVisible, c.video);
    EXPECT_EQ(out.pipVisible, c.pipAndVoice);
    EXPECT_EQ(out.voiceVisible, c.pipAndVoice);
    EXPECT_EQ(out.titleToolbarVisible.has_value(), c.title);
    ASSERT_TRUE(out.play);
    // Half points are cut off: a bar of 429 gives 309 / 2 = 154.5, so 154. Without a bar the width
    // counts as 0 and x becomes -60.
    EXPECT_EQ(out.play->x, std::trunc((c.barW.value_or(0) - 120) / 2));
    EXPECT_EQ(out.play->y, 30);
  }
}

TEST(ControlBarLayout, DragStopsAtTheStripTheSidesAndTheTop) {
  struct Case {
    Point candidate;
    bool playlist, fullScreen;
    Point want;
  } cases[] = {
      {{300, 0}, true, false, {300, 131}},
      {{300, 0}, false, false, {300, 43}},
      {{300, 0}, true, true, {300, 43}},
      {{-50, 200}, false, false, {10, 200}},
      {{900, 200}, false, false, {800 - 480 - 10, 200}},
      {{300, 900}, false, false, {300, 572 - 100 - 32}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dragOrigin(c.candidate, 480, 100, 800, 572, c.playlist, c.fullScreen), c.want);
  }
  // A window too low for both limits: the strip's limit wins.
  EXPECT_EQ(dragOrigin({300, 0}, 480, 100, 800, 200, true, false).y, 131);
  // The centre is (160 + 240) / 800 and the bottom 286 / 572, both one half.
  const FloatingMemory m = savedPosition({160, 286, 480, 100}, 800, 572);
  EXPECT_DOUBLE_EQ(m.cph, 0.5);
  EXPECT_DOUBLE_EQ(m.cpv, 0.5);
}

TEST(ControlBarLayout, FloatingPlacement) {
  const GroupFrames g = floatingPlacement(sizes(), 520);
  EXPECT_EQ(g.voice, (Rect{11, 40, 130, 24}));
  EXPECT_EQ(g.voiceButton, (Point{0, 2}));
  EXPECT_EQ(g.voiceSlider, (Point{36, 4}));
  // Centred, the play group (200-320) would reach the clarity and speed
  // group (from 284): it is centred in the room left of that group instead.
  EXPECT_EQ(g.play, (Rect{std::trunc((141 + 8 + 284 - 8 - 120) / 2.0), 30, 120, 36}));
  EXPECT_LE(g.play.right() + 8, g.video.x);
  EXPECT_GE(g.play.x, g.voice.right() + 8);
  EXPECT_EQ(g.pip, (Rect{419, 32, 90, 32}));
  EXPECT_EQ(g.video, (Rect{284, 40, 125, 20}));
  // Wide enough for every group, the bar keeps the play group centred.
  const double wide = floatingBarStandardWidth(sizes());
  EXPECT_EQ(wide, 520);  // they need 513
  GroupSizes crowded = sizes();
  crowded.pipW = 168;
  EXPECT_EQ(floatingBarStandardWidth(crowded), 11 + 130 + 8 + 120 + 8 + 125 + 10 + 168 + 11);
  // At 700 the clarity and speed group starts at 464, clear of the centred play group's end at
  // 410, so nothing is shifted.
  const GroupFrames roomy = floatingPlacement(sizes(), 700);
  EXPECT_EQ(roomy.play.x, (700 - 120) / 2);
  GroupSizes small = sizes();
  small.pipW = 40;
  small.videoW = 60;
  EXPECT_EQ(floatingBarStandardWidth(small), 520);
  EXPECT_EQ(g.progress, (Rect{10, 9, 500, 24}));
  EXPECT_EQ(narrowBarVideoX(480, 90, 125), 480 - 90 - 21 - 125);
  EXPECT_FALSE(narrowBarVideoX(520, 90, 125));
  EXPECT_EQ(initialFloatingOrigin(981, 520), (Point{230, 43}));
}

TEST(ControlBarLayout, BottomPlacementAndTheVolumeGroupWithoutClarity) {
  const GroupFrames g = bottomPlacement(sizes(), 980, 50);
  EXPECT_EQ(g.play, (Rect{10, 7, 120, 36}));
  EXPECT_EQ(g.pip, (Rect{880, 7, 90, 32}));
  EXPECT_EQ(g.video, (Rect{743, 9, 125, 20}));
  EXPECT_EQ(g.voice, (Rect{595, 8, 130, 24}));
  EXPECT_EQ(g.progress.right(), g.voice.x - 10);
  EXPECT_EQ(g.progress.x, 158);

  StateInput in;
  in.style = ControlStyle::bottom;
  in.play = g.play;
  in.video = g.video;
  in.voice = g.voice;
  in.progress = g.progress;
  // The group frames stay those of the 980-point bar while only the window width varies, so the
  // volume group's place must follow from the `video` frame: 743 + 62.5 - 18 = 787.5 at its right
  // end.
  for (double w : {600.0, 700.0, 980.0}) {
    in.windowW = w;
    in.clarityHidden = true;
    StateOutput out = controlViewState(in);
    ASSERT_TRUE(out.voice);
    // Ends 18 points before the middle of the clarity-and-speed group.
    EXPECT_EQ(out.voice->right(), g.video.x + g.video.w / 2 - 18);
    EXPECT_EQ(out.voice->y, g.voice.y);
    EXPECT_EQ(out.progress->right(), out.voice->x - 15);
    EXPECT_EQ(out.progress->x, g.play.right() + 10);
    EXPECT_EQ(out.titleToolbarVisible.has_value(), w >= 700);
    in.clarityHidden = false;
    out = controlViewState(in);
    EXPECT_EQ(out.voice->x, g.voice.x);
  }
  // One point below 600 the volume group goes and the progress group runs on to 10 points before
  // the window's edge.
  in.windowW = 599;
  const StateOutput narrow = controlViewState(in);
  EXPECT_EQ(narrow.voiceVisible, false);
  EXPECT_EQ(narrow.progress->right(), 599 - 10);
}

TEST(ControlBarLayout, QtFramesCountFromTheTop) {
  // The top edge is 572 - 43 - 100 = 429.
  const Rect r{10, 43, 480, 100};
  EXPECT_EQ(toQt(r, 572), QRectF(10, 429, 480, 100));
  EXPECT_EQ(fromQt(toQt(r, 572), 572), r);
}

}  // namespace
}  // namespace controlbar
