#include "Controller/ProgressPreview.h"

#include <gtest/gtest.h>

namespace controlbar {
namespace {

PreviewInput floating(double f) {
  PreviewInput in;
  in.durationMs = 60000;
  in.fraction = f;
  in.slider = {0, 0, 500, 24};
  in.sliderGroup = {10, 9, 500, 24};
  in.floatingBar = {230, 43, 520, 100};
  in.bottomBar = {0, 0, 980, 50};
  in.thumbHeight = 66.625;
  in.windowW = 980;
  in.windowH = 572;
  in.timeViewW = 70;
  return in;
}

TEST(ProgressPreview, PlacementTable) {
  struct Case {
    const char* name;
    double f;
    ControlStyle style;
    bool panel;
    double windowH;
    bool shown;
    double x, y, labelY;
  } cases[] = {
      {"middle", 0.5, ControlStyle::floating, false, 572, true, 230 + 10 + 250 - 45, 75, 75},
      {"left edge clamps to 0", 0.0, ControlStyle::bottom, false, 572, true, 0, 40, 40},
      {"right edge ends at the window", 1.0, ControlStyle::bottom, false, 572, true, 980 - 70, 40,
       40},
      {"under an open panel", 1.0, ControlStyle::floating, true, 572, false, 0, 0, 0},
      {"panel open, left of it", 0.2, ControlStyle::floating, true, 572, true, 230 + 10 + 100 - 45,
       75, 75},
      {"no room above: below the bar", 0.5, ControlStyle::floating, false, 160, true, 445,
       43 - 66.625, 75},
  };
  for (const Case& c : cases) {
    PreviewInput in = floating(c.f);
    in.style = c.style;
    in.sidePanelOpen = c.panel;
    in.windowH = c.windowH;
    if (c.style == ControlStyle::bottom) {
      in.sliderGroup = {158, 8, 800, 24};
      in.slider = {0, 0, 800, 24};
      if (c.f == 0) in.sliderGroup.x = 20;
    }
    const PreviewPlacement p = previewPlacement(in);
    EXPECT_EQ(p.shown, c.shown) << c.name;
    if (!c.shown) continue;
    EXPECT_DOUBLE_EQ(p.thumbnail.x, c.x) << c.name;
    EXPECT_DOUBLE_EQ(p.thumbnail.y, c.y) << c.name;
    EXPECT_EQ(p.thumbnail.w, 90);
    EXPECT_DOUBLE_EQ(p.timeLabel.y, c.labelY) << c.name;
    EXPECT_EQ(p.percent, static_cast<int>(c.f * 100));
    EXPECT_DOUBLE_EQ(p.timeMs, 60000 * c.f);
  }
}

// A click's release is handed on one turn later: when it comes the pointer
// may have left the slider, whose leaving hid the preview, and a preview
// shown then stayed until the next key seek.
TEST(ProgressPreview, NothingOnceThePointerHasLeftTheSlider) {
  PreviewInput in = floating(0.5);
  EXPECT_TRUE(previewPlacement(in).shown);
  in.pointerOnSlider = false;
  EXPECT_FALSE(previewPlacement(in).shown);
}

TEST(ProgressPreview, NothingWithoutAKnownDurationOrBeforeTheSlider) {
  for (double duration : {kUnknownDurationSeconds * 1000, 0.0}) {
    PreviewInput in = floating(0.5);
    in.durationMs = duration;
    EXPECT_FALSE(previewPlacement(in).shown);
  }
  EXPECT_FALSE(previewPlacement(floating(-0.1)).shown);
}

}  // namespace
}  // namespace controlbar
