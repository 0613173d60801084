#include "JVBasicService/MouseTracker.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QTest>
#include <vector>

namespace {

// A host that counts the presses it receives.
class Host : public QWidget {
 public:
  using QWidget::QWidget;
  int presses = 0;

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    ++presses;
    QWidget::mousePressEvent(event);
  }
};

// A window with the tracked host inside it and the pointer parked outside
// every window; the host's tracker records what it reports.
class MouseTrackerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QCursor::setPos(QPoint(5000, 5000));
    window_.resize(300, 200);
    host_->setGeometry(50, 50, 100, 50);
    window_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
  }

  void track(MouseTrackOption options = {}) {
    mouseTracker(host_).subscribeMouseMoveEvent(
        options, [this](MouseMoveEvent event) { events_.push_back(event); });
  }

  // Runs what is queued, the tracker's refreshes included.
  static void settle() { QCoreApplication::processEvents(); }

  void pointTo(QPoint inWindow) {
    QTest::mouseMove(&window_, inWindow);
    settle();
  }

  QPoint insideHost() const { return host_->geometry().center(); }
  static QPoint outsideHost() { return QPoint(10, 10); }

  QWidget window_;
  Host* host_ = new Host(&window_);
  std::vector<MouseMoveEvent> events_;
};

using E = MouseMoveEvent;

TEST_F(MouseTrackerTest, AttachingReportsNothingUntilTheFirstRefresh) {
  const QList<QWidget*> childWidgets = host_->findChildren<QWidget*>();
  MouseTracker& tracker = mouseTracker(host_);
  track();
  EXPECT_TRUE(events_.empty());
  EXPECT_EQ(tracker.lastEvent(), E::exited);

  settle();
  EXPECT_EQ(events_, std::vector<E>{E::exited});
  EXPECT_EQ(&mouseTracker(host_), &tracker);
  EXPECT_EQ(host_->findChildren<MouseTracker*>().size(), 1);
  // No overlay widget: the host keeps its clicks.
  EXPECT_EQ(host_->findChildren<QWidget*>(), childWidgets);
}

TEST_F(MouseTrackerTest, RefreshOfAHiddenViewReportsNothingUntilItShows) {
  pointTo(insideHost());
  host_->hide();
  track();
  settle();
  EXPECT_TRUE(events_.empty());

  host_->show();
  settle();
  ASSERT_FALSE(events_.empty());
  EXPECT_EQ(events_.back(), E::entered);
}

TEST_F(MouseTrackerTest, EnterAndExitOnceEachAcrossAMove) {
  track();
  settle();
  events_.clear();

  pointTo(insideHost());
  EXPECT_EQ(events_, std::vector<E>{E::entered});
  pointTo(insideHost() + QPoint(5, 5));  // moving within reports nothing
  EXPECT_EQ(events_, std::vector<E>{E::entered});
  pointTo(outsideHost());
  EXPECT_EQ(events_, (std::vector<E>{E::entered, E::exited}));
}

TEST_F(MouseTrackerTest, ResizeReannouncesWhereThePointerIs) {
  track();
  pointTo(QPoint(140, 60));  // inside the host, near its right edge
  events_.clear();

  host_->resize(50, 50);  // the pointer is now outside
  settle();
  EXPECT_EQ(events_, std::vector<E>{E::exited});

  host_->resize(100, 50);
  settle();
  EXPECT_EQ(events_, (std::vector<E>{E::exited, E::entered}));
}

TEST_F(MouseTrackerTest, PressReportsExitOnlyWithDownAsExit) {
  for (const MouseTrackOption options : {MouseTrackOption(), MouseTrackOption::downAsExit}) {
    SCOPED_TRACE(options.rawValue);
    track(options);
    pointTo(insideHost());
    events_.clear();
    const int presses = host_->presses;

    QTest::mouseClick(host_, Qt::LeftButton, {}, host_->rect().center());
    settle();
    EXPECT_EQ(host_->presses, presses + 1);  // the host still gets the press
    if (options.isEmpty()) {
      EXPECT_TRUE(events_.empty());
    } else {
      EXPECT_EQ(events_, std::vector<E>{E::exited});
      // Really leaving reports exited a second time; coming back, entered.
      pointTo(outsideHost());
      pointTo(insideHost());
      EXPECT_EQ(events_, (std::vector<E>{E::exited, E::exited, E::entered}));
    }
    pointTo(outsideHost());
  }
}

TEST_F(MouseTrackerTest, LaterSubscriptionReplacesTheEarlierOne) {
  int first = 0;
  std::vector<bool> hovering;
  mouseTracker(host_).subscribeMouseMoveEvent({}, [&](MouseMoveEvent) { ++first; });
  onHover(host_, [&](bool inside) { hovering.push_back(inside); });
  settle();
  pointTo(insideHost());
  pointTo(outsideHost());
  EXPECT_EQ(first, 0);
  EXPECT_EQ(hovering, (std::vector<bool>{false, true, false}));
}

TEST(MouseTrackOptionTest, SetAlgebraOverTheRawValue) {
  const MouseTrackOption a(0b0011);
  const MouseTrackOption b(0b0110);
  EXPECT_EQ((a | b).rawValue, 0b0111);
  EXPECT_EQ((a & b).rawValue, 0b0010);
  EXPECT_EQ((a ^ b).rawValue, 0b0101);
  EXPECT_EQ((a - b).rawValue, 0b0001);
  EXPECT_TRUE(MouseTrackOption(0b0010).isSubset(a));
  EXPECT_TRUE(a.isSuperset(MouseTrackOption::downAsExit));
  EXPECT_TRUE(MouseTrackOption(0b1000).isDisjoint(a));
  EXPECT_TRUE(MouseTrackOption().isEmpty());
  EXPECT_EQ((MouseTrackOption{MouseTrackOption::downAsExit, MouseTrackOption(4)}).rawValue, 5);

  MouseTrackOption set;
  EXPECT_TRUE(set.insert(MouseTrackOption::downAsExit));
  EXPECT_FALSE(set.insert(MouseTrackOption::downAsExit));
  EXPECT_EQ(set.update(MouseTrackOption(3)), MouseTrackOption::downAsExit);
  EXPECT_EQ(set.remove(MouseTrackOption(6)), MouseTrackOption(2));
  EXPECT_EQ(set.remove(MouseTrackOption(2)), std::nullopt);
  EXPECT_EQ(set, MouseTrackOption::downAsExit);
}

}  // namespace

namespace {

// A cell that shows its own member under the pointer, as the cast list's
// cells do, with a label child under the pointer.
class HoverCell : public QWidget {
 public:
  HoverCell(QWidget* parent, int* calls) : QWidget(parent), calls_(calls) {
    resize(200, 60);
    auto* child = new QWidget(this);
    child->setGeometry(0, 0, 200, 60);
    hovers_.on(this, [this](bool) {
      ++*calls_;
      text_ += QLatin1Char('x');
    });
  }

 private:
  int* calls_;
  QString text_;
  HoverWatches hovers_;
};

// The toolkit tells a view under the pointer about its children going while
// the view itself is being destroyed; by then its handlers are stopped, and
// they were running until then.
TEST(HoverWatchesTest, HandlersStopWhenTheirWidgetGoes) {
  QWidget window;
  window.resize(300, 200);
  int calls = 0;
  auto* cell = new HoverCell(&window, &calls);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QTest::mouseMove(window.windowHandle(), QPoint(50, 30));
  QCoreApplication::processEvents();
  QEvent enter(QEvent::Enter);
  QCoreApplication::sendEvent(cell, &enter);
  EXPECT_GE(calls, 1);
  const int before = calls;
  delete cell;
  QCoreApplication::processEvents();
  EXPECT_EQ(calls, before);
}

}  // namespace
