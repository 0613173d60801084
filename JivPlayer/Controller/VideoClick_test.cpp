/*
 * Checks both position rules with tables of points, chosen inside each zone and just outside it.
 */
#include "Controller/VideoClick.h"

#include <gtest/gtest.h>

namespace {

// With a height of 500, y = 22 gives 478 >= 478 and is still the top bar, while y = 23 gives 477
// and acts. The bar covers x 200 to 600, so (100, 420) lies beside it.
TEST(VideoClickTest, TopBarAndFloatingBarOnlyRecordTheClick) {
  const QSizeF window(800, 500);
  const QRectF bar(200, 400, 400, 60);
  const struct {
    const char* name;
    QPointF point;
    bool acts;
  } rows[] = {
      {"middle of the video", {400, 250}, true},  {"top bar", {400, 10}, false},
      {"top bar's lower edge", {400, 22}, false}, {"just under the top bar", {400, 23}, true},
      {"on the floating bar", {300, 420}, false}, {"beside the floating bar", {100, 420}, true},
  };
  for (const auto& row : rows)
    EXPECT_EQ(video_click::clickActs(row.point, window, bar), row.acts) << row.name;
}

TEST(VideoClickTest, DoubleClickTogglesExceptOnTheTopBarButtonsOrWithNothingLoaded) {
  // Fractional sizes go through the truncation: (700, 10) is 490.4 from the bottom, above 478,
  // while (700, 30) is 470.4 and acts.
  const QSizeF window(800.6, 500.4);
  const struct {
    const char* name;
    QPointF point;
    bool loaded;
    bool acts;
  } rows[] = {
      {"middle", {400, 250}, true, true},
      {"nothing loaded", {400, 250}, false, false},
      {"top-right corner", {700, 10}, true, false},
      {"top bar left of the buttons", {600, 10}, true, true},
      {"right edge under the top bar", {700, 30}, true, true},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(video_click::doubleClickActs(row.point, window, row.loaded), row.acts) << row.name;
  }
}

}  // namespace
