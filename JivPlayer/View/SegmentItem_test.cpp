/*
 * Checks which image and title a SegmentItem shows after each action, and when its closure runs
 * relative to the change of look. Solid colours and one-letter titles make the looks easy to tell
 * apart.
 */
#include "View/SegmentItem.h"

#include <gtest/gtest.h>

#include <QTest>

namespace {

// QImage compares by content, so an expected image matches the item's copy of it, and three
// distinct colours are enough to tell the looks apart.
QImage solid(QColor c) {
  QImage image(8, 8, QImage::Format_ARGB32);
  image.fill(c);
  return image;
}

TEST(SegmentItemTest, LooksTable) {
  const QImage normal = solid(Qt::gray), selected = solid(Qt::blue), hover = solid(Qt::white);
  struct Case {
    const char* what;
    // False leaves only the "normal" entries, which brings out the fallback or the lack of one.
    bool withSelectedAndHover;
    std::function<void(SegmentItem&)> act;
    std::optional<QImage> image;
    QString title;
  };
  const std::vector<Case> cases = {
      {"selected, all looks", true, [](SegmentItem& s) { s.setSelected(true); }, selected, "S"},
      {"selected, normal only", false, [](SegmentItem& s) { s.setSelected(true); }, normal, "N"},
      {"deselected", true, [](SegmentItem& s) { s.setSelected(false); }, normal, "N"},
      {"down, all looks", true, [](SegmentItem& s) { s.mouseDown(); }, selected, "S"},
      {"down, normal only", false, [](SegmentItem& s) { s.mouseDown(); }, normal, "N"},
      {"up, all looks", true, [](SegmentItem& s) { s.mouseUp(); }, selected, "S"},
      {"up, normal only: no fallback", false, [](SegmentItem& s) { s.mouseUp(); }, std::nullopt,
       ""},
      {"entered", true, [](SegmentItem& s) { s.mouseEntered(); }, hover, "H"},
      {"entered, normal only", false, [](SegmentItem& s) { s.mouseEntered(); }, normal, "N"},
      {"exited", true, [](SegmentItem& s) { s.mouseExited(); }, normal, "N"},
  };
  for (const Case& c : cases) {
    // A new item for each case, so no look or selection carries over from the one before.
    SegmentItem item(QRect(0, 0, 60, 24));
    item.images = {{"normal", normal}};
    item.titles = {{"normal", "N"}};
    if (c.withSelectedAndHover) {
      item.images.insert({{"selected", selected}, {"hover", hover}});
      item.titles.insert({{"selected", "S"}, {"hover", "H"}});
    }
    c.act(item);
    EXPECT_EQ(item.buttonImage(), c.image) << c.what;
    EXPECT_EQ(item.buttonTitle(), c.title) << c.what;
  }

  // Disabled: the pointer looks change nothing.
  SegmentItem item(QRect(0, 0, 60, 24));
  item.images = {{"normal", normal}, {"hover", hover}};
  item.isEnable = false;
  int calls = 0;
  item.didSelectSegment = [&] { ++calls; };
  item.mouseEntered();
  item.mouseDown();
  // Still none, although a "normal" image is in the map: no look has been shown, and the disabled
  // handlers return before showing one.
  EXPECT_EQ(item.buttonImage(), std::nullopt);
  EXPECT_EQ(calls, 0);
  // selectSegment does not read isEnable, so the count goes from 0 to 1 and the item becomes
  // selected.
  item.selectSegment();  // the button's own action still works
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(item.isSelected);
}

TEST(SegmentItemTest, ClosureOrder) {
  SegmentItem item(QRect(0, 0, 60, 24));
  item.images = {{"normal", solid(Qt::gray)}, {"selected", solid(Qt::blue)}};
  item.titles = {{"normal", "N"}, {"selected", "S"}};
  // Puts "N" on the button first; without it the title would be empty when the closure reads it.
  item.setSelected(false);
  std::vector<QString> seen;
  // Records the title at the moment of the call, which makes the order visible: "N" means the
  // closure ran before the look changed, "S" after.
  item.didSelectSegment = [&] { seen.push_back(item.buttonTitle()); };

  // Through the button: the closure first, then the selected look.
  QTest::mouseClick(item.button(), Qt::LeftButton);
  ASSERT_EQ(seen, std::vector<QString>{"N"});
  EXPECT_EQ(item.buttonTitle(), "S");
  EXPECT_TRUE(item.isSelected);
  // setSelected copies the shown image to the alternate, so both are the blue one.
  EXPECT_EQ(item.buttonAlternateImage(), item.buttonImage());

  // The item's own press: the look first, then the closure; no selection.
  item.setSelected(false);
  item.mouseDown();
  EXPECT_EQ(seen, (std::vector<QString>{"N", "S"}));
  // mouseDown changes the look and calls the closure but leaves the flag to setSelected.
  EXPECT_FALSE(item.isSelected);
}

}  // namespace
