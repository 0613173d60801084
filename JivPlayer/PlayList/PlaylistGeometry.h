// The playlist strip's numbers without its widgets: which page arrows show
// and respond, how far the tile row is inset to sit centred, how wide the
// row is, where a page scroll goes, and the heights the strip offers the
// rest of the window.
//
// A tile is 84 points wide with 2 points of spacing, so one item takes 86.
// x is the row's scroll position, W the visible width and C the row's width
// before this layout.
#pragma once

namespace playlist {

inline constexpr double kTileStride = 86;
inline constexpr double kTileSide = 84;
inline constexpr double kArrowWidth = 35;
inline constexpr double kPageSeconds = 0.35;

struct ArrowLayout {
  bool leftEnabled = false;
  bool rightEnabled = false;
  bool arrowsHidden = false;
  double leftInset = 0;     // the scroll view's left content inset
  double contentWidth = 0;  // the row's new width: 86 per item
  bool operator==(const ArrowLayout&) const = default;
};

ArrowLayout arrowLayout(double x, double W, double C, int count);
// A page to the left: x - W, never below 0.
double leftPageTarget(double x, double W);
// A page to the right: x + W, never beyond C - W (nor below 0).
double rightPageTarget(double x, double W, double C);

// 88 while the strip shows in full, 0 while only its title bar shows.
double displayHeight(bool isShow);
// What the strip takes from the bottom of the window: 116 while it shows
// in full outside full screen, else 28 (also without a main window).
double reservedHeight(bool hasMainWindow, bool stripShown, bool fullScreen);

}  // namespace playlist
