// The value controls of the settings panels: their geometry as tables, then
// the widgets driven by QTest.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "View/AdjustmentBrickControl.h"
#include "View/EqualizerControl.h"
#include "View/SliderController.h"
#include "View/ValueControlGeometry.h"

namespace vc = valuecontrol;

namespace {

// Compares with a small tolerance because thirds and similar fractions are not exact in a double;
// `what` names the table row in a failure message.
void expectRect(const QRectF& got, const QRectF& want, const std::string& what) {
  EXPECT_NEAR(got.x(), want.x(), 1e-6) << what;
  EXPECT_NEAR(got.y(), want.y(), 1e-6) << what;
  EXPECT_NEAR(got.width(), want.width(), 1e-6) << what;
  EXPECT_NEAR(got.height(), want.height(), 1e-6) << what;
}

TEST(ValueControlGeometryTest, BrickBarAndVernier) {
  const struct {
    const char* name;
    double value;
    QRectF bar;
    bool positive;
    double vernierX;
  } cases[] = {
      {"at the reference: no bar, vernier at a third", 1.0, {100, 0, 0, 24}, false, 98.5},
      {"at the top: from a third to the end", 2.0, {100, 0, 200, 24}, true, 298.5},
      {"at the bottom: from the start to a third", 0.5, {0, 0, 100, 24}, false, 0},
      {"below the range draws the bottom", 0.25, {0, 0, 100, 24}, false, 0},
      {"within 3 points of the start: vernier at 0", 0.51, {2, 0, 98, 24}, false, 0},
      {"not a number counts as the bottom", std::nan(""), {0, 0, 100, 24}, false, 0},
  };
  for (const auto& c : cases) {
    const auto look = vc::brickLook({c.value, 1.0, 0.5, 2.0}, 300, 24);
    expectRect(look.bar, c.bar, c.name);
    EXPECT_EQ(look.positive, c.positive) << c.name;
    expectRect(look.vernier, {c.vernierX, 0, 3, 24}, c.name);
  }
  // The title formats the number as given: 0.25 is printed although the bar would draw it as 0.5.
  EXPECT_EQ(vc::brickTitle(0.25, "s", true), QStringLiteral("0.25s"));
  EXPECT_EQ(vc::brickTitle(1.5, "", true), QStringLiteral("1.50"));
  EXPECT_EQ(vc::brickTitle(1.5, "s", false), QString());
}

// Twenty divisions of 200 points have 19 inner boundaries, 10 apart. Ticks 5, 10 and 15 are 6
// high, the others 3, and y is 0 for each because they hang from the top.
TEST(ValueControlGeometryTest, BrickTicksHangFromTheTopEdge) {
  const auto ticks = vc::brickTicks(200, 24);
  ASSERT_EQ(ticks.size(), 19u);
  for (std::size_t i = 0; i < ticks.size(); ++i) {
    const double height = (i + 1) % 5 == 0 ? 6 : 3;
    expectRect(ticks[i], {10.0 * (i + 1), 0, 1, height}, "tick " + std::to_string(i + 1));
  }
  // A single division has no inner boundary, hence no ticks.
  EXPECT_TRUE(vc::brickTicks(200, 24, 1).empty());
  // The title's box sits centred 1.5 points above the middle, 8 from the right.
  expectRect(vc::brickTitleBox(200, 24, 16), {0, 5.5, 192, 16}, "title");
}

// Positions left of 0 and right of 300 give the end values. In between the mapping is linear: x
// 150 is half of the 1.5 span, so 0.5 + 0.75 = 1.25.
TEST(ValueControlGeometryTest, PointerValuesStayInTheRange) {
  const struct {
    double x;
    double value;
  } cases[] = {{0, 0.5}, {300, 2.0}, {-40, 0.5}, {400, 2.0}, {100, 1.0}, {150, 1.25}};
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(vc::valueAtPointer(c.x, 300, 0.5, 2.0), c.value) << c.x;
}

// A width of 210 less 5 at either end leaves a 200-point track. The row 200/190 is the value a
// drag to x 210 stores, and it must draw exactly like 1.
TEST(ValueControlGeometryTest, SliderTrackAndKnob) {
  const struct {
    double value;
    double leftWidth;
    double knobX;
    double shown;
  } cases[] = {
      {0.5, 100, 101, 0.5},  // knob centred on the split
      {0.0, 0, 5, 0},        // knob no further left than the track start
      {1.0, 200, 197, 1},    // knob no further right than the track end
      {200.0 / 190, 200, 197, 1},
      {-0.2, 0, 5, 0},
  };
  for (const auto& c : cases) {
    const auto look = vc::sliderLook(c.value, 210, 20);
    expectRect(look.left, {5, 9, c.leftWidth, 2}, "left " + std::to_string(c.value));
    expectRect(look.right, {5 + c.leftWidth, 9, 200 - c.leftWidth, 2}, "right");
    expectRect(look.knob, {c.knobX, 6, 8, 8}, "knob " + std::to_string(c.value));
    EXPECT_DOUBLE_EQ(look.shown, c.shown);
  }
  EXPECT_DOUBLE_EQ(vc::sliderValueAt(210, 210), 200.0 / 190);
  EXPECT_DOUBLE_EQ(vc::sliderValueAt(10, 210), 0);
  // A pointer left of x 10 gives a negative value; the clamping is left to sliderLook().
  EXPECT_LT(vc::sliderValueAt(4, 210), 0);
}

// For 0.8 in style 0 the fill is 200 * 0.3 = 60 wide from the middle at 100, and the knob stands
// at 160. At the top the knob stops at 200 - 6 = 194.
TEST(ValueControlGeometryTest, EqualizerFillAndKnob) {
  const struct {
    const char* name;
    double value;
    int style;
    bool drawn;
    QRectF fill;
    bool positive;
    double knobX;
  } cases[] = {
      {"centred at the middle: no fill", 0.5, 0, true, {100, 9, 0, 2}, false, 100},
      {"centred at the top: right half", 1.0, 0, true, {100, 9, 100, 2}, true, 194},
      {"centred at the bottom: left half", 0.0, 0, true, {0, 9, 100, 2}, false, 0},
      {"centred at 0.8", 0.8, 0, true, {100, 9, 60, 2}, true, 160},
      {"from the start at 0.3", 0.3, 1, true, {0, 9, 60, 2}, true, 60},
      {"outside the range: nothing", 1.5, 0, false, {}, true, 0},
  };
  for (const auto& c : cases) {
    const auto look = vc::equalizerLook(c.value, 0, 1, c.style, 200, 20);
    EXPECT_EQ(look.drawn, c.drawn) << c.name;
    // A look that is not drawn holds only default rectangles, so there is nothing further to
    // compare.
    if (!look.drawn) continue;
    expectRect(look.fill, c.fill, c.name);
    EXPECT_EQ(look.positive, c.positive) << c.name;
    expectRect(look.knob, {c.knobX, 7, 6, 6}, c.name);
  }
  // Style 2 has no fill rule, so the caller is told that the fill did not change even though the
  // value is in range.
  EXPECT_FALSE(vc::equalizerLook(0.7, 0, 1, 2, 200, 20).fillChanged);
}

// A press, a drag and a call to setValue() should give one signal apiece, and the release none,
// which makes the count of 3.
TEST(ValueControlsTest, BrickClicksDragsAndCodeAllNotify) {
  AdjustmentBrickControl brick;
  brick.resize(300, 24);
  brick.unit = QStringLiteral("s");
  QSignalSpy spy(&brick, &AdjustmentBrickControl::valueChanged);
  QTest::mousePress(&brick, Qt::LeftButton, {}, QPoint(0, 12));
  EXPECT_DOUBLE_EQ(brick.value(), 0.5);
  EXPECT_TRUE(brick.mouseDragging());
  // Built by hand so that the move states that the left button is held. Its x of 500 lies beyond
  // the 300-wide control and must give the top of the range.
  QMouseEvent drag(QEvent::MouseMove, QPointF(500, 12), brick.mapToGlobal(QPointF(500, 12)),
                   Qt::NoButton, Qt::LeftButton, {});
  QCoreApplication::sendEvent(&brick, &drag);
  EXPECT_DOUBLE_EQ(brick.value(), 2.0);
  QTest::mouseRelease(&brick, Qt::LeftButton, {}, QPoint(500, 12));
  EXPECT_FALSE(brick.mouseDragging());
  brick.setValue(0.25);
  EXPECT_EQ(brick.titleText(), QStringLiteral("0.25s"));
  ASSERT_EQ(spy.count(), 3);
  // The signal carries the value as assigned, 0.25, although it lies below the range.
  EXPECT_DOUBLE_EQ(spy.at(2).at(0).toDouble(), 0.25);

  brick.setEnabled(false);
  // Qt does not hand mouse presses to a disabled widget's handler, so the value stays at 0.25.
  QTest::mousePress(&brick, Qt::LeftButton, {}, QPoint(150, 12));
  EXPECT_DOUBLE_EQ(brick.value(), 0.25);
  EXPECT_NE(brick.shownColor(brick.positiveColor), brick.positiveColor);
}

TEST(ValueControlsTest, SliderDragsResetsAndLayouts) {
  SliderController slider;
  // The same 210 by 20 as in the geometry table, so its numbers hold here too.
  slider.gestureView()->setFixedSize(210, 20);
  slider.resize(300, 20);
  slider.show();
  // Lets the first layout settle before the callbacks are installed, so that its valueChange calls
  // are not among those collected below.
  QCoreApplication::processEvents();
  ASSERT_EQ(slider.gestureView()->width(), 210);
  std::vector<double> shown;
  int reports = 0, finishes = 0;
  slider.valueChange = [&](double v) { shown.push_back(v); };
  slider.reporter = [&] { ++reports; };
  slider.finishChange = [&] { ++finishes; };

  // The release is the drag's last event and decides the value: x 210 stores 200/190, about 1.053,
  // while valueChange receives the clamped 1.0.
  QTest::mousePress(slider.gestureView(), Qt::LeftButton, {}, QPoint(100, 10));
  QTest::mouseRelease(slider.gestureView(), Qt::LeftButton, {}, QPoint(210, 10));
  EXPECT_NEAR(slider.value, 200.0 / 190, 1e-9);
  EXPECT_EQ(shown.back(), 1.0);
  EXPECT_EQ(reports, 1);
  EXPECT_EQ(finishes, 1);

  // Calls the drag handler directly: (8 - 10) / 190 is just below 0 and is stored so, but shown as
  // 0. Being an ended drag, it adds one report and one finish to the counts checked below.
  slider.slide(8, true);
  EXPECT_LT(slider.value, 0);
  EXPECT_EQ(shown.back(), 0.0);

  // Cleared so that the next comparison proves the reset led to exactly one valueChange.
  shown.clear();
  QTest::mouseClick(slider.resetButton(), Qt::LeftButton);
  EXPECT_EQ(slider.value, 0.5);
  EXPECT_EQ(reports, 3);
  EXPECT_EQ(finishes, 2);  // a reset is no drag
  EXPECT_EQ(shown, std::vector<double>{0.5});

  // The value is still 0.5, so the second entry shows that a layout notifies without a change.
  slider.updateTrack();
  EXPECT_EQ(shown, (std::vector<double>{0.5, 0.5}));
}

class EqualizerControlTest : public ::testing::Test {
 protected:
  void SetUp() override { control_.resize(200, 20); }
  // Declared before control_, which is constructed with it, so the clock also outlives the
  // control. Time moves only when a test advances it.
  jv::rx::VirtualTimeScheduler clock_;
  EqualizerControl control_{nullptr, clock_};
};

TEST_F(EqualizerControlTest, PointerPinsAtTheEndsAndOutOfRangeValuesLeaveTheDrawing) {
  // x -30 lies outside the control and must give the lower end, not a negative value.
  QTest::mousePress(&control_, Qt::LeftButton, {}, QPoint(-30, 10));
  EXPECT_EQ(control_.value(), 0.0);
  QTest::mouseMove(&control_, QPoint(250, 10));
  QMouseEvent drag(QEvent::MouseMove, QPointF(250, 10), control_.mapToGlobal(QPointF(250, 10)),
                   Qt::NoButton, Qt::LeftButton, {});
  QCoreApplication::sendEvent(&control_, &drag);
  EXPECT_EQ(control_.value(), 1.0);
  // The 6-wide knob ends flush with the 200-wide control.
  EXPECT_EQ(control_.knobFrame().x(), 194);
  const QRectF fill = control_.fillFrame();
  // An assigned value is kept even outside the range, unlike a pointer's; only the drawing stays
  // where it was.
  control_.setValue(1.5);
  EXPECT_EQ(control_.value(), 1.5);
  EXPECT_EQ(control_.fillFrame(), fill);

  int completions = 0;
  control_.completionHandler = [&] { ++completions; };
  QTest::mouseRelease(&control_, Qt::LeftButton, {}, QPoint(250, 10));
  EXPECT_EQ(completions, 1);
  control_.setValue(0.2);
  const QColor fillColour = control_.fillColor();
  const QColor knob = control_.knobColor();
  control_.setEnabled(false);
  EXPECT_NE(control_.knobColor(), knob);
  // name() leaves out alpha, so this asks for a different colour and not just a more transparent
  // white.
  EXPECT_NE(control_.trackColor().name(), QColor(Qt::white).name());
  // Disabling changes the knob and the track, but the fill colour stays as it was.
  EXPECT_EQ(control_.fillColor(), fillColour);
  // A release sent to the disabled control must not count as the end of a drag, so completions
  // stays at 1.
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 10),
                      control_.mapToGlobal(QPointF(5, 10)), Qt::LeftButton, Qt::NoButton, {});
  QCoreApplication::sendEvent(&control_, &release);
  EXPECT_EQ(completions, 1);
}

// The advances of 125, 124 and 1 add up to 250, the point at which the reset ends. One step
// earlier nothing has been signalled; at 250 a single signal carries 0.5.
TEST_F(EqualizerControlTest, CentredResetAnimatesThenNotifiesOnce) {
  control_.setValue(0.8);
  QSignalSpy spy(&control_, &EqualizerControl::valueChanged);
  control_.reset();
  clock_.advanceBy(125);
  EXPECT_EQ(spy.count(), 0);
  EXPECT_TRUE(control_.resetting());
  // From 0.8 the fill starts 200 * 0.3 = 60 wide, so halfway it must lie strictly between 60 and
  // 0.
  EXPECT_GT(control_.fillFrame().width(), 0);
  EXPECT_LT(control_.fillFrame().width(), 60);
  clock_.advanceBy(124);
  EXPECT_EQ(spy.count(), 0);
  clock_.advanceBy(1);
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy.at(0).at(0).toDouble(), 0.5);
  EXPECT_EQ(control_.fillFrame().width(), 0);
  EXPECT_EQ(clock_.pendingCount(), 0u);

  // With the value already at 0.5 a reset schedules no frames and sends no signal.
  control_.reset();  // already in the middle
  EXPECT_EQ(clock_.pendingCount(), 0u);
  EXPECT_EQ(spy.count(), 1);

  // Style 1 fills from the start, so its reset goes to 0, and at once: no frames are left pending.
  control_.setStyle(1);
  control_.setValue(0.3);
  control_.reset();
  EXPECT_EQ(control_.value(), 0.0);
  EXPECT_EQ(clock_.pendingCount(), 0u);
}

// Deletes a control in the middle of its reset and then runs the clock well past the 250 the
// animation takes. A frame that still used the deleted control would run during that advance.
TEST_F(EqualizerControlTest, AResetOutlivedByNothing) {
  auto* control = new EqualizerControl(nullptr, clock_);
  control->resize(200, 20);
  control->setValue(0.1);
  control->reset();
  delete control;
  clock_.advanceBy(1000);  // the pending frames find no control
  EXPECT_EQ(clock_.pendingCount(), 0u);
}

}  // namespace
