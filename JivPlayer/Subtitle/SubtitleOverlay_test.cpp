/*
 * Checks which places become lines, then draws on a black frame and looks at which rows were lit.
 * The row tests use wide bounds, not exact pixels, because glyph shapes differ between fonts.
 */
#include "Subtitle/SubtitleOverlay.h"

#include <gtest/gtest.h>

namespace {

using subtitle_overlay::Snapshot;

// The view is as high as the 360-row test image, so points and pixels agree; size 60 then gives
// 21.6, drawn at 21 pixels.
Snapshot snapshotOf(QMap<QString, QString> texts, bool hidden = false) {
  Snapshot s;
  s.texts = std::move(texts);
  s.hidden = hidden;
  s.fontName = QStringLiteral("DejaVu Sans");
  s.size = 60;
  s.bottomY = 20;
  s.viewHeight = 360;
  return s;
}

TEST(SubtitleOverlayTest, LinesByPlace) {
  struct Case {
    QMap<QString, QString> texts;
    bool hidden;
    QString top, middle, bottom;
  } cases[] = {
      {{{"1", "a"}, {"3", "b"}}, false, "", "", ""},
      {{{"7", "left"}, {"9", "right"}}, false, "leftright", "", ""},
      {{{"4", "x"}, {"5", "y"}, {"6", "z"}, {"2", "low"}}, false, "", "xyz", "low"},
      {{{"8", "t"}, {"2", "low"}}, true, "", "", ""},
  };
  for (const Case& c : cases) {
    const auto lines = subtitle_overlay::linesOf(snapshotOf(c.texts, c.hidden));
    EXPECT_EQ(lines.top, c.top);
    EXPECT_EQ(lines.middle, c.middle);
    EXPECT_EQ(lines.bottom, c.bottom);
  }
  EXPECT_DOUBLE_EQ(subtitle_overlay::fontPixelSize(720, 45), 32.4);
}

// Rows of `image` (top-down) that differ from the black frame.
std::pair<int, int> drawnRows(const QImage& image) {
  // Both stay -1 when no row is lit, which the `ASSERT_GE` checks below catch before the bounds
  // are compared.
  int first = -1, last = -1;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      // One pixel brighter than 40 is enough for a row to count.
      if (qGray(image.pixel(x, y)) > 40) {
        if (first < 0) first = y;
        last = y;
        break;
      }
    }
  }
  return {first, last};
}

TEST(SubtitleOverlayTest, DrawsOnlyTheShownPlaces) {
  QImage black(640, 360, QImage::Format_RGB32);
  black.fill(Qt::black);
  // Equality with the input proves that not a single pixel was painted for places 1 and 3.
  EXPECT_EQ(subtitle_overlay::draw(black, snapshotOf({{"1", "Hello"}, {"3", "World"}})), black);
  EXPECT_EQ(subtitle_overlay::draw(black, snapshotOf({{"7", "Hello"}}, true)), black);

  const auto top =
      drawnRows(subtitle_overlay::draw(black, snapshotOf({{"7", "Hello"}, {"9", "World"}})));
  ASSERT_GE(top.first, 0);
  EXPECT_LT(top.second, 360 / 4);  // one line at the top
  const auto bottom = drawnRows(subtitle_overlay::draw(black, snapshotOf({{"2", "Hello"}})));
  ASSERT_GE(bottom.first, 0);
  // The text box ends 20 rows above the bottom edge, at row 340, so a single line begins well
  // below row 270.
  EXPECT_GT(bottom.first, 360 * 3 / 4);
}

}  // namespace
