#include "View/ContentsBlink.h"

#include <gtest/gtest.h>

#include "View/ControlWidgets.h"
#include "Controller/QJMainWindowController.h"
#include "JVBasicService/ViewLayer.h"
#include "JVTheme/ThemeColorManager.h"

namespace {

QImage filled(QColor color) {
  QImage image(4, 4, QImage::Format_ARGB32);
  image.fill(color);
  return image;
}

// The cast button's group: both fades start with the group, so the later one
// shows for the first half-second and the button's own look for the second.
TEST(ContentsBlinkTest, TheLastRunningStepDecidesAndTheGroupStartsOver) {
  const QImage normal = filled(Qt::white);
  const QImage hover = filled(Qt::blue);
  const ContentsBlink blink({{normal, hover, 500}, {hover, normal, 500}}, 1000);
  const struct {
    double ms;
    bool own;  // the button's own image shows
    QRgb from;
    double mix;
  } table[] = {
      {0, false, hover.pixel(0, 0), 0},
      {250, false, hover.pixel(0, 0), 0.5},
      {499, false, hover.pixel(0, 0), 0.998},
      {500, true, 0, 0},
      {999, true, 0, 0},
      {1000, false, hover.pixel(0, 0), 0},
      {1e9 + 250, false, hover.pixel(0, 0), 0.5},
  };
  for (const auto& row : table) {
    const auto frame = blink.frameAt(row.ms);
    ASSERT_EQ(!frame, row.own) << row.ms;
    if (!frame) continue;
    EXPECT_EQ(frame->from->pixel(0, 0), row.from) << row.ms;
    EXPECT_EQ(frame->to->pixel(0, 0), normal.pixel(0, 0)) << row.ms;
    EXPECT_NEAR(frame->mix, row.mix, 1e-9) << row.ms;
  }
  EXPECT_FALSE(ContentsBlink({}, 1000).frameAt(10));
  EXPECT_FALSE(ContentsBlink({{normal, hover, 500}}, 0).frameAt(10));
}

TEST(ContentsBlinkTest, TwoStartsAndOneStopLeaveNoBlinkAndTheHoverImage) {
  QJNSZMButton button;
  button.resize(24, 24);
  button.setThemeImage(71, 0);
  QJMainWindowController::startCastViewAnimation(&button);
  EXPECT_EQ(button.themeImageId(), 71);
  EXPECT_EQ(button.themeImageState(), 1);
  EXPECT_EQ(button.contentsAnimationCount(), 1);
  EXPECT_NE(ViewLayer::existing(&button), nullptr);
  QJMainWindowController::startCastViewAnimation(&button);
  EXPECT_EQ(button.contentsAnimationCount(), 2);
  // The blink paints over the theme's two looks.
  EXPECT_FALSE(button.grab().isNull());
  QJMainWindowController::stopViewAnimation(&button);
  EXPECT_EQ(button.contentsAnimationCount(), 0);
  EXPECT_EQ(button.themeImageState(), 1);
  EXPECT_EQ(button.shownImage(),
            ThemeColorManager::image(static_cast<EnumImage>(71), static_cast<EnumShowState>(1)));
  EXPECT_FALSE(button.shownImage().isNull());
  // Stopping what does not blink, or nothing, is harmless.
  QJMainWindowController::stopViewAnimation(&button);
  QJMainWindowController::stopViewAnimation(nullptr);
  QJMainWindowController::startCastViewAnimation(nullptr);
}

}  // namespace
