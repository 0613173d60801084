/*
 * Tests two layers of window behaviour: the pure size rule windowWillResize, checked from a table,
 * and the delegate's reactions to full-screen, minimise and resize events. The delegate runs
 * against the recorders and the manual clock of InputFixture, so a test reads back the calls made
 * on the window or view and moves time by hand. Nothing here waits for real time or opens a real
 * window, so each end of a full-screen change has to be reported by the test itself.
 */
#include "Controller/WindowDelegate.h"

#include <gtest/gtest.h>

#include "Controller/InputTestSupport.h"
#include "JVPlayInfo/PlayInfo.h"

namespace {

using jv::testing::InputFixture;
using windowrule::Size;

// Each row gives the proposed size, the ratio r (width over height), the minimum and the size that
// must come out. The minimum binds the longer side: at 9:16 with 600 the height becomes 600 and
// the width 600 * 9 / 16 = 337.5. The 235 height floor wins over the minimum width: at ratio 4,
// 600 wide would be 150 high, so the result is 235 high and 235 * 4 = 940 wide.
TEST(WindowRule, ResizeTable) {
  const double wide = 16.0 / 9.0;
  const double start = 980.0 / 572.0;
  const double tall = 9.0 / 16.0;
  const Size screen{1920, 1050};
  const struct {
    const char* name;
    Size proposed;
    double r, minWidth;
    bool gif;
    Size expected;
  } rows[] = {
      {"16:9, height 200 becomes 600 wide", {200 * wide, 200}, wide, 600, false, {600, 337.5}},
      {"16:9 at the minimum keeps its size", {600, 337.5}, wide, 600, false, {600, 337.5}},
      {"nothing open: 980 wide", {500, 500 / start}, start, 980, false, {980, 980 / start}},
      {"portrait keeps the minimum height", {200, 200 / tall}, tall, 600, false, {337.5, 600}},
      {"portrait at the minimum keeps its size", {400, 700}, tall, 600, false, {400, 700}},
      {"wide enough but under 235 high", {700, 200}, wide, 600, false, {417, 235}},
      {"capture mode keeps a low size", {1000, 200}, wide, 980, true, {1000, 200}},
      {"a very wide ratio under the minimum takes the 235 floor",
       {300, 50},
       4.0,
       600,
       false,
       {940, 235}},
      {"growth to the minimum stays within the screen", {500, 100}, 1.0, 1200, false, {1200, 1050}},
      {"large sizes are kept", {1280, 720}, wide, 600, false, {1280, 720}},
  };
  for (const auto& row : rows) {
    const Size got =
        windowrule::windowWillResize(row.proposed, row.r, row.minWidth, row.gif, screen);
    // The comparison allows only rounding noise, so fractions matter: 235 * 16 / 9 is about 417.8
    // and the rule must give 417, while 337.5 must keep its half.
    EXPECT_DOUBLE_EQ(got.w, row.expected.w) << row.name;
    EXPECT_DOUBLE_EQ(got.h, row.expected.h) << row.name;
  }
}

// InputFixture supplies delegate, window, view, engine, clock and c by inheritance, so the tests
// can name them directly.
class WindowDelegateTest : public ::testing::Test, public InputFixture {};

TEST_F(WindowDelegateTest, SecondWillDuringAChangeIsIgnored) {
  playing();
  delegate.toggleFullScreen();
  EXPECT_TRUE(delegate.bisFullScreenMutex);
  delegate.toggleFullScreen();  // the change has not finished
  EXPECT_EQ(window.calls, QStringList{"enterFullScreen"});
  EXPECT_FALSE(delegate.windowWillExitFullScreen());
  // Reports the end of the change; until this call the flag stays set and further toggles are
  // dropped.
  delegate.fullScreenStateChanged(true);
  EXPECT_TRUE(delegate.isInFullScreenMode);
  EXPECT_FALSE(delegate.bisFullScreenMutex);
  delegate.toggleFullScreen();
  EXPECT_EQ(window.calls.last(), "exitFullScreen");
  EXPECT_TRUE(delegate.bisFullScreenMutex);
  delegate.fullScreenStateChanged(false);
  EXPECT_FALSE(delegate.isInFullScreenMode);
  EXPECT_FALSE(delegate.bisFullScreenMutex);
  EXPECT_TRUE(window.calls.contains("titleBarColor 1"));
}

TEST_F(WindowDelegateTest, EnteringFullScreenClosesTheMiniWindowFirst) {
  playing();
  c.isInMiniMode = true;
  delegate.toggleFullScreen();
  EXPECT_EQ(view.calls, QStringList{"closeMiniWindow"});
}

// Each pass builds its own fixture, so neither the clock nor the bar's state carries over. The bar
// must still show at 999 ms; at 1000 ms it goes if the pointer is outside and stays if it is
// inside.
TEST(WindowDelegate, LeavingFullScreenWithThePointerOutsideHidesTheBarOneSecondLater) {
  for (const bool inside : {false, true}) {
    InputFixture f;
    f.playing();
    f.view.pointerInside = inside;
    f.view.controlBar = true;
    f.delegate.fullScreenStateChanged(true);
    f.delegate.toggleFullScreen();
    f.delegate.fullScreenStateChanged(false);
    f.clock.advanceBy(999);
    EXPECT_TRUE(f.view.controlBar) << inside;
    f.clock.advanceBy(1);
    EXPECT_EQ(f.view.controlBar, inside) << inside;
  }
}

TEST_F(WindowDelegateTest, MinimisePausesAndRestoreResumesOnlyWhatItPaused) {
  playing();
  delegate.windowWillMiniaturize();
  EXPECT_EQ(engine.engineState, 3);
  EXPECT_TRUE(c.isPlayStateBeforeClose);
  delegate.windowDidDeminiaturize();
  EXPECT_EQ(engine.engineState, 4);
  EXPECT_FALSE(c.isPlayStateBeforeClose);

  // Second half: the engine is already in state 3 before minimising, so restoring must not start
  // it.
  engine.engineState = 3;
  // Drops the calls of the first half, so that the count below covers only this round.
  engine.calls.clear();
  delegate.windowWillMiniaturize();
  delegate.windowDidDeminiaturize();
  EXPECT_EQ(engine.engineState, 3);
  EXPECT_EQ(engine.count("play"), 0);
}

// The second size at 150 ms restarts the wait. At 300 ms the first size is over 200 ms old but the
// last only 150, so the resize still counts as live; it ends at 350.
TEST_F(WindowDelegateTest, LiveResizeEndsTwoTenthsAfterTheLastSize) {
  delegate.windowDidResize();
  EXPECT_TRUE(c.bisStartLiveResize);
  clock.advanceBy(150);
  delegate.windowDidResize();
  clock.advanceBy(150);
  EXPECT_TRUE(c.bisStartLiveResize);
  clock.advanceBy(50);
  EXPECT_FALSE(c.bisStartLiveResize);
}

}  // namespace
