// Where a click or a double click on the video counts. Positions are in the
// window content's coordinates with the origin at its top-left corner.
//
// - A click in the top 22 points (the top bar) or on the floating control
//   bar only records where it was.
// - A double click in the top-right 140 x 22 corner (the top bar's
//   buttons), or with no media loaded, does not toggle full screen.
#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace video_click {

bool clickActs(const QPointF& point, const QSizeF& window, const QRectF& floatingBar);
bool doubleClickActs(const QPointF& point, const QSizeF& window, bool mediaLoaded);

}  // namespace video_click
