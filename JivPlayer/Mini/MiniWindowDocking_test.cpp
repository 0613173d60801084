/*
 * Checks the docking rules as plain functions over literal rectangles, then drives a whole
 * MiniWindowDocking through drags, clicks and waits. In the fixture tests a fake view supplies the
 * frames, screens and pointer and records what it is asked to show, while a virtual clock lets the
 * 2 s wait pass at once. The view finishes an animation inside the call that starts it, so checks
 * right after a release see the window at its target. The time between press and release matters,
 * because it decides what a click on the docked window does.
 */
#include "Mini/MiniWindowDocking.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

using mini::Dock;
using mini::DockPosition;
using mini::ExternalSide;
using mini::Rect;
using mini::Screen;

// The window's centre must pass a side edge. At 400 wide, x -201 puts it at -1 (docks) and -200 at
// 0 (does not); on the right 1721 + 200 = 1921 passes 1920 and 1720 only reaches it. Downwards the
// limit is half the height below 0: -101 docks and -100 does not, although V starts at y 30. The
// half of the screen the window is over then picks the side.
TEST(MiniWindowDockingRules, SingleScreenDecisions) {
  const Rect V{0, 30, 1920, 1050};
  struct Case {
    double dx, dy;
    Dock dock;
  } cases[] = {{-201, 500, Dock::left},   {-200, 500, Dock::undock}, {1721, 500, Dock::right},
               {1720, 500, Dock::undock}, {100, -101, Dock::left},   {1000, -150, Dock::right},
               {100, -100, Dock::undock}, {500, 500, Dock::undock}};
  for (const Case& c : cases) {
    EXPECT_EQ(mini::singleScreenDecision(V, c.dx, c.dy, 400, 200), c.dock) << c.dx << "," << c.dy;
  }
}

// Only an exact shared edge tells the sides apart. A gap of 10 at x 1930 still gives right, and so
// does the frame from -1300 to -20, which lies to the left but stops 20 short of the first screen.
TEST(MiniWindowDockingRules, SideOfTheSecondScreen) {
  const Rect F0{0, 0, 1920, 1080};
  struct Case {
    Rect f1;
    ExternalSide side;
  } cases[] = {
      {{1920, 0, 1280, 1024}, ExternalSide::right}, {{-1280, 0, 1280, 1024}, ExternalSide::left},
      {{0, 1080, 1920, 1080}, ExternalSide::top},   {{0, -1024, 1280, 1024}, ExternalSide::bottom},
      {{1930, 0, 1280, 1024}, ExternalSide::right}, {{-1300, 5, 1280, 1024}, ExternalSide::right}};
  for (const Case& c : cases)
    EXPECT_EQ(mini::externalScreenSide(F0, c.f1), c.side) << c.f1.x << "," << c.f1.y;
}

// Sideways the centre must pass an outer edge of the pair: 3050 + 200 = 3250 is past 3200, while
// at 1720 the centre sits on the shared edge at 1920. Below the screens the half under the window
// picks the side: 2500 + 200 = 2700 is right of the second screen's middle at 2560, and 300 + 200
// = 500 is left of the first's at 960.
TEST(MiniWindowDockingRules, TwoScreenDecisions) {
  const Screen s0{{0, 0, 1920, 1080}, {0, 0, 1920, 1050}};
  const Screen right{{1920, 0, 1280, 1024}, {1920, 0, 1280, 1024}};
  const Screen left{{-1280, 0, 1280, 1024}, {-1280, 0, 1280, 1024}};
  const Screen top{{0, 1080, 1920, 1080}, {0, 1080, 1920, 1050}};
  struct Case {
    const char* name;
    ExternalSide side;
    Screen s1;
    Rect frame;
    Dock dock;
  } cases[] = {
      {"right: outer left edge", ExternalSide::right, right, {-250, 400, 400, 200}, Dock::left},
      {"right: outer right edge", ExternalSide::right, right, {3050, 400, 400, 200}, Dock::right},
      {"right: the edge between never docks",
       ExternalSide::right,
       right,
       {1720, 400, 400, 200},
       Dock::undock},
      {"right: below the second, its right half",
       ExternalSide::right,
       right,
       {2500, -300, 400, 200},
       Dock::right},
      {"right: below the first, its left half",
       ExternalSide::right,
       right,
       {300, -300, 400, 200},
       Dock::left},
      {"left: past the second's left edge",
       ExternalSide::left,
       left,
       {-1500, 400, 400, 200},
       Dock::left},
      {"left: the first's right edge",
       ExternalSide::left,
       left,
       {1800, 400, 400, 200},
       Dock::right},
      {"left: the edge between", ExternalSide::left, left, {-200, 400, 400, 200}, Dock::undock},
      {"left: right half of the first screen stays",
       ExternalSide::left,
       left,
       {1400, 400, 400, 200},
       Dock::undock},
      {"top, upper screen: left edge", ExternalSide::top, top, {-250, 1500, 400, 200}, Dock::left},
      {"top, upper screen: middle", ExternalSide::top, top, {800, 1500, 400, 200}, Dock::undock},
      {"top, lower screen: below, right half",
       ExternalSide::top,
       top,
       {1200, -300, 400, 200},
       Dock::right},
  };
  for (const Case& c : cases)
    EXPECT_EQ(mini::twoScreenDecision(c.side, c.frame, s0, c.s1), c.dock) << c.name;
}

// The one-screen function is given no full frame: an origin at x 70 reads as a panel at the left,
// at y 70 as one at the bottom, and an origin at 0, 0 as one at the right.
TEST(MiniWindowDockingRules, SideThePanelTakes) {
  EXPECT_EQ(mini::dockPositionOneScreen({70, 0, 1850, 1080}), DockPosition::left);
  EXPECT_EQ(mini::dockPositionOneScreen({0, 70, 1920, 1010}), DockPosition::bottom);
  EXPECT_EQ(mini::dockPositionOneScreen({0, 0, 1850, 1050}), DockPosition::right);
  const Screen right{{1920, 0, 1280, 1024}, {1920, 0, 1280, 1024}};
  struct Case {
    const char* name;
    // The side is an input of its own, so the `left` rows can reuse the screen at x 1920. In them
    // the first screen's visible width settles the result: 1850 of 1920 gives right, the full 1920
    // gives left.
    ExternalSide side;
    Screen s0, s1;
    DockPosition dock;
  } cases[] = {
      {"right, panel at the bottom",
       ExternalSide::right,
       {{0, 0, 1920, 1080}, {0, 70, 1920, 980}},
       right,
       DockPosition::bottom},
      {"right, panel at the left",
       ExternalSide::right,
       {{0, 0, 1920, 1080}, {70, 0, 1850, 1050}},
       right,
       DockPosition::left},
      {"right, panel at the right",
       ExternalSide::right,
       {{0, 0, 1920, 1080}, {0, 0, 1850, 1050}},
       right,
       DockPosition::right},
      {"left, narrower visible",
       ExternalSide::left,
       {{0, 0, 1920, 1080}, {0, 0, 1850, 1050}},
       right,
       DockPosition::right},
      {"left, full width",
       ExternalSide::left,
       {{0, 0, 1920, 1080}, {0, 0, 1920, 1050}},
       right,
       DockPosition::left},
      {"top, common rule",
       ExternalSide::top,
       {{0, 0, 1920, 1080}, {0, 0, 1920, 1050}},
       right,
       DockPosition::bottom},
      {"bottom, the second's panel",
       ExternalSide::bottom,
       {{0, 0, 1920, 1080}, {0, 0, 1920, 1050}},
       {{0, -1024, 1280, 1024}, {0, -1000, 1280, 1000}},
       DockPosition::bottom},
  };
  for (const Case& c : cases)
    EXPECT_EQ(mini::currentDockPosition(c.side, c.s0, c.s1), c.dock) << c.name;
}

class FakeMiniView : public mini::MiniWindowDocking::View {
 public:
  Rect frame{1500, 800, 400, 200};
  // Separate from `frame`, so that a test can move the pointer's frame while the window stays put.
  Rect following{1500, 800, 400, 200};
  bool pointerInside = true;
  // A panel 70 high at the bottom, which puts the lower corners at y 70 + 20 = 90.
  std::vector<Screen> screenList{{{0, 0, 1920, 1080}, {0, 70, 1920, 1010}}};
  int blur = 0;
  bool controls = false;
  bool arrow = false;
  bool arrowAtRight = false;
  int arrowImage = 0;
  std::vector<Rect> animations;
  QStringList reports;

  Rect windowFrame() const override { return frame; }
  Rect pointerFollowingFrame() const override { return following; }
  bool pointerInsideWindow() const override { return pointerInside; }
  std::vector<Screen> screens() const override { return screenList; }
  void applyBlur(int value) override { blur = value; }
  void setControlsVisible(bool visible) override { controls = visible; }
  void setArrowVisible(bool visible) override { arrow = visible; }
  void placeArrow(bool atRight) override { arrowAtRight = atRight; }
  void setArrowImage(int image) override { arrowImage = image; }
  void setResizable(bool) override {}
  // Both frames jump to the target before `done` runs, so the callback and the next press start
  // from the final place.
  void animateTo(const Rect& f, std::function<void()> done) override {
    animations.push_back(f);
    frame = f;
    following = f;
    if (done) done();
  }
  void report(const QString& line) override { reports << line; }
};

class MiniWindowDockingTest : public ::testing::Test {
 protected:
  jv::rx::VirtualTimeScheduler clock;
  FakeMiniView view;
  // Holds references to the clock and the view, so it must be declared after them: built last,
  // destroyed first.
  mini::MiniWindowDocking dock{view, clock};

  // Drags the window to `origin` and releases it after `heldMs`.
  void dragTo(double x, double y, qint64 heldMs = 300) {
    dock.mouseDown();
    view.following = {x, y, view.frame.w, view.frame.h};
    // The window keeps up with the pointer here, so both frames agree at the release.
    view.frame = view.following;
    dock.mouseDragged();
    clock.advanceBy(heldMs);
    dock.mouseUp();
  }
};

// `view.frame` stays at 1500, 800 during this drag, so the target at the left comes from the
// following frame. Its centre (-1, 400) is nearest to the bottom-left corner: x = 0 - (400 - 40) =
// -360 and y = 70 + 20 = 90.
TEST_F(MiniWindowDockingTest, PanelAtTheBottomDragPastTheLeftEdgeDocksWithFortyOnScreen) {
  dock.mouseDown();
  view.following = {-201, 300, 400, 200};
  dock.mouseDragged();
  // The docked look at once, while dragging.
  EXPECT_TRUE(dock.bisBlurState);
  EXPECT_EQ(view.blur, 3);
  EXPECT_FALSE(view.controls);
  EXPECT_TRUE(view.arrow);
  // 61 is shown while dragging; the snap on release replaces it with 62.
  EXPECT_EQ(view.arrowImage, 61);
  EXPECT_TRUE(view.reports.contains("dockPos = bottom"));
  clock.advanceBy(300);
  dock.mouseUp();
  ASSERT_EQ(view.animations.size(), 1u);
  EXPECT_EQ(view.animations.back(), (Rect{-360, 90, 400, 200}));
  EXPECT_EQ(view.arrowImage, 62);
  EXPECT_TRUE(view.arrowAtRight);
}

TEST_F(MiniWindowDockingTest, PanelAtTheLeftNeverDocksThere) {
  view.screenList = {{{0, 0, 1920, 1080}, {70, 0, 1850, 1080}}};
  dragTo(-201, 300);
  EXPECT_FALSE(dock.bisBlurState);
  // The visible area starts at x 70, so the plain corner is 70 + 20 = 90 across and 0 + 20 = 20
  // up.
  EXPECT_EQ(view.animations.back(), (Rect{90, 20, 400, 200}));
}

TEST_F(MiniWindowDockingTest, ShortClickGoesBackToTheCornerLongPressStartsThePopTimer) {
  dragTo(-201, 300);
  ASSERT_TRUE(dock.bisBlurState);
  // A 0.3 s click without moving.
  dock.mouseDown();
  // 300 ms still counts as a short click, the 600 ms below as a long press.
  clock.advanceBy(300);
  dock.mouseUp();
  EXPECT_FALSE(dock.bisBlurState);
  EXPECT_FALSE(view.arrow);
  EXPECT_EQ(view.blur, 0);
  EXPECT_EQ(view.animations.back(), (Rect{20, 90, 400, 200}));
  EXPECT_FALSE(view.controls);  // until the pointer next moves
  dock.pointerMoved();
  EXPECT_TRUE(view.controls);

  // The click has undocked the window, so it must dock again before a long press can start the
  // timer.
  dragTo(-201, 300);
  ASSERT_TRUE(dock.bisBlurState);
  dock.mouseDown();
  clock.advanceBy(600);
  dock.mouseUp();
  EXPECT_TRUE(dock.bisBlurState);
  EXPECT_TRUE(dock.popTimerPending());
  clock.advanceBy(1999);
  EXPECT_FALSE(dock.bisPopState);
  clock.advanceBy(1);
  // Slid flush with the edge, no overlay, controls shown.
  EXPECT_TRUE(dock.bisPopState);
  // Flush means x 0, not the 20 an undocked window keeps from the edge.
  EXPECT_EQ(view.frame.x, 0);
  EXPECT_EQ(view.blur, 0);
  EXPECT_TRUE(view.controls);
  EXPECT_FALSE(view.arrow);
  // The pointer leaves: docked again, and it slides back.
  view.pointerInside = false;
  dock.pointerExited();
  EXPECT_TRUE(dock.bisBlurState);
  EXPECT_FALSE(dock.bisPopState);
  EXPECT_EQ(view.blur, 3);
  EXPECT_FALSE(view.controls);
  EXPECT_TRUE(view.arrow);
  EXPECT_EQ(view.frame.x, -360);
  // The timer the slide-back started finds the pointer elsewhere.
  const std::size_t moves = view.animations.size();
  clock.advanceBy(2000);
  EXPECT_EQ(view.animations.size(), moves);
  EXPECT_FALSE(dock.bisPopState);
}

// Each move starts the 2 s afresh: the second comes at 1500 ms, so 3000 is too early and the slide
// comes at 3500. Without the restart the window would already have popped by the check at 3000.
TEST_F(MiniWindowDockingTest, RestingPointerRestartsTheTimerAndTheArrowBringsItBack) {
  dragTo(-201, 300);
  dock.pointerMoved();
  clock.advanceBy(1500);
  dock.pointerMoved();
  clock.advanceBy(1500);
  EXPECT_FALSE(dock.bisPopState);
  clock.advanceBy(500);
  EXPECT_TRUE(dock.bisPopState);

  dragTo(-201, 300);
  dock.clickArrowAction();
  EXPECT_FALSE(dock.bisBlurState);
  // Unlike after a short click, the controls are back without waiting for the pointer to move.
  EXPECT_TRUE(view.controls);
  EXPECT_FALSE(view.arrow);
  EXPECT_EQ(view.animations.back().x, 20);
}

}  // namespace
