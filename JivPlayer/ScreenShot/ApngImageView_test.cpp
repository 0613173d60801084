#include "ScreenShot/ApngImageView.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "ScreenShot/AnimatedImageWriter.h"

namespace {

// The preview of a written APNG: frames drawn at imageSize, one display
// position per tick while playing, held while not, without end for the
// panel's loop count.
TEST(ApngImageViewTest, PlaysAWrittenApngAtItsSize) {
  QTemporaryDir dir;
  const QString path = dir.filePath("a.png");
  QList<QImage> frames;
  for (QColor c : {QColor(Qt::red), QColor(Qt::green), QColor(Qt::blue)}) {
    QImage image(64, 36, QImage::Format_RGB32);
    image.fill(c);
    frames << image;
  }
  ASSERT_TRUE(animated_image::encode(frames, 64, 36, animated_image::Kind::apng, path));
  const auto image = ApngImage::open(path, -1, 1);
  ASSERT_TRUE(image);

  ApngImageView view;
  view.resize(320, 180);
  view.imageSize = QSizeF(128, 72);
  view.frameRate = 0.1;
  view.setApngImage(image, 20);
  EXPECT_TRUE(view.caching());
  EXPECT_EQ(view.shownFrame().size(), QSize(128, 72));
  EXPECT_GT(qRed(view.shownFrame().pixel(5, 5)), 200);

  view.timerFired();  // not playing: held
  EXPECT_EQ(view.shownIndex(), 0);
  view.setPlay(true);
  QList<int> shown;
  for (int i = 0; i < 7; ++i) {
    view.timerFired();
    shown << view.shownIndex();
  }
  EXPECT_EQ(shown, (QList<int>{0, 1, 2, 0, 1, 2, 0}));
  EXPECT_TRUE(view.play());
  EXPECT_GT(qRed(view.shownFrame().pixel(5, 5)), 200);  // frame 0 again

  // A limit the frames do not fit: nothing is kept, frames are made per tick.
  view.imageSize = QSizeF(4000, 4000);
  view.setApngImage(image, 20);
  EXPECT_FALSE(view.caching());
  EXPECT_FALSE(view.play());
}

}  // namespace
