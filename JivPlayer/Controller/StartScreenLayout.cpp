/*
 * Computes the logo area's rectangle from the start screen's size alone.
 */
#include "Controller/StartScreenLayout.h"

#include <algorithm>

namespace start_screen {

QRect logoAreaFrame(const QSize& startScreen) {
  const int width = std::min(kLogoAreaSize.width(), std::max(0, startScreen.width()));
  const int height = std::min(kLogoAreaSize.height(), std::max(0, startScreen.height()));
  // At height 600 the gap is 100 and the top 209; at 350 the gap shrinks to 59 and the top is 0.
  const int below = std::clamp(startScreen.height() - height, 0, kLogoAreaBottom);
  return QRect((startScreen.width() - width) / 2, startScreen.height() - below - height, width,
               height);
}

}  // namespace start_screen
