// Where the time and thumbnail preview goes when the pointer is over the
// progress slider, in the window's bottom-left coordinates.
#pragma once

#include "View/ControlBarLayout.h"

namespace controlbar {

struct PreviewInput {
  double durationMs = 0;        // the media's duration as the window knows it
  double fraction = 0;          // the pointer along the slider, 0-1
  Rect slider;                  // the slider inside its group
  Rect sliderGroup;             // the group inside its bar
  Rect floatingBar, bottomBar;  // the bars inside the window
  ControlStyle style = ControlStyle::floating;
  double thumbHeight = 0;  // ThumbnailManager getThumHeight
  bool sidePanelOpen = false;
  double windowW = 0, windowH = 0;
  double timeViewW = 0;  // the pointer time view's width
  // The pointer is over the slider or drags it. A move handed on late (a
  // click's release is) can come once the pointer has left: it shows
  // nothing, as the pointer's leaving hid the preview.
  bool pointerOnSlider = true;
};

struct PreviewPlacement {
  bool shown = false;  // false: hide the time view and the thumbnail
  double timeMs = 0;   // the time under the pointer
  int percent = 0;     // for the thumbnail manager
  Rect thumbnail;      // x, y, 90, thumbHeight
  Point timeLabel;     // where the time view goes when no thumbnail shows
};

// The value the engine reports for a media without a known duration, in
// seconds.
constexpr double kUnknownDurationSeconds = 3.4028234663852886e38;

PreviewPlacement previewPlacement(const PreviewInput& in);

}  // namespace controlbar
