/*
 * Checks the image helpers on small painted pictures whose colours tell where each pixel went, and
 * the caption placement on plain numbers. The first test follows single pixels through mirroring,
 * turning and resizing. The second covers JPEG output and the empty results for missing input. The
 * third first checks the layout alone, then draws a caption and compares the touched pixels with
 * the rectangle the layout gives for the same arguments.
 */
#include "JVBasicService/NSImage.h"

#include <gtest/gtest.h>

#include <QPainter>

namespace {

// The lower band takes h - h / 2 rows, so an odd height leaves no unpainted row: 5 rows split into
// 2 and 3.
QImage twoBands(int w, int h, QColor top, QColor bottom) {
  QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
  QPainter p(&image);
  p.fillRect(0, 0, w, h / 2, top);
  p.fillRect(0, h / 2, w, h - h / 2, bottom);
  return image;
}

TEST(NSImageTest, FlipTurnAndResizeMakeNewImagesOfTheExpectedSize) {
  const QImage source = twoBands(40, 20, Qt::red, Qt::blue);
  const QImage flipped = NSImage::flipped(source);
  EXPECT_EQ(flipped.size(), source.size());
  // QColor built from a pixel value drops the alpha and counts as opaque, so the checks for clear
  // margins further down read qAlpha instead.
  EXPECT_EQ(QColor(flipped.pixel(5, 0)), QColor(Qt::blue));
  EXPECT_EQ(QColor(flipped.pixel(5, 19)), QColor(Qt::red));
  EXPECT_EQ(QColor(source.pixel(5, 0)), QColor(Qt::red));  // the source is left alone

  // 200 x 100 turned by 90: the canvas keeps its size, the picture stands in
  // the middle 100 x 100 (cut to the canvas) and the margins are clear.
  QImage wide(200, 100, QImage::Format_ARGB32_Premultiplied);
  wide.fill(Qt::green);
  const QImage turned = NSImage::rotated(wide, 90);
  EXPECT_EQ(turned.size(), QSize(200, 100));
  EXPECT_EQ(qAlpha(turned.pixel(10, 50)), 0);
  EXPECT_EQ(qAlpha(turned.pixel(190, 50)), 0);
  // Turned about the centre, the picture covers x from 50 to 150, so x = 100 and x = 60 lie inside
  // it while x = 10 and x = 190 do not.
  EXPECT_EQ(QColor(turned.pixel(100, 50)), QColor(Qt::green));
  EXPECT_EQ(QColor(turned.pixel(60, 5)), QColor(Qt::green));

  // Counterclockwise: the top band of a square ends on the left.
  const QImage square = twoBands(40, 40, Qt::red, Qt::blue);
  // A clockwise turn would put red on the right, so the two samples pin the direction as well as
  // the angle.
  const QImage quarter = NSImage::rotated(square, 90);
  EXPECT_EQ(QColor(quarter.pixel(5, 20)), QColor(Qt::red));
  EXPECT_EQ(QColor(quarter.pixel(35, 20)), QColor(Qt::blue));

  QImage hundred(100, 100, QImage::Format_RGB32);
  hundred.fill(Qt::white);
  EXPECT_EQ(NSImage::resizeTo(hundred, QSizeF(50, 20)).size(), QSize(50, 20));
  EXPECT_EQ(NSImage::resizeImageWithW(hundred, 30, 70).size(), QSize(30, 70));
  // The sample is taken in the middle, away from edges that smooth scaling may blend.
  EXPECT_EQ(QColor(NSImage::resizeTo(hundred, QSizeF(50, 20)).pixel(25, 10)), QColor(Qt::white));
}

TEST(NSImageTest, JpegDataBeginsWithTheStartOfImageMarkerAndNoneForNoImage) {
  const QImage source = twoBands(64, 48, Qt::red, Qt::blue);
  const auto half = NSImage::jpegData(source, 0.5f);
  ASSERT_TRUE(half.has_value());
  ASSERT_GE(half->size(), 2);
  // Plain char may be signed, and 0xFF would then read as -1, hence the cast before comparing.
  EXPECT_EQ(static_cast<unsigned char>((*half)[0]), 0xFF);
  EXPECT_EQ(static_cast<unsigned char>((*half)[1]), 0xD8);
  const QImage back = QImage::fromData(*half, "JPG");
  // Only the size is compared, since JPEG does not keep exact pixel values.
  EXPECT_EQ(back.size(), source.size());
  const auto best = NSImage::jpegData(source, 1.0f);
  ASSERT_TRUE(best.has_value());
  EXPECT_GT(best->size(), half->size());

  EXPECT_FALSE(NSImage::jpegData(QImage(), 0.5f).has_value());
  EXPECT_FALSE(NSImage::cgImage(QImage()).has_value());
  EXPECT_FALSE(NSImage::fromTexture(std::nullopt).has_value());
  EXPECT_FALSE(NSImage::imageWithName(QStringLiteral("no_such_image_anywhere")).has_value());
  const auto frame = NSImage::fromTexture(source);
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(QColor(frame->pixel(0, 0)), QColor(Qt::red));  // top-down already
}

TEST(NSImageTest, CaptionSizeAndPlaces) {
  NSImage::CaptionContext context;
  context.bottomCenterTextFieldY = 40;
  context.playerViewHeight = 600;
  const QSizeF size(1280, 720);
  const QString text = QStringLiteral("Hello");

  // Font scale 50 on a 720-high image: 36.
  const auto other = NSImage::captionLayout(size, text, QString(), 4, 50, context);
  ASSERT_TRUE(other.has_value());
  EXPECT_DOUBLE_EQ(other->pointSize, 36.0);
  // The text height depends on the font the machine has, so it is taken from the result and the
  // other expectations are built on it.
  const double t = other->rectFromBottom.height();
  EXPECT_GT(t, 0);
  // The width is 1280 less 10 on each side, which gives 1260.
  EXPECT_EQ(other->rectFromBottom, QRectF(10, 10, 1260, t));
  EXPECT_DOUBLE_EQ(other->rect.bottom(), 710.0);  // 10 above the bottom edge

  struct Case {
    int position;
    double y;
  };
  // Codes 5 and 8 measure against the player view's height of 600, not the image's 720. Code 8
  // gives y = 600 - t from the bottom, so its top-down row is 720 - (600 - t) - t = 120. Codes 0
  // and 9 stand for the values without a place of their own.
  for (const Case& c :
       {Case{2, 40}, Case{5, (600 - t) * 0.5}, Case{8, 600 - t}, Case{0, 10}, Case{9, 10}}) {
    const auto layout = NSImage::captionLayout(size, text, QString(), c.position, 50, context);
    ASSERT_TRUE(layout.has_value()) << c.position;
    EXPECT_DOUBLE_EQ(layout->rectFromBottom.y(), c.y) << c.position;
    EXPECT_DOUBLE_EQ(layout->rect.y(), 720 - c.y - t) << c.position;
  }

  // Without a player view the middle and top places have no measure: the
  // copy comes back without a caption.
  NSImage::CaptionContext noWindow;
  EXPECT_FALSE(NSImage::captionLayout(size, text, QString(), 5, 50, noWindow).has_value());
  EXPECT_FALSE(NSImage::captionLayout(size, text, QString(), 8, 50, noWindow).has_value());
  QImage black(320, 180, QImage::Format_ARGB32_Premultiplied);
  black.fill(Qt::black);
  EXPECT_EQ(NSImage::drawingCaption(black, text, QString(), Qt::white, 8, 50, noWindow), black);

  // Code 2 on a real image: white pixels appear only inside the rectangle.
  NSImage::CaptionContext bottom;
  // The player view's height stays unset here, as code 2 needs only the bottom line.
  bottom.bottomCenterTextFieldY = 20;
  const QImage captioned =
      NSImage::drawingCaption(black, QStringLiteral("WWWW"), QString(), Qt::white, 2, 200, bottom);
  const auto layout = NSImage::captionLayout(QSizeF(black.size()), QStringLiteral("WWWW"),
                                             QString(), 2, 200, bottom);
  ASSERT_TRUE(layout.has_value());
  int inside = 0, outside = 0;
  for (int y = 0; y < captioned.height(); ++y) {
    for (int x = 0; x < captioned.width(); ++x) {
      // Dim pixels from smoothed glyph edges are not counted, and the rectangle is widened by one
      // pixel on each side to allow for rounding.
      if (qRed(captioned.pixel(x, y)) < 128) continue;
      (layout->rect.adjusted(-1, -1, 1, 1).contains(QPointF(x, y)) ? inside : outside) += 1;
    }
  }
  // Without this check the test would also pass when no text was drawn at all.
  EXPECT_GT(inside, 0);
  EXPECT_EQ(outside, 0);
}

}  // namespace
