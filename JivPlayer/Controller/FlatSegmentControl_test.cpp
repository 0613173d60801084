#include "Controller/FlatSegmentControl.h"

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QTest>

#include "platform/MainQueue.h"

namespace {

class FlatSegmentControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    jv::MainQueue::install(queue_);
    control_.setTitles({QStringLiteral("General"), QStringLiteral("Video"), QStringLiteral("Audio")});
    queue_->drain();
    control_.action = [this](FlatSegmentControl* sender) { sent_.push_back(sender->selectedIndex); };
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
