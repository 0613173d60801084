#include "View/FlatSegmentControl.h"

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QTest>

#include "platform/MainQueue.h"

namespace {

class FlatSegmentControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    jv::MainQueue::install(queue_);
    control_.setTitles(
        {QStringLiteral("General"), QStringLiteral("Video"), QStringLiteral("Audio")});
    queue_->drain();
    control_.action = [this](FlatSegmentControl* sender) {
      sent_.push_back(sender->selectedIndex);
    };
    control_.mouseInside = true;
  }
  void TearDown() override { jv::MainQueue::install(nullptr); }

  QPoint centreOf(int tab) const { return control_.tabs()[tab].frame.center().toPoint(); }
  void press(QPoint at) { QTest::mousePress(&control_, Qt::LeftButton, {}, at); }
  void release(QPoint at) { QTest::mouseRelease(&control_, Qt::LeftButton, {}, at); }
  QColor fill(int tab) const { return control_.tabs()[tab].fill; }

  std::shared_ptr<jv::DrainableQueue> queue_ = std::make_shared<jv::DrainableQueue>();
  FlatSegmentControl control_;
  std::vector<int> sent_;
};

TEST_F(FlatSegmentControlTest, EqualTabsWithOnePointGaps) {
  ASSERT_EQ(control_.width(), 301);
  const auto& tabs = control_.tabs();
  ASSERT_EQ(tabs.size(), 3u);
  const double xs[] = {0, 100.667, 201.333};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(tabs[i].frame.width(), 99.667, 1e-3);
    EXPECT_NEAR(tabs[i].frame.x(), xs[i], 1e-3);
    EXPECT_EQ(tabs[i].frame.height(), control_.height());
  }
  EXPECT_EQ(fill(0), control_.activeTabColor());
  EXPECT_EQ(control_.tabs()[0].titleColor, control_.activeTextColor());
  EXPECT_EQ(fill(1), control_.tabColor());
  EXPECT_FALSE(control_.tabAt(QPointF(100.2, 10)).has_value());  // the gap
}

TEST_F(FlatSegmentControlTest, PressAndReleaseTable) {
  // Pressing the selected tab shows no pressed colour and sends nothing.
  press(centreOf(0));
  EXPECT_EQ(fill(0), control_.activeTabColor());
  release(centreOf(0));
  EXPECT_TRUE(sent_.empty());

  // Press tab 2, release over tab 1: nothing selected, tab 2 looks normal.
  press(centreOf(2));
  EXPECT_EQ(fill(2), control_.pressedTabColor());
  release(centreOf(1));
  EXPECT_TRUE(sent_.empty());
  EXPECT_EQ(control_.selectedIndex, 0);
  EXPECT_EQ(fill(2), control_.tabColor());

  // Press tab 2, release over the gap: the pressed look stays until the
  // pointer leaves.
  press(centreOf(2));
  release(QPoint(201, 10));
  EXPECT_EQ(fill(2), control_.pressedTabColor());
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(&control_, &leave);
  EXPECT_FALSE(control_.mouseInside);
  EXPECT_EQ(fill(2), control_.tabColor());
  control_.mouseInside = true;

  // A click on tab 1 selects it and sends once.
  press(centreOf(1));
  release(centreOf(1));
  ASSERT_EQ(sent_, std::vector<int>{1});
  EXPECT_EQ(fill(1), control_.activeTabColor());
  EXPECT_EQ(fill(0), control_.tabColor());
  // Tab 1 is still the one last pressed: pressing it again (selected, so no
  // pressed look) and releasing there sends again.
  press(centreOf(1));
  release(centreOf(1));
  EXPECT_EQ(sent_, (std::vector<int>{1, 1}));

  // Outside the pointer's knowledge of the control: only a restyle.
  control_.mouseInside = false;
  press(centreOf(2));
  release(centreOf(2));
  EXPECT_EQ(sent_.size(), 2u);
}

TEST_F(FlatSegmentControlTest, TitlesRebuildAfterTheCurrentEventAndEmptyKeepsTheTabs) {
  const auto before = control_.tabs();
  control_.setTitles({QStringLiteral("A"), QStringLiteral("B")});
  ASSERT_EQ(control_.tabs().size(), 3u);  // still the old tabs
  EXPECT_EQ(control_.tabs()[0].title, QStringLiteral("General"));
  queue_->drain();
  ASSERT_EQ(control_.tabs().size(), 2u);
  EXPECT_NEAR(control_.tabs()[1].frame.x(), 151, 1e-9);

  control_.setTitles({});
  queue_->drain();
  EXPECT_EQ(control_.tabs().size(), 2u);

  // Resizing moves nothing; only new titles do.
  control_.resize(500, 24);
  EXPECT_NEAR(control_.tabs()[1].frame.x(), 151, 1e-9);

  // A press on a tab of an earlier build never matches a rebuilt tab.
  press(centreOf(1));
  control_.setTitles({QStringLiteral("A"), QStringLiteral("B")});
  queue_->drain();
  release(centreOf(1));
  EXPECT_TRUE(sent_.empty());

  // An index past the end selects none.
  control_.selectedIndex = 7;
  control_.updateLayers();
  for (const auto& tab : control_.tabs()) EXPECT_EQ(tab.fill, control_.tabColor());
}

}  // namespace

namespace {

// A selection's colours move from the old look to the new over the
// animation (its clock set by the test), and new tabs show their colours at
// once.
TEST(FlatSegmentControlLookTest, ColourChangesAreAnimatedAndNewTabsAreNot) {
  auto queue = std::make_shared<jv::DrainableQueue>();
  jv::MainQueue::install(queue);
  FlatSegmentControl control;
  control.setTabColor(QColor(0, 0, 0));
  control.setActiveTabColor(QColor(200, 100, 0));
  control.setTitles({"A", "B"});
  queue->drain();
  EXPECT_EQ(control.shownFill(0), QColor(200, 100, 0));
  EXPECT_EQ(control.shownFill(1), QColor(0, 0, 0));
  EXPECT_NE(control.colourAnimation()->state(), QAbstractAnimation::Running);

  control.selectedIndex = 1;
  control.updateLayers();
  QVariantAnimation* move = control.colourAnimation();
  ASSERT_EQ(move->state(), QAbstractAnimation::Running);
  EXPECT_EQ(move->duration(), FlatSegmentControl::kColourAnimationMs);
  move->pause();
  move->setCurrentTime(0);
  EXPECT_EQ(control.shownFill(1), QColor(0, 0, 0));
  EXPECT_EQ(control.tabs()[1].fill, QColor(200, 100, 0));  // where it is going
  move->setCurrentTime(FlatSegmentControl::kColourAnimationMs / 2);
  const QColor half = control.shownFill(1);
  EXPECT_NEAR(half.red(), 100, 2);
  EXPECT_NEAR(half.green(), 50, 2);
  EXPECT_NEAR(control.shownFill(0).red(), 100, 2);
  // A restyle without a change lets the move go on.
  control.updateLayers();
  EXPECT_EQ(move->state(), QAbstractAnimation::Paused);
  move->setCurrentTime(FlatSegmentControl::kColourAnimationMs);
  EXPECT_EQ(control.shownFill(1), QColor(200, 100, 0));
  EXPECT_EQ(control.shownFill(0), QColor(0, 0, 0));
  jv::MainQueue::install(nullptr);
}

// Titles hang from the top of their frame: in a tall control the text lies
// in its upper part, not in the middle.
TEST(FlatSegmentControlLookTest, TitlesHangFromTheTopOfTheirFrame) {
  auto queue = std::make_shared<jv::DrainableQueue>();
  jv::MainQueue::install(queue);
  FlatSegmentControl control;
  control.resize(120, 60);
  control.setTabColor(Qt::black);
  control.setActiveTabColor(Qt::black);
  control.setTextColor(Qt::white);
  control.setActiveTextColor(Qt::white);
  control.setTitles({"HH"});
  queue->drain();
  const QImage shot = control.grab().toImage();
  int top = -1;
  for (int y = 0; y < shot.height() && top < 0; ++y) {
    for (int x = 0; x < shot.width(); ++x) {
      if (shot.pixelColor(x, y).lightness() > 128) {
        top = y;
        break;
      }
    }
  }
  ASSERT_GE(top, 0);
  EXPECT_LT(top, 12) << "the title starts at " << top;
  jv::MainQueue::install(nullptr);
}

}  // namespace
