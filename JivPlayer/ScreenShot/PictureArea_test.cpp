#include "ScreenShot/PictureArea.h"

#include <gtest/gtest.h>

namespace {

TEST(PictureAreaTest, MarginsGiveThePicturesShapeWhichLiesCentredInTheView) {
  // A 16:9 picture in a 1280x646 view: bars left and right.
  const auto wide = picture_area::pictureAspect(1280, 646, 66, 66, 0, 0);
  ASSERT_TRUE(wide);
  EXPECT_NEAR(*wide, 1148.0 / 646, 1e-9);
  const auto pillar = picture_area::centredIn(QSizeF(1280, 646), wide);
  ASSERT_TRUE(pillar);
  EXPECT_NEAR(pillar->x(), 66.0 / 1280, 1e-9);
  EXPECT_NEAR(pillar->width(), 1148.0 / 1280, 1e-9);
  EXPECT_EQ(pillar->height(), 1);
  // The engine has rendered at a new size meanwhile: its margins are of
  // that render, the picture's shape still holds for the frame at hand.
  const auto later = picture_area::pictureAspect(1600, 646, 226, 226, 0, 0);
  const auto again = picture_area::centredIn(QSizeF(1280, 646), later);
  ASSERT_TRUE(again);
  EXPECT_NEAR(again->width(), 1148.0 / 1280, 1e-9);
  // Bars above and below.
  const auto letter = picture_area::centredIn(
      QSizeF(640, 640), picture_area::pictureAspect(640, 640, 0, 0, 140, 140));
  ASSERT_TRUE(letter);
  EXPECT_NEAR(letter->y(), 140.0 / 640, 1e-9);
  EXPECT_NEAR(letter->height(), 360.0 / 640, 1e-9);
  // Nothing to capture.
  EXPECT_FALSE(picture_area::pictureAspect(0, 646, 0, 0, 0, 0));
  EXPECT_FALSE(picture_area::pictureAspect(100, 100, 50, 50, 0, 0));
  EXPECT_FALSE(picture_area::pictureAspect(100, 100, -1, 0, 0, 0));
  EXPECT_FALSE(picture_area::pictureAspect(100, NAN, 0, 0, 0, 0));
  EXPECT_FALSE(picture_area::centredIn(QSizeF(0, 100), 1.5));
  EXPECT_FALSE(picture_area::centredIn(QSizeF(100, 100), std::nullopt));
}

TEST(PictureAreaTest, ARenderOfTheViewIsCutToThePicture) {
  // Black bars around a white picture, rendered at twice the view's size.
  QImage frame(2560, 1292, QImage::Format_RGB32);
  frame.fill(Qt::black);
  for (int y = 0; y < frame.height(); ++y) {
    for (int x = 132; x < 2560 - 132; ++x) frame.setPixel(x, y, qRgb(255, 255, 255));
  }
  const QSizeF view(1280, 646);
  const auto area =
      picture_area::centredIn(view, picture_area::pictureAspect(1280, 646, 66, 66, 0, 0));
  const QImage cut = picture_area::crop(frame, area, view);
  EXPECT_EQ(cut.size(), QSize(2296, 1292));
  EXPECT_EQ(cut.pixel(0, 0), qRgb(255, 255, 255));
  EXPECT_EQ(cut.pixel(cut.width() - 1, cut.height() - 1), qRgb(255, 255, 255));
  EXPECT_EQ(picture_area::pictureSize(view, area), QSizeF(1148, 646));
  // A frame that is already the picture, and no area: as they are.
  const QImage native(1920, 1080, QImage::Format_RGB32);
  EXPECT_EQ(picture_area::crop(native, area, view).size(), QSize(1920, 1080));
  EXPECT_EQ(picture_area::crop(frame, std::nullopt, view).size(), frame.size());
  EXPECT_EQ(picture_area::pictureSize(view, std::nullopt), view);
}

TEST(PictureAreaTest, SubtitlePlacesFollowThePicture) {
  subtitle_overlay::Snapshot s;
  s.viewHeight = 640;
  s.bottomY = 160;
  const QSizeF view(640, 640);
  const auto area =
      picture_area::centredIn(view, picture_area::pictureAspect(640, 640, 0, 0, 140, 140));
  const subtitle_overlay::Snapshot p = picture_area::forPicture(s, view, area);
  EXPECT_NEAR(p.viewHeight, 360, 1e-9);
  EXPECT_NEAR(p.bottomY, 20, 1e-9);
  // A line in the bottom bar sits on the picture's bottom edge.
  s.bottomY = 40;
  EXPECT_EQ(picture_area::forPicture(s, view, area).bottomY, 0);
  // No area: unchanged.
  EXPECT_EQ(picture_area::forPicture(s, view, std::nullopt).bottomY, 40);
}

}  // namespace
