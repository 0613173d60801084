#include "Controller/StartScreenLayout.h"

#include <gtest/gtest.h>

namespace {

TEST(StartScreenLayoutTest, TheLogoAreaSitsAboveTheBottomAndKeepsToTheScreen) {
  const struct {
    QSize screen;
    QRect area;
  } rows[] = {
      {QSize(980, 572), QRect(220, 181, 540, 291)},  // the default window
      {QSize(980, 550), QRect(220, 159, 540, 291)},  // under a menu bar
      {QSize(600, 400), QRect(30, 9, 540, 291)},     // narrower, and less room below
      {QSize(600, 250), QRect(30, 0, 540, 250)},     // lower than the area
      {QSize(0, 0), QRect(0, 0, 0, 0)},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(start_screen::logoAreaFrame(row.screen), row.area)
        << row.screen.width() << "x" << row.screen.height();
  }
}

}  // namespace
