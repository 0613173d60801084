/*
 * Plain arithmetic for the strip's arrows, row width, page targets and heights, with no state.
 */
#include "PlayList/PlaylistGeometry.h"

#include <algorithm>

namespace playlist {

ArrowLayout arrowLayout(double x, double W, double C, int count) {
  ArrowLayout out;
  out.leftEnabled = x > 0;
  out.rightEnabled = x + W < C;
  const double spare = (W - 60) - kTileStride * count;
  out.arrowsHidden = spare > 0;
  // Adding back half of the 60 reserved points makes this (W - row width) / 2.
  out.leftInset = std::max(0.0, spare * 0.5 + 30);
  out.contentWidth = kTileStride * count;
  return out;
}

double leftPageTarget(double x, double W) { return std::max(0.0, x - W); }

double rightPageTarget(double x, double W, double C) {
  // For W = 600 and C = 258 the limit is -342, which the outer max lifts to 0.
  return std::max(0.0, std::min(x + W, C - W));
}

double displayHeight(bool isShow) { return isShow ? 88 : 0; }

double reservedHeight(bool hasMainWindow, bool stripShown, bool fullScreen) {
  if (!hasMainWindow) return 28;
  return stripShown && !fullScreen ? 116 : 28;
}

}  // namespace playlist
