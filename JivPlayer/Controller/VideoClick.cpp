/*
 * Two stateless position tests that measure height up from the window's bottom edge.
 */
#include "Controller/VideoClick.h"

#include <cmath>

namespace video_click {

bool clickActs(const QPointF& point, const QSizeF& window, const QRectF& floatingBar) {
  // Measured from the bottom: at least the window's height less 22.
  if (window.height() - point.y() >= window.height() - 22) return false;
  return !floatingBar.contains(point);
}

bool doubleClickActs(const QPointF& point, const QSizeF& window, bool mediaLoaded) {
  const double fromBottom = window.height() - point.y();
  // For a window of 800.6 x 500.4 the buttons' zone is x above 660 and y below 22.4.
  const bool topBarButtons =
      point.x() > std::trunc(window.width()) - 140 && fromBottom > std::trunc(window.height()) - 22;
  return !topBarButtons && mediaLoaded;
}

}  // namespace video_click
