/*
 * Checks the geometry behind subtitle cover mode with plain numbers, so no widget or window is
 * needed. The crop tests start from one shared model whose video sits at half the window's size,
 * then feed it rectangles or a press, drag and release in the order a view would. The remaining
 * tests call the free functions directly: the selection layout, the choice of blur, the engine's
 * fractions and the test for a usable cover.
 */
#include "Cover/CropGeometry.h"

#include <gtest/gtest.h>

namespace {

using cover::CropModel;
using cover::DragSize;

TEST(CoverSelectionLayout, ANarrowWindowGrowsTo980AboutItsCentre) {
  const cover::SelectionLayout l = cover::selectionLayout(QSizeF(800, 450), 16.0 / 9, 1000);
  EXPECT_TRUE(l.resized);
  EXPECT_FALSE(l.aspectChanged);
  EXPECT_DOUBLE_EQ(l.window.width(), 980);
  EXPECT_DOUBLE_EQ(l.window.height(), 551.25);
  EXPECT_DOUBLE_EQ(l.playerView.y(), 90);
  EXPECT_DOUBLE_EQ(l.playerView.height(), 421.25);
  EXPECT_DOUBLE_EQ(l.playerView.width(), 980 * 421.25 / 551.25);
  EXPECT_DOUBLE_EQ(l.playerView.x(), (980 - l.playerView.width()) / 2);
}

TEST(CoverSelectionLayout, WideWindowsKeepTheirSizeAndLowScreensCapTheHeight) {
  // 1280 is already past 980, so just the player view shrinks: 720 - 130 = 590 high, with its
  // width scaled by 590 / 720.
  const cover::SelectionLayout wide = cover::selectionLayout(QSizeF(1280, 720), 16.0 / 9, 1000);
  EXPECT_FALSE(wide.resized);
  EXPECT_EQ(wide.window, QSizeF(1280, 720));
  EXPECT_EQ(wide.playerView, QRectF((1280 - 1280 * 590.0 / 720) / 2, 90, 1280 * 590.0 / 720, 590));
  // A square window would grow to 980 x 980, but the screen shows 700. The width stays 980 and the
  // height is cut, which is why the aspect ratio counts as changed.
  const cover::SelectionLayout low = cover::selectionLayout(QSizeF(400, 400), 1.0, 700);
  EXPECT_TRUE(low.aspectChanged);
  EXPECT_EQ(low.window, QSizeF(980, 700));
}

// The video rectangle of a 1000 x 600 window shrunk to half its size.
CropModel halfSizeVideo() {
  // The scale is 2 on both axes (1000 / 500 and 600 / 300), so a crop point (x, y) maps to ((x -
  // 250) * 2, (y - 90) * 2).
  CropModel m;
  m.videoRect = QRectF(250, 90, 500, 300);
  return m;
}

// Snapping is judged after scaling, in window points. A crop origin of (252, 92) maps to (4, 4)
// and becomes (0, 0) with its size unchanged, while a right edge at 500 + 496 = 996 stretches the
// width to 500. In the same way a top edge at 420 + 178 = 598 stretches the height to 180.
TEST(CropModel, TheMappingSnapsToTheWindowWithin6Points) {
  const QSizeF window(1000, 600);
  struct {
    const char* name;
    QRectF crop;
    QRectF cover;
  } const cases[] = {
      {"inside, scaled by two", QRectF(300, 140, 100, 50), QRectF(100, 100, 200, 100)},
      {"near the lower-left corner reaches (0, 0)", QRectF(252, 92, 100, 50),
       QRectF(0, 0, 200, 100)},
      {"near the right edge reaches the full width", QRectF(500, 140, 248, 50),
       QRectF(500, 100, 500, 100)},
      {"near the top edge reaches the full height", QRectF(300, 300, 100, 89),
       QRectF(100, 420, 200, 180)},
      {"the whole video is the whole window", QRectF(250, 90, 500, 300), QRectF(0, 0, 1000, 600)},
  };
  for (const auto& c : cases) {
    CropModel m = halfSizeVideo();
    m.dragRectChnaged(c.crop, window);
    EXPECT_EQ(m.coverRect, c.cover) << c.name;
    EXPECT_EQ(m.originSize, window) << c.name;
    // And back, as after a window resize.
    CropModel back = m;
    // Emptying cropRect first proves that the way back is computed from coverRect. A snapped cover
    // therefore returns to the video's edge: x is 250 for the second case, not the 252 that was
    // drawn.
    back.cropRect = QRectF();
    back.layoutCoverRect();
    EXPECT_NEAR(back.cropRect.x(), c.cover.x() / 2 + 250, 1e-9) << c.name;
  }
}

TEST(CropModel, DrawingANewRectangleSpansFromThePressAndStaysInTheVideo) {
  CropModel m = halfSizeVideo();
  ASSERT_TRUE(m.mouseDown(QPointF(400, 200)));
  EXPECT_TRUE(m.cropRectChanging);
  // The video ends at y = 90 + 300 = 390, so the pointer at 900 counts as 390 and the height is
  // 390 - 200 = 190. Dragging left of the press still gives a positive width, from 300 to 400.
  ASSERT_TRUE(m.mouseDragged(QPointF(300, 900), QSizeF(1000, 600)));  // held at the video's top
  EXPECT_EQ(m.cropRect, QRectF(300, 200, 100, 190));
  ASSERT_TRUE(m.mouseUp(QSizeF(1000, 600)));
  EXPECT_FALSE(m.cropRectChanging);
  // The handle is centred on the edge x = 300, from 297 to 303, and stops 3 short of each corner:
  // 200 + 3 = 203 and 190 - 6 = 184.
  EXPECT_EQ(m.leftRect, QRectF(297, 203, 6, 184));
  // A press outside the video goes on to the view.
  EXPECT_FALSE(m.mouseDown(QPointF(10, 10)));
}

TEST(CropModel, EdgeHandlesMoveTheirEdge) {
  const QSizeF window(1000, 600);
  struct {
    const char* name;
    QPointF press, to;
    DragSize edge;
    QRectF after;
  } const cases[] = {
      {"left handle to the right narrows",
       {300, 250},
       {340, 260},
       DragSize::left,
       QRectF(340, 200, 60, 100)},
      {"right handle to the right widens",
       {400, 250},
       {450, 250},
       DragSize::right,
       QRectF(300, 200, 150, 100)},
      {"top handle (minimum y) up shrinks",
       {350, 200},
       {350, 230},
       DragSize::top,
       QRectF(300, 230, 100, 70)},
      {"bottom handle (maximum y) up grows",
       {350, 300},
       {350, 330},
       DragSize::bottom,
       QRectF(300, 200, 100, 130)},
      {"left handle held inside the video",
       {300, 250},
       {100, 250},
       DragSize::left,
       QRectF(250, 200, 150, 100)},
  };
  for (const auto& c : cases) {
    CropModel m = halfSizeVideo();
    m.dragRectChnaged(QRectF(300, 200, 100, 100), window);
    // The presses below land on the edges themselves, so the handles must lie around this
    // rectangle first; otherwise a press would start a new rectangle instead of moving an edge.
    m.updateHandleRects();
    ASSERT_TRUE(m.mouseDown(c.press)) << c.name;
    EXPECT_TRUE(m.isDragging) << c.name;
    EXPECT_EQ(m.dragSize, c.edge) << c.name;
    ASSERT_TRUE(m.mouseDragged(c.to, window)) << c.name;
    EXPECT_EQ(m.cropRect, c.after) << c.name;
    m.mouseUp(window);
    EXPECT_FALSE(m.isDragging) << c.name;
  }
}

TEST(CoverDecision, BlurOverTheSubtitleTextElseTheEngineCover) {
  // The text covers y from 20 to 80. A cover from 40 to 70 overlaps it, one starting at 300 does
  // not, and a rectangle without height stands for no text at all.
  const QRectF subtitle(0, 20, 1000, 60);
  struct {
    const char* name;
    QRectF cover;
    QRectF subtitle;
    int blur;
  } const cases[] = {
      {"over the subtitle text", QRectF(100, 40, 300, 30), subtitle, 8},
      {"above it", QRectF(100, 300, 300, 30), subtitle, 0},
      {"subtitles hidden", QRectF(100, 40, 300, 30), QRectF(), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(cover::blurValueFor(c.cover, c.subtitle), c.blur) << c.name;
}

TEST(CoverDecision, EngineCoverFractionsAndEmptyRectangles) {
  struct {
    const char* name;
    QRectF frame;
    QList<double> fractions;  // left, right, top, bottom from the top
  } const cases[] = {
      {"bottom band", QRectF(0, 0, 1000, 100), {0, 1, 0.8, 1}},
      {"top right quarter", QRectF(500, 250, 500, 250), {0.5, 1, 0, 0.5}},
      {"a box low in the middle", QRectF(250, 100, 250, 50), {0.25, 0.5, 0.7, 0.8}},
  };
  for (const auto& c : cases) {
    // The vertical fractions are flipped: a box from y = 100 to 150 in a view 500 high has its top
    // at 1 - 150 / 500 = 0.7 and its bottom at 1 - 100 / 500 = 0.8.
    const QList<double> got = cover::delLogoFractions(QSizeF(1000, 500), c.frame);
    // The size is asserted before the loop indexes the list.
    ASSERT_EQ(got.size(), 4) << c.name;
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], c.fractions[i], 1e-12) << c.name << " " << i;
  }
  EXPECT_FALSE(cover::isCoverRect(QRectF()));
  // One negative coordinate or one side of zero is enough to refuse a rectangle, while an origin
  // of exactly 0 passes, as snapping to the corner produces it.
  EXPECT_FALSE(cover::isCoverRect(QRectF(-1, 0, 10, 10)));
  EXPECT_FALSE(cover::isCoverRect(QRectF(0, 0, 10, 0)));
  EXPECT_TRUE(cover::isCoverRect(QRectF(0, 0, 10, 10)));
}

}  // namespace
