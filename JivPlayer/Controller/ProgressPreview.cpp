#include "Controller/ProgressPreview.h"

#include <cmath>

namespace controlbar {

PreviewPlacement previewPlacement(const PreviewInput& in) {
  PreviewPlacement out;
  // A duration the engine does not know (its largest float, or nothing at
  // all) has no time to show under the pointer.
  if (in.durationMs / 1000 == kUnknownDurationSeconds || in.durationMs <= 0 || in.fraction < 0)
    return out;
  if (!in.pointerOnSlider) return out;
  out.timeMs = in.durationMs * in.fraction;
  double x = 0, y = 0, labelY = 0;
  if (in.style == ControlStyle::bottom) {
    x = in.slider.w * in.fraction + in.sliderGroup.x + in.slider.x - 45;
    y = in.bottomBar.y + 40;
    labelY = y;
  } else {
    const Rect& F = in.floatingBar;
    const double x0 = in.slider.w * in.fraction + F.x + in.sliderGroup.x + in.slider.x;
    // The preview would lie under the open side panel.
    if (in.sidePanelOpen && x0 > in.windowW - 264) return out;
    x = x0 - 45;
    y = F.y + 32;
    if (y + in.thumbHeight >= std::trunc(in.windowH) - 22) y = F.y - in.thumbHeight;
    labelY = F.y + 32;
  }
  if (x < 0) x = 0;
  if (x > in.windowW - 90) x = in.windowW - in.timeViewW;
  out.shown = true;
  out.percent = static_cast<int>(in.fraction * 100);
  out.thumbnail = Rect{x, y, 90, in.thumbHeight};
  out.timeLabel = Point{x, labelY};
  return out;
}

}  // namespace controlbar
