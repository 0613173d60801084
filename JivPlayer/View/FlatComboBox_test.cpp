#include "View/FlatComboBox.h"

#include <gtest/gtest.h>

#include <QTest>

namespace {

class FlatComboBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    box_.action = [this](FlatComboBox* sender) {
      EXPECT_EQ(sender, &box_);
      sent_.push_back(box_.selectedIndex);
    };
    box_.itemTitles =
        QStringList{QStringLiteral("Default"), QStringLiteral("4:3"), QStringLiteral("16:9")};
    box_.setupMenu();
  }

  FlatComboBox box_;
  std::vector<std::optional<int>> sent_;
};

TEST_F(FlatComboBoxTest, TheHundredTwentyByTwentyFourBox) {
  FlatComboBox box;  // set up by its constructor at 120 x 24
  ASSERT_EQ(box.size(), QSize(120, 24));
  EXPECT_TRUE(box.isSetupDone);
  EXPECT_EQ(box.itemTitles, (QStringList{QStringLiteral("Item1"), QStringLiteral("Item2")}));
  ASSERT_NE(box.menu(), nullptr);
  EXPECT_EQ(box.menu()->title(), FlatComboBox::kMenuTitle);
  EXPECT_GE(box.menu()->minimumWidth(), 97);
  EXPECT_EQ(box.arrowFrame(), QRectF(102, 0, 18, 24));
  EXPECT_EQ(box.titleFrame(17), QRectF(0, -1.5, 102, 24));
  // The arrow is the bundled 8 x 12 image, closed.
  ASSERT_TRUE(box.arrowContents().has_value());
  EXPECT_EQ(box.arrowContents()->deviceIndependentSize(), QSizeF(8, 12));
  EXPECT_EQ(*box.arrowContents(), FlatComboBox::builtInClosedArrow());
  const QImage open = FlatComboBox::builtInOpenArrow();
  int bluePixels = 0, maxClosedAlpha = 0;
  for (int y = 0; y < open.height(); ++y) {
    for (int x = 0; x < open.width(); ++x) {
      const QColor c = open.pixelColor(x, y);
      if (c.alpha() == 255 && c.red() == 80 && c.green() == 165 && c.blue() == 255) ++bluePixels;
      maxClosedAlpha = std::max(maxClosedAlpha, box.arrowContents()->pixelColor(x, y).alpha());
    }
  }
  EXPECT_GT(bluePixels, 0);
  EXPECT_LE(maxClosedAlpha, 222);
  EXPECT_GT(maxClosedAlpha, 0);
}

TEST_F(FlatComboBoxTest, SelectingSendsWithTheIndexAndOnlyForListedTitles) {
  box_.selectItem(1);
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_EQ(sent_[0], 1);
  EXPECT_EQ(box_.currentTitle, QStringLiteral("4:3"));

  box_.selectItem(3);  // one past the end
  box_.selectItem(-1);
  EXPECT_EQ(sent_.size(), 1u);

  box_.applyCurrentTitle();  // the same title again sends again
  ASSERT_EQ(sent_.size(), 2u);
  EXPECT_EQ(sent_[1], 1);

  box_.currentTitle = QStringLiteral("2.35:1");  // not an item: nothing
  box_.applyCurrentTitle();
  EXPECT_EQ(sent_.size(), 2u);
  EXPECT_EQ(box_.selectedIndex, 1);

  // A title listed twice is shown and sent without an index.
  box_.itemTitles = QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("A")};
  box_.setupMenu();
  box_.menu()->actions()[2]->trigger();  // chosen from the menu
  ASSERT_EQ(sent_.size(), 3u);
  EXPECT_EQ(sent_[2], std::nullopt);
  EXPECT_EQ(box_.currentTitle, QStringLiteral("A"));

  box_.action = nullptr;  // no target: nothing is sent, the title still applies
  box_.selectItem(1);
  EXPECT_EQ(box_.currentTitle, QStringLiteral("B"));
}

TEST_F(FlatComboBoxTest, MenuPlacementArrowLooksAndDisabledBox) {
  // Right edges line up for a menu at least as wide as the box, left edges
  // otherwise; always 5 below it.
  EXPECT_EQ(FlatComboBox::menuOrigin(150, 120, 24), QPointF(-30, 29));
  EXPECT_EQ(FlatComboBox::menuOrigin(120, 120, 24), QPointF(0, 29));
  EXPECT_EQ(FlatComboBox::menuOrigin(100, 120, 24), QPointF(0, 29));

  box_.selectItem(2);
  box_.menuWillOpen();
  EXPECT_TRUE(box_.pressed);
  EXPECT_EQ(*box_.arrowContents(), *box_.alternateImage());
  int checked = 0;
  for (QAction* item : box_.menu()->actions()) checked += item->isChecked() ? 1 : 0;
  EXPECT_EQ(checked, 1);
  EXPECT_TRUE(box_.menu()->actions()[2]->isChecked());
  box_.menuDidClose();
  EXPECT_FALSE(box_.pressed);
  EXPECT_EQ(*box_.arrowContents(), *box_.image());

  EXPECT_DOUBLE_EQ(box_.alphaValue(), 1.0);
  box_.setEnabled(false);
  EXPECT_DOUBLE_EQ(box_.alphaValue(), 0.85);
  box_.show();
  QTest::mouseMove(&box_, QPoint(10, 10));
  box_.mouseInside = true;
  QTest::mouseClick(&box_, Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_FALSE(box_.menu()->isVisible());  // a disabled box opens nothing
  box_.setEnabled(true);
  box_.mouseInside = false;  // the pointer has not entered: nothing either
  QTest::mouseClick(&box_, Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_FALSE(box_.menu()->isVisible());
  box_.mouseInside = true;
  QTest::mouseClick(&box_, Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_TRUE(box_.menu()->isVisible());
  EXPECT_EQ(*box_.arrowContents(), *box_.alternateImage());
  box_.menu()->hide();
  EXPECT_EQ(*box_.arrowContents(), *box_.image());
}

}  // namespace
