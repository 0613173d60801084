#include "Main/JVHorizonScrollView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QWheelEvent>

namespace {

// A 1000-wide row in a 400-wide clip.
class JVHorizonScrollViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    view_.setFrameShape(QFrame::NoFrame);
    view_.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view_.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* row = new QWidget;
    row->resize(1000, 80);
    view_.setWidget(row);
    view_.resize(400, 80);
    view_.show();
    QCoreApplication::processEvents();
    ASSERT_EQ(view_.viewport()->width(), 400);
  }

  int x() const { return view_.horizontalScrollBar()->value(); }
  void setX(int x) { view_.horizontalScrollBar()->setValue(x); }
  void wheel(Qt::ScrollPhase phase, QPoint pixels) {
    QWheelEvent event(QPointF(10, 10), QPointF(10, 10), pixels, pixels * 8, Qt::NoButton,
                      Qt::NoModifier, phase, false);
    QApplication::sendEvent(view_.viewport(), &event);  // where the wheel lands
  }

  JVHorizonScrollView view_;
};

TEST_F(JVHorizonScrollViewTest, WheelStepsScrollSidewaysWithinTheRow) {
  struct Case {
    int from;
    int deltaY;
    int to;
  };
  for (const Case& c : {Case{0, -3, 15}, Case{590, -3, 600}, Case{10, 3, 0}}) {
    setX(c.from);
    wheel(Qt::NoScrollPhase, QPoint(0, c.deltaY));  // a plain mouse wheel has no phase
    EXPECT_EQ(x(), c.to) << c.from << " by " << c.deltaY;
  }
}

TEST_F(JVHorizonScrollViewTest, AGestureThatBeginsSidewaysKeepsTheNativeScrolling) {
  // Mostly vertical at its start: the rest of the gesture scrolls sideways by dy.
  setX(100);
  wheel(Qt::ScrollBegin, QPoint(1, -4));
  EXPECT_FALSE(view_.isScrollingHorizontally());
  EXPECT_EQ(x(), 100);  // the beginning only goes on to the next responder
  wheel(Qt::ScrollUpdate, QPoint(0, -2));
  EXPECT_EQ(x(), 110);

  // Mostly sideways: the native handling scrolls by dx, dy no longer moves it.
  wheel(Qt::ScrollBegin, QPoint(-6, 1));
  EXPECT_TRUE(view_.isScrollingHorizontally());
  const int before = x();
  wheel(Qt::ScrollUpdate, QPoint(0, -3));
  EXPECT_EQ(x(), before);  // no sideways step from dy
  wheel(Qt::ScrollUpdate, QPoint(-20, 0));
  EXPECT_GT(x(), before);
}

}  // namespace
