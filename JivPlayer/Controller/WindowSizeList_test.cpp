/*
 * Checks the size list against a real defaults file in a temporary folder, with ports that write
 * each call into one list of texts. Because all ports share that list, comparing it proves the
 * order of closing, applying and redrawing as well as the calls themselves. The front toggle is
 * checked on menus built in the test, with a `localized` that just wraps the key in angle
 * brackets.
 */
#include "Controller/WindowSizeList.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QJsonValue>
#include <QTemporaryDir>

namespace {

QString localized(const QString& key) { return "<" + key + ">"; }

class WindowSizeListTest : public ::testing::Test {
 protected:
  // Declaration order matters: the store's path comes from the folder, so the folder must be built
  // first and is removed last.
  QTemporaryDir folder;
  jv::DefaultsStore defaults{folder.path() + "/defaults.json"};
  QStringList calls;
  WindowSizeList list{
      [this]() -> jv::DefaultsStore& { return defaults; },
      {[this] { calls << "resign"; },
       [this](WindowSizeType t) { calls << "apply " + rawValueOf(t); },
       [this](int id, int state) { calls << QStringLiteral("image %1 %2").arg(id).arg(state); }}};
  // Gives "none" when no text is stored, which tells an untouched store from one holding
  // "default".
  QString stored() const {
    return defaults.value(WindowSizeList::kTypeKey).toString(QStringLiteral("none"));
  }
};

// Only exact texts count: "Long" fails on its capital and 3 is not a string, so both fall back to
// the default and image 29.
TEST_F(WindowSizeListTest, StoredTypeReadsExactlyOneOfTheThreeTextsElseDefault) {
  struct Case {
    QJsonValue value;
    WindowSizeType type;
    int image;
  } cases[] = {{QJsonValue(), WindowSizeType::defaultSize, 29},
               {QJsonValue("long"), WindowSizeType::longSide, 30},
               {QJsonValue("Long"), WindowSizeType::defaultSize, 29},
               {QJsonValue("width"), WindowSizeType::width, 31},
               {QJsonValue(3), WindowSizeType::defaultSize, 29},
               {QJsonValue("wide"), WindowSizeType::defaultSize, 29}};
  for (const Case& c : cases) {
    defaults.set(WindowSizeList::kTypeKey, c.value);
    EXPECT_EQ(list.storedType(), c.type) << c.value.toVariant().toString().toStdString();
    calls.clear();
    list.updateWindowSizeButton(1);
    EXPECT_EQ(calls, QStringList{QStringLiteral("image %1 1").arg(c.image)});
  }
}

TEST_F(WindowSizeListTest, RowsSelectTheStoredTypeAndPickingWidthStoresAndAppliesAfterClosing) {
  std::vector<std::unique_ptr<WindowSizeEvent>> rows =
      list.rows(localized, [this](const WindowSizeEvent& row) { list.changeWindowSizeWith(&row); });
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0]->displayName(), "<window_size_item_default>");
  EXPECT_EQ(rows[1]->displayName(), "<window_size_item_long_side>");
  EXPECT_EQ(rows[2]->displayName(), "<window_size_item_width>");
  EXPECT_TRUE(rows[0]->isSelected);
  EXPECT_FALSE(rows[1]->isSelected || rows[2]->isSelected);

  // Stands for a click on the width row. The image must be 31, not 29, which shows that the type
  // was stored before the button was redrawn.
  rows[2]->mouseDownHandler();
  EXPECT_EQ(calls, (QStringList{"resign", "apply width", "image 31 0"}));
  EXPECT_EQ(stored(), "width");
  EXPECT_TRUE(list.rows(localized, {})[2]->isSelected);

  // A later first frame applies the stored type again without storing.
  calls.clear();
  // A second store on the same file sees "width" only if the pick above reached the disk.
  jv::DefaultsStore reread(folder.path() + "/defaults.json");
  WindowSizeList later([&]() -> jv::DefaultsStore& { return reread; },
                       {[this] { calls << "resign"; },
                        [this](WindowSizeType t) { calls << "apply " + rawValueOf(t); },
                        {}});
  // The image port of `later` is empty, so no image entry follows the two calls.
  later.changeWindowSizeWith(nullptr);
  EXPECT_EQ(calls, (QStringList{"resign", "apply width"}));
}

// Applying the default for a first frame must not write it, so the store still reads "none".
TEST_F(WindowSizeListTest, FirstFrameWithNothingStoredAppliesDefaultAndStoresNothing) {
  list.changeWindowSizeWith(nullptr);
  EXPECT_EQ(calls, (QStringList{"resign", "apply default", "image 29 0"}));
  EXPECT_EQ(stored(), "none");
}

TEST(WindowSizeListFrame, HundredByNinetySixCentredFourBelowTheButton) {
  const QRect button(500, 200, 32, 32);
  const QRect frame = WindowSizeList::listFrame(button, 3);
  EXPECT_EQ(frame.size(), QSize(100, 96));
  EXPECT_EQ(frame.x(), 516 - 50);
  // QRect::bottom() is y + height - 1, here 231, so adding 1 gives the true lower edge 232 and the
  // list starts at 236.
  EXPECT_EQ(frame.y(), button.bottom() + 1 + 4);
}

TEST(WindowFrontToggleTest, HandsTheAlwaysItemThenTheNeverItem) {
  QMenu front;
  QAction* never = front.addAction("<menu_item_title_front_never>");
  QAction* always = front.addAction("<menu_item_title_front_always>");
  front.addAction("<menu_item_title_front_playing>");
  // Starts from a mode that is not "always", so the first press must give the always item and the
  // second the never item. The "playing" item is never a target.
  bool frontAlways = false;  // "while playing" chosen from the menu
  frontAlways = !frontAlways;
  EXPECT_EQ(WindowFrontToggle::targetItem(&front, frontAlways, localized), always);
  EXPECT_EQ(WindowFrontToggle::imageOf(frontAlways), 28);
  frontAlways = !frontAlways;
  EXPECT_EQ(WindowFrontToggle::targetItem(&front, frontAlways, localized), never);
  EXPECT_EQ(WindowFrontToggle::imageOf(frontAlways), 27);
  EXPECT_EQ(WindowFrontToggle::targetItem(nullptr, true, localized), nullptr);
  QMenu empty;
  EXPECT_EQ(WindowFrontToggle::targetItem(&empty, true, localized), nullptr);
}

}  // namespace
