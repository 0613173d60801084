/*
 * Drives the list with hand-made events sent straight to the rows, so no window or real mouse is
 * needed, and reads the results from the widgets' palettes and flags instead of painted pixels.
 * The press test also listens on the shared notification centre, to tell what a row posts at once
 * from what the list does a turn later.
 */
#include "ScreenShot/PopOverViewController.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEnterEvent>
#include <QMouseEvent>

#include "JVTheme/ThemeColorManager.h"
#include "Main/ShellNotifications.h"

namespace {

QColor colorOf(int object) {
  return ThemeColorManager::color(static_cast<EnumUiObject>(object), EnumShowState::normal);
}
QColor labelColor(PopItemView* row) { return row->label->palette().color(QPalette::WindowText); }

TEST(PopOverViewControllerTest, RowsMarkTheCurrentChoice) {
  // Were both theme colours equal, the label checks below couldn't tell a selected row from a
  // normal one.
  ASSERT_NE(colorOf(8), colorOf(45));
  PopOverViewController popover;
  popover.currentString = "480x270";
  popover.reloadItems({"640x360", "480x270", "320x180"});
  EXPECT_EQ(popover.height(), 96);
  const QList<PopItemView*> rows = popover.rows();
  ASSERT_EQ(rows.size(), 3);
  EXPECT_EQ(labelColor(rows[0]), colorOf(45));
  EXPECT_EQ(labelColor(rows[1]), colorOf(8));
  EXPECT_EQ(labelColor(rows[2]), colorOf(45));
  EXPECT_TRUE(rows[1]->isselect);
  EXPECT_EQ(rows[0]->separator, nullptr);
  ASSERT_NE(rows[1]->separator, nullptr);
  EXPECT_EQ(rows[1]->separator->palette().color(QPalette::Window), colorOf(37));

  // A second load on the same object must replace the rows: two choices at 32 each give 64, and a
  // string matching neither leaves both unmarked.
  popover.currentString = "none of them";
  popover.reloadItems({"GIF", "APNG"});
  EXPECT_EQ(popover.height(), 64);
  for (PopItemView* row : popover.rows()) EXPECT_FALSE(row->isselect);
}

TEST(PopOverViewControllerTest, HoverAndPress) {
  PopOverViewController popover;
  popover.currentString = "b";
  popover.reloadItems({"a", "b", "c"});
  // These pointers hold for the whole test because the list isn't reloaded.
  const QList<PopItemView*> rows = popover.rows();
  QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(rows[0], &enter);
  EXPECT_EQ(labelColor(rows[0]), colorOf(8));
  QCoreApplication::sendEvent(rows[0], &leave);
  EXPECT_EQ(labelColor(rows[0]), colorOf(45));
  QCoreApplication::sendEvent(rows[1], &leave);  // the selected row keeps its colour
  EXPECT_EQ(labelColor(rows[1]), colorOf(8));

  QList<QObject*> posted;
  auto& center = jv::NotificationCenter::defaultCenter();
  const auto token =
      center.addObserver(ShellNotifications::popItemMouseDown,
                         [&](const jv::Notification& n) { posted << n.object.value<QObject*>(); });
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(rows[2], &press);
  // The callback writes to the local `posted` by reference, so it is removed before that list goes
  // out of scope.
  center.removeObserver(token);
  EXPECT_EQ(posted, QList<QObject*>{rows[2]});
  EXPECT_TRUE(rows[1]->isselect);  // the list reacts on a later turn
  // Runs the list's zero-delay timer, which moves the mark from row 1 to row 2.
  QCoreApplication::processEvents();
  EXPECT_FALSE(rows[1]->isselect);
  EXPECT_TRUE(rows[2]->isselect);
  EXPECT_EQ(labelColor(rows[1]), colorOf(45));
  EXPECT_EQ(labelColor(rows[2]), colorOf(8));
}

}  // namespace
