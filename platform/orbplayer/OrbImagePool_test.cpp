#include "platform/orbplayer/OrbImagePool.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr QImage::Format kFormat = QImage::Format_RGB32;
const QSize kSize(64, 36);

// Draws `value` over the whole image as a renderer would, through bits().
void fill(QImage& image, uchar value) {
  uchar* bits = image.bits();
  std::fill(bits, bits + image.sizeInBytes(), value);
}

TEST(OrbImagePool, FramesHandedOverAndLetGoAreDrawnInPlace) {
  OrbImagePool pool;
  QImage held;  // the GUI thread's frame: the last one handed over
  std::vector<const uchar*> buffers;
  for (int frame = 0; frame < 30; ++frame) {
    QImage& target = pool.writable(kSize, kFormat);
    const uchar* before = target.constBits();
    fill(target, static_cast<uchar>(frame));
    // Drawing never copied the image first: the pixels stayed where they were.
    EXPECT_EQ(target.constBits(), before) << "frame " << frame;
    held = target;  // handed over; the previous frame is let go
    buffers.push_back(before);
  }
  // Two images take turns; no new buffer after them.
  EXPECT_EQ(pool.made(), 2);
  EXPECT_NE(buffers[0], buffers[1]);
  EXPECT_EQ(buffers[28], buffers[0]);
  EXPECT_EQ(buffers[29], buffers[1]);
}

TEST(OrbImagePool, AHeldFrameIsNeverDrawnOver) {
  OrbImagePool pool;
  std::vector<QImage> kept;  // a slow painter and a capture hold every frame
  for (int frame = 0; frame < 8; ++frame) {
    QImage& target = pool.writable(kSize, kFormat);
    for (const QImage& old : kept)
      EXPECT_NE(target.constBits(), old.constBits()) << "frame " << frame;
    fill(target, static_cast<uchar>(frame + 1));
    kept.push_back(target);
  }
  for (int frame = 0; frame < 8; ++frame) {
    EXPECT_EQ(kept[frame].constBits()[0], frame + 1);
    EXPECT_EQ(kept[frame].constBits()[kept[frame].sizeInBytes() - 1], frame + 1);
  }
  // Once they are let go, the pool's own images are used again.
  kept.clear();
  const int made = pool.made();
  for (int frame = 0; frame < 4; ++frame) {
    QImage held = pool.writable(kSize, kFormat);
    (void)held;
  }
  EXPECT_EQ(pool.made(), made);
}

// A GUI thread a frame behind makes the pool draw into a third image; once
// frames flow again two take turns, and the spare (like an image of the
// view's old size) is let go after kIdleTurns frames, to be made anew only
// when needed again.
TEST(OrbImagePool, AnImageNobodyHoldsForAWhileIsLetGo) {
  OrbImagePool pool;
  const QSize oldSize(32, 18);
  QImage shown = pool.writable(oldSize, kFormat);  // before the view was resized
  shown = QImage();
  QImage latest;
  shown = pool.writable(kSize, kFormat);
  latest = pool.writable(kSize, kFormat);  // finished, not taken yet: both held
  QImage& third = pool.writable(kSize, kFormat);
  EXPECT_EQ(pool.kept(), 3);
  const int made = pool.made();
  shown = latest;
  latest = third;
  for (int frame = 0; frame < OrbImagePool::kIdleTurns + 2; ++frame) {
    QImage& target = pool.writable(kSize, kFormat);
    fill(target, static_cast<uchar>(frame));
    shown = target;  // the GUI thread keeps up: takes each frame at once
    latest = shown;
  }
  EXPECT_EQ(pool.made(), made) << "frames flowing made new images";
  EXPECT_EQ(pool.kept(), 2);
  // Behind again: a third image is made.
  latest = QImage();
  QImage behind = pool.writable(kSize, kFormat);
  QImage& again = pool.writable(kSize, kFormat);
  EXPECT_NE(again.constBits(), behind.constBits());
  EXPECT_NE(again.constBits(), shown.constBits());
  EXPECT_EQ(pool.made(), made + 1);
  EXPECT_EQ(pool.kept(), 3);
}

// The renderer waits instead of making a third image while the GUI thread
// is late: wouldGrow() says so exactly while both images that take turns
// are held, and a frame let go in the meantime is drawn over in place.
TEST(OrbImagePool, TellsWhenOnlyAThirdImageWouldDo) {
  OrbImagePool pool;
  EXPECT_FALSE(pool.wouldGrow()) << "an empty pool";
  QImage shown = pool.writable(kSize, kFormat);
  EXPECT_FALSE(pool.wouldGrow()) << "one image, held";
  QImage latest = pool.writable(kSize, kFormat);  // finished, not taken yet
  EXPECT_TRUE(pool.wouldGrow());
  // The GUI thread takes the latest frame and lets go of the one it showed.
  const uchar* freed = shown.constBits();
  shown = latest;
  EXPECT_FALSE(pool.wouldGrow());
  QImage& next = pool.writable(kSize, kFormat);
  EXPECT_EQ(next.constBits(), freed);
  EXPECT_EQ(pool.made(), 2);
  // Waited out: a third image is made, and while the holders keep theirs
  // the pool goes on without waiting again.
  latest = next;
  EXPECT_TRUE(pool.wouldGrow());
  QImage third = pool.writable(kSize, kFormat);
  EXPECT_EQ(pool.made(), 3);
  EXPECT_FALSE(pool.wouldGrow()) << "three images, all held";
}

TEST(OrbImagePool, ANewSizeFormatOrRowLengthGetsAnImageOfItsOwn) {
  struct Case {
    QSize size;
    QImage::Format format;
    qsizetype bytesPerLine;  // 0: packed
  };
  const Case cases[] = {
      {QSize(64, 36), kFormat, 0},
      {QSize(128, 72), kFormat, 0},
      {QSize(128, 72), QImage::Format_RGBX8888, 0},
      {QSize(128, 72), kFormat, 640},
      {QSize(64, 36), kFormat, 0},
  };
  OrbImagePool pool;
  for (const Case& c : cases) {
    QImage& target = pool.writable(c.size, c.format, c.bytesPerLine);
    EXPECT_EQ(target.size(), c.size);
    EXPECT_EQ(target.format(), c.format);
    EXPECT_EQ(target.bytesPerLine(), c.bytesPerLine ? c.bytesPerLine : c.size.width() * 4);
    EXPECT_TRUE(target.isDetached());
  }
}

}  // namespace
