#include "platform/orbplayer/OrbFrameLayout.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/orbplayer/OrbImagePool.h"

namespace {

using orb_frame::kAlign;
using orb_frame::kMostShift;

bool onBoundary(const void* pointer) {
  return reinterpret_cast<std::uintptr_t>(pointer) % kAlign == 0;
}

// Every row of any width starts on the boundary and has room for the
// frame's pixels moved up to kMostShift into it.
TEST(OrbFrameLayout, RowsAreOnTheBoundaryWithRoomForTheShift) {
  for (int width : {1, 15, 16, 17, 400, 1788, 1919, 1920, 3840}) {
    const qsizetype bytes = orb_frame::bytesPerLine(width);
    EXPECT_EQ(bytes % kAlign, 0) << width;
    EXPECT_GE(bytes, (qsizetype(width) + kMostShift) * 4) << width;
    EXPECT_LT(bytes, (qsizetype(width) + kMostShift) * 4 + kAlign) << width;
  }
}

// The shift puts the picture's left edge on the boundary: pixel `left` of
// the shifted frame lies on it.
TEST(OrbFrameLayout, TheShiftPutsThePicturesLeftEdgeOnTheBoundary) {
  const struct {
    int left, shift;
  } cases[] = {{0, 0}, {16, 0}, {66, 14}, {1, 15}, {15, 1}, {85, 11}, {240, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(orb_frame::shiftFor(c.left), c.shift) << c.left;
    EXPECT_EQ((c.left + c.shift) * 4 % kAlign, 0) << c.left;
  }
}

// A shifted frame is a window onto its image's memory: the same pixels, the
// image held (so the pool draws no later frame into it) until the frame and
// every copy of it are gone.
TEST(OrbFrameLayout, AShiftedFrameShowsItsImagesPixelsAndHoldsIt) {
  OrbImagePool pool;
  const QSize size(100, 20);
  const int shift = 5;
  QImage& image = pool.writable(size, QImage::Format_RGB32, orb_frame::bytesPerLine(size.width()));
  ASSERT_TRUE(onBoundary(image.constBits()));
  for (int y = 0; y < size.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.bits() + y * image.bytesPerLine());
    for (int x = 0; x < size.width() + shift; ++x) row[x] = qRgb(x, y, 7);
  }
  const uchar* memory = image.constBits();
  QImage frame = orb_frame::shifted(image, size, shift);
  EXPECT_EQ(frame.size(), size);
  EXPECT_EQ(frame.constBits(), memory + shift * 4);
  EXPECT_EQ(frame.bytesPerLine(), image.bytesPerLine());
  EXPECT_EQ(frame.pixel(0, 0), qRgb(shift, 0, 7));
  EXPECT_EQ(frame.pixel(size.width() - 1, size.height() - 1),
            qRgb(size.width() - 1 + shift, size.height() - 1, 7));
  QImage copy = frame;
  frame = QImage();
  EXPECT_FALSE(image.isDetached()) << "let go while a copy of the frame lives";
  copy = QImage();
  EXPECT_TRUE(image.isDetached());
  // No shift: the image itself.
  EXPECT_EQ(orb_frame::shifted(image, size, 0).constBits(), image.constBits());
}

TEST(OrbFrameLayout, PlainImagesHaveTheRowsAskedForOnTheBoundary) {
  const QSize size(30, 7);
  const QImage packed = orb_frame::plainImage(size, QImage::Format_RGB32, 0);
  EXPECT_EQ(packed.bytesPerLine(), 30 * 4);
  const qsizetype rows = orb_frame::bytesPerLine(size.width());
  QImage spaced = orb_frame::plainImage(size, QImage::Format_RGB32, rows);
  EXPECT_EQ(spaced.size(), size);
  EXPECT_EQ(spaced.bytesPerLine(), rows);
  EXPECT_TRUE(onBoundary(spaced.constBits()));
  spaced.fill(qRgb(1, 2, 3));
  EXPECT_EQ(spaced.pixel(29, 6), qRgb(1, 2, 3));
}

}  // namespace
