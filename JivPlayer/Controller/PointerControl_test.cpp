#include "Controller/PointerControl.h"

#include <gtest/gtest.h>

#include "Controller/InputTestSupport.h"

namespace {

using jv::testing::InputFixture;
using Scroll = PointerControl::Scroll;

Scroll sideways(double dx, int phase) { return Scroll{dx, 0, false, phase, PointerControl::none}; }
Scroll upDown(double dy, int phase, bool inverted = false) {
  return Scroll{0, dy, inverted, phase, PointerControl::none};
}

class PointerControlTest : public ::testing::Test {
 protected:
  InputFixture& fresh() {
    fx.reset();
    fx = std::make_unique<InputFixture>();
    return *fx;
  }
  std::unique_ptr<InputFixture> fx = std::make_unique<InputFixture>();
};

TEST_F(PointerControlTest, SidewaysScrollWhilePlayingSeeksTwoMsPerPointFromTheGestureStart) {
  InputFixture& f = *fx;
  f.playing(60000, 600000);
  const Scroll gesture[] = {
      sideways(10, PointerControl::began), sideways(15, PointerControl::changed),
      sideways(-5, PointerControl::changed), sideways(0, PointerControl::ended)};
  for (const Scroll& e : gesture) {
    f.pointer.scrollWheel(e);
    f.clock.advanceBy(16);
  }
  // The engine stays at 60 s in the fake: each seek shows the whole offset.
  EXPECT_EQ(f.engine.seeks(), (QList<qint64>{60020, 60050, 60040}));
  EXPECT_EQ(f.engine.count("pause"), 0);
  EXPECT_EQ(f.pointer.allSeekduration, 0);
  EXPECT_EQ(f.pointer.scrollDirection, 0);
  EXPECT_FALSE(f.c.bisSliderBarDrag);
  // Backwards from a new gesture.
  f.pointer.scrollWheel(sideways(-100, PointerControl::began));
  f.clock.advanceBy(16);
  EXPECT_EQ(f.engine.seeks().last(), 59800);
}

TEST_F(PointerControlTest, SidewaysScrollWhilePausedStepsPerEvent) {
  InputFixture& f = *fx;
  f.playing();
  f.engine.engineState = 3;
  f.pointer.scrollWheel(sideways(4, PointerControl::began));
  f.pointer.scrollWheel(sideways(3, PointerControl::changed));
  f.pointer.scrollWheel(sideways(-2, PointerControl::changed));
  f.clock.advanceBy(100);
  EXPECT_EQ(f.engine.calls, (QStringList{"setConfig 42 1", "setConfig 42 1", "setConfig 42 -1"}));
  EXPECT_TRUE(f.engine.seeks().isEmpty());
}

TEST_F(PointerControlTest, VerticalScrollChangesTheVolumeAndAWheelWithoutPhasesNothing) {
  const struct {
    const char* name;
    std::vector<Scroll> events;
    int volume;
  } rows[] = {
      // The began event takes the whole step; a changed event applies both
      // the half step and the whole step.
      {"up",
       {upDown(2, PointerControl::began), upDown(2, PointerControl::changed)},
       50 - 2 + 1 - 2},
      {"inverted",
       {upDown(2, PointerControl::began, true), upDown(2, PointerControl::changed, true)},
       50 - 2 - 1 - 2},
      {"clamped to 5 per step",
       {upDown(-40, PointerControl::began), upDown(-40, PointerControl::changed)},
       50 + 5 - 5 + 5},
      {"mouse wheel",
       {upDown(15, PointerControl::none), upDown(-15, PointerControl::none),
        sideways(15, PointerControl::none)},
       50},
  };
  for (const auto& row : rows) {
    InputFixture& f = fresh();
    f.playing();
    f.engine.calls.clear();
    for (const Scroll& e : row.events) f.pointer.scrollWheel(e);
    f.clock.advanceBy(100);
    EXPECT_EQ(f.view.voice, row.volume) << row.name;
    EXPECT_TRUE(f.engine.seeks().isEmpty()) << row.name;
  }
  InputFixture& f = fresh();
  f.playing();
  f.engine.calls.clear();
  f.pointer.scrollWheel(upDown(15, PointerControl::none));
  f.pointer.scrollWheel(sideways(15, PointerControl::none));
  f.clock.advanceBy(100);
  EXPECT_TRUE(f.engine.calls.isEmpty());
}

TEST_F(PointerControlTest, PinchKeepsMinimumRatioAndVisibleArea) {
  const double r = 16.0 / 9.0;
  const pointer::Rect visible{0, 0, 1920, 1050};
  const pointer::Rect frame{100, 100, 800, 450};
  for (const double m : {-0.9, -0.5, -0.2, -0.05, -0.005, 0.005, 0.05, 0.2, 0.5, 1.0, 3.0}) {
    const auto got = pointer::pinchFrame(frame, visible, m, 0, r, 600);
    ASSERT_TRUE(got) << m;
    EXPECT_GE(got->w, 600) << m;
    EXPECT_GE(got->h, 235) << m;
    EXPECT_LE(got->w, visible.w) << m;
    EXPECT_LE(got->h, visible.h) << m;
    EXPECT_NEAR(got->w / got->h, r, 0.01) << m;
    // The centre stays.
    EXPECT_NEAR(got->x + got->w / 2, frame.x + frame.w / 2, 1) << m;
    EXPECT_NEAR(got->y + got->h / 2, frame.y + frame.h / 2, 1) << m;
  }
  EXPECT_FALSE(pointer::pinchFrame(frame, visible, 0, 0, r, 600));
  EXPECT_FALSE(pointer::pinchFrame(frame, visible, 0.1, 0.1, r, 600));
  EXPECT_FALSE(pointer::pinchFrame(frame, visible, 0.1, 0, 0, 600));
  EXPECT_FALSE(pointer::pinchFrame(frame, pointer::Rect{}, 0.1, 0, r, 600));
  EXPECT_DOUBLE_EQ(pointer::minWindowWidth(false, 4), 600);
  EXPECT_DOUBLE_EQ(pointer::minWindowWidth(false, 0), 980);
  EXPECT_DOUBLE_EQ(pointer::minWindowWidth(false, 6), 980);
  EXPECT_DOUBLE_EQ(pointer::minWindowWidth(true, 4), 980);
}

TEST_F(PointerControlTest, PinchGestureResizesOnlyBetweenBeginAndEndAndLeavesFullScreen) {
  InputFixture& f = *fx;
  f.playing();
  f.pointer.magnify(PointerControl::changed, 0.2);  // no gesture began: no ratio
  EXPECT_TRUE(f.window.calls.isEmpty());
  f.pointer.magnify(PointerControl::began, 0);
  f.pointer.magnify(PointerControl::changed, -0.5);
  f.pointer.magnify(PointerControl::changed, -0.5);  // the same magnification again: nothing
  EXPECT_EQ(f.window.calls, QStringList{"setFrame"});
  EXPECT_EQ(f.window.shownFrame.w, 600);
  f.pointer.magnify(PointerControl::ended, 0);
  EXPECT_EQ(f.pointer.windowRatio, 0);
  f.window.calls.clear();
  f.window.fullScreen = true;
  f.pointer.magnify(PointerControl::began, 0);
  f.pointer.magnify(PointerControl::changed, 0.3);
  EXPECT_EQ(f.window.calls, (QStringList{"toggleFullScreen", "toggleFullScreen"}));
  // Nothing open: no pinch at all.
  f.window.calls.clear();
  f.engine.engineState = 0;
  f.pointer.magnify(PointerControl::began, 0);
  EXPECT_TRUE(f.window.calls.isEmpty());
}

TEST_F(PointerControlTest, PointerLeavingHidesTheBarsExceptAtTheTopEdgeInFullScreen) {
  const struct {
    const char* name;
    bool fullScreen;
    qint64 state;
    double pointerY;
    bool dialog;
    bool barShown;
    bool stripLeft;  // the playlist strip dropped its controls
  } rows[] = {
      {"window, playing", false, 4, 300, false, false, true},
      {"window, paused", false, 3, 300, false, false, true},
      {"window, nothing open", false, 0, 300, false, true, true},
      {"full screen, playing", true, 4, 300, false, false, true},
      {"full screen, at the top edge", true, 4, 10, false, true, false},
      {"full screen, paused", true, 3, 300, false, true, true},
      {"full screen, dialog open", true, 4, 300, true, true, true},
  };
  for (const auto& row : rows) {
    InputFixture& f = fresh();
    f.playing();
    f.engine.engineState = row.state;
    f.window.fullScreen = row.fullScreen;
    f.c.isSheetDialogOpen = row.dialog;
    f.view.controlBar = true;
    f.pointer.mouseExited(row.pointerY);
    EXPECT_EQ(f.view.controlBar, row.barShown) << row.name;
    EXPECT_EQ(f.steps.contains("playlistExited"), row.stripLeft) << row.name;
  }
  InputFixture& f = fresh();
  f.playing();
  f.view.controlBar = false;
  f.pointer.mouseMoved(true);
  EXPECT_TRUE(f.view.controlBar);
}

// A drag on the background moves the window, but not on the floating bar
// nor in full screen.
TEST_F(PointerControlTest, ADragOnTheBackgroundMovesTheWindow) {
  const pointer::Rect bar{100, 300, 400, 60};
  const struct {
    const char* what;
    double x, y;
    std::optional<pointer::Rect> bar;
    bool fullScreen;
    int drags;
  } rows[] = {
      {"on the video", 50, 50, bar, false, 1},
      {"on the floating bar", 150, 320, bar, false, 0},
      {"where a hidden bar would be", 150, 320, std::nullopt, false, 1},
      {"just past the bar's right edge", 500, 320, bar, false, 1},
      {"in full screen", 50, 50, bar, true, 0},
  };
  for (const auto& row : rows) {
    InputFixture& f = fresh();
    f.window.fullScreen = row.fullScreen;
    f.pointer.mouseDragged(row.x, row.y, row.bar);
    EXPECT_EQ(f.window.windowDrags, row.drags) << row.what;
  }
}

TEST_F(PointerControlTest, TheTopBarToolbarShowsWithThePointerUnlessCasting) {
  for (const bool casting : {false, true}) {
    InputFixture& f = fresh();
    f.playing();
    f.c.isCastting = casting;
    f.window.titleToolbar = casting;
    f.view.controlBar = false;
    f.pointer.mouseEntered();
    EXPECT_EQ(f.window.titleToolbar, !casting) << casting;
    EXPECT_TRUE(f.view.controlBar) << casting;
    f.window.titleToolbar = casting;
    f.pointer.mouseExited(300);
    EXPECT_EQ(f.window.titleToolbar, !casting) << casting;
  }
}

}  // namespace
