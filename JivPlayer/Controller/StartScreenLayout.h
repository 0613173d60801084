// Where the start screen's logo area lies: 540 x 291, centred across the
// start screen, its bottom edge 100 above the screen's bottom (in the
// default 980-wide window its left edge is at 220). In a start screen too
// small for it, the area keeps to the screen: the space below it shrinks
// first, then the area itself.
#pragma once

#include <QRect>
#include <QSize>

namespace start_screen {

inline constexpr QSize kLogoAreaSize{540, 291};
inline constexpr int kLogoAreaBottom = 100;

QRect logoAreaFrame(const QSize& startScreen);

}  // namespace start_screen
