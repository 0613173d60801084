// The translucent background, the scroll views, the tick scale and the
// aspect-fill image view.
#include <gtest/gtest.h>

#include <QPainter>
#include <QTest>

#include "View/AspectFillImageView.h"
#include "Controller/CalibrationView.h"
#include "View/CustomScrollView.h"
#include "View/VisualEffectBackgroudView.h"
#include "Main/ShellNotifications.h"
#include "platform/NotificationCenter.h"

namespace {

// Records each mouse-down notice posted during its lifetime. The observer captures `this`, so the
// destructor has to remove it before the members go.
struct MouseDownNotices {
  std::vector<QMouseEvent*> events;
  jv::NotificationCenter::Token token = jv::NotificationCenter::defaultCenter().addObserver(
      QString::fromLatin1(ShellNotifications::customViewMouseDown),
      [this](const jv::Notification& note) {
        events.push_back(note.object.value<QMouseEvent*>());
        // The button is copied during delivery because the event does not outlive it. Later the
        // stored pointers may be counted or compared with null, but not followed. A note without
        // an event gives a null pointer here.
        lastButton = events.back() ? events.back()->button() : Qt::NoButton;
      });
  Qt::MouseButton lastButton = Qt::NoButton;
  ~MouseDownNotices() { jv::NotificationCenter::defaultCenter().removeObserver(token); }
};

TEST(VisualEffectBackgroudViewTest, PressFlagAndOneNoticePerPressOnlyWithTheFlag) {
  VisualEffectBackgroudView view;
  view.resize(200, 50);
  MouseDownNotices notices;

  QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_TRUE(view.isMouseClick);
  QTest::mouseMove(&view, QPoint(400, 300));  // a drag off the view changes nothing
  EXPECT_TRUE(view.isMouseClick);
  QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_FALSE(view.isMouseClick);
  // The flag isNeedHiddenAllSilder is still off, so the press was tracked in isMouseClick but not
  // announced.
  EXPECT_TRUE(notices.events.empty());

  view.isNeedHiddenAllSilder = true;
  QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(20, 20));
  ASSERT_EQ(notices.events.size(), 1u);
  EXPECT_NE(notices.events[0], nullptr);
  EXPECT_EQ(notices.lastButton, Qt::LeftButton);  // the press itself travels with the notice
  EXPECT_TRUE(view.isMouseClick);
  QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(20, 20));
  QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(30, 20));
  // One more press adds exactly one notice; the release in between adds none.
  EXPECT_EQ(notices.events.size(), 2u);
  QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(30, 20));
  EXPECT_FALSE(view.isMouseClick);
}

TEST(PanelViewsTest, CalibrationDrawsSixteenTicksFourLong) {
  const auto ticks = CalibrationView::ticks(20);
  // An ASSERT, because the checks below index up to ticks[15].
  ASSERT_EQ(ticks.size(), 16u);
  EXPECT_EQ(std::count_if(ticks.begin(), ticks.end(), [](const auto& t) { return t.isLong; }), 4);
  for (int i : {0, 5, 10, 15}) {
    EXPECT_TRUE(ticks[i].isLong);
    EXPECT_DOUBLE_EQ(ticks[i].line.length(), 14);
  }
  EXPECT_DOUBLE_EQ(ticks[1].line.length(), 7);
  // The positions fit a step of 28 starting at x = 1: tick 15 is at 1 + 15 * 28 = 421 and tick 5
  // at 1 + 5 * 28 = 141. The short tick probed on screen below is number 1, at 29.
  EXPECT_DOUBLE_EQ(ticks[15].line.x1(), 421);
  EXPECT_DOUBLE_EQ(ticks[5].line.x1(), 141);

  // On screen: a long tick reaches 14 up from the bottom edge, a short one 7.
  CalibrationView view;
  // Wide enough for the last tick at 421, and 20 high like the argument of ticks(20). A long tick
  // then starts near y = 20 - 14 = 6, between the probes at 4 and 7, and a short one near 13,
  // between 10 and 15.
  view.resize(430, 20);
  QImage shot(view.size(), QImage::Format_ARGB32_Premultiplied);
  shot.fill(Qt::transparent);
  // DrawChildren alone leaves out the window background, which would fill the transparent image
  // and make every pixel count as painted.
  view.render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
  auto painted = [&](int x, int y) { return qAlpha(shot.pixel(x, y)) > 0; };
  EXPECT_TRUE(painted(141, 19));
  EXPECT_TRUE(painted(141, 7));
  EXPECT_FALSE(painted(141, 4));
  EXPECT_TRUE(painted(29, 15));
  EXPECT_FALSE(painted(29, 10));
  EXPECT_FALSE(painted(15, 19));  // nothing between ticks
  // Building a QColor from a pixel drops its alpha, so only red, green and blue are compared.
  EXPECT_EQ(QColor(shot.pixel(141, 18)).rgb(), CalibrationView::longTickColor().rgb());
  EXPECT_EQ(QColor(shot.pixel(29, 18)).rgb(), CalibrationView::shortTickColor().rgb());
}

TEST(PanelViewsTest, AspectFillShowsTheMiddle) {
  // 100 x 50: red, green and blue columns of 25, 50 and 25.
  QImage image(100, 50, QImage::Format_RGB32);
  QPainter p(&image);
  p.fillRect(0, 0, 25, 50, Qt::red);
  p.fillRect(25, 0, 50, 50, Qt::green);
  p.fillRect(75, 0, 25, 50, Qt::blue);
  p.end();
  // The larger of the scales 50/100 and 50/50 is 1, so the image keeps its 100 x 50 size. The 50
  // extra columns are split evenly, which puts the left edge at -25.
  EXPECT_EQ(AspectFillImageView::fillRect(QSizeF(100, 50), QRectF(0, 0, 50, 50)),
            QRectF(-25, 0, 100, 50));

  AspectFillImageView view;
  view.resize(50, 50);
  view.setImage(image);
  QImage shot(view.size(), QImage::Format_RGB32);
  shot.fill(Qt::black);
  view.render(&shot);
  // Columns 25 to 74 of the image are visible, exactly the green ones. At x = 0 and x = 49 a shift
  // of one column would bring in red or blue, and a spot left unpainted would stay black.
  for (int x : {0, 25, 49}) {
    for (int y : {0, 49}) EXPECT_EQ(QColor(shot.pixel(x, y)), QColor(Qt::green)) << x << "," << y;
  }
}

TEST(PanelViewsTest, CustomScrollViewKeepsItsContent264Wide) {
  CustomScrollView view;
  auto* content = new QWidget;
  content->resize(500, 1000);
  view.setWidget(content);
  // 280 is the tight case: 264 for the content and 14 for the bar leave 2 to spare. At 500 there
  // is a wide gap between them.
  for (int width : {300, 500, 280}) {
    view.resize(width, 200);
    view.show();
    // Lets pending layout events run before any geometry is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(view.widget()->width(), 264) << width;
    EXPECT_EQ(view.viewport()->width(), 264) << width;
    EXPECT_EQ(view.verticalScrollBar()->width(), 14) << width;
    const QScrollBar* bar = view.verticalScrollBar();
    // The bar's last column, in the view's coordinates, must be the view's own last column, for
    // example 499 at width 500, so spare room lies left of the bar and not beyond it.
    EXPECT_EQ(bar->mapTo(&view, QPoint(bar->width() - 1, 0)).x(), width - 1) << width;
  }
  // JVClearScroller takes up no width, unlike the 14 wide bar measured above.
  EXPECT_EQ(JVClearScroller::scrollerWidth(), 0);
  JVClearScroller scroller(Qt::Vertical);
  EXPECT_EQ(scroller.sizeHint().width(), 0);
}

}  // namespace
