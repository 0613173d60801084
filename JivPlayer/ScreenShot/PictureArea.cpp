/*
 * Turns the engine's margins into a picture shape, the shape into fractions of the view, and
 * applies those fractions to a frame, a size or subtitle places. An empty optional travels down
 * the chain: no shape gives no area, and without an area the last three functions return their
 * input unchanged. No state is kept between calls.
 */
#include "ScreenShot/PictureArea.h"

#include <algorithm>
#include <cmath>

namespace picture_area {

std::optional<double> pictureAspect(double w, double h, double ml, double mr, double mt,
                                    double mb) {
  for (double v : {w, h, ml, mr, mt, mb}) {
    if (!std::isfinite(v)) return std::nullopt;
  }
  if (!(w > 0) || !(h > 0) || ml < 0 || mr < 0 || mt < 0 || mb < 0) return std::nullopt;
  const double pw = w - ml - mr, ph = h - mt - mb;
  if (!(pw > 0) || !(ph > 0)) return std::nullopt;
  return pw / ph;
}

std::optional<QRectF> centredIn(const QSizeF& view, std::optional<double> aspect) {
  if (!aspect || !(*aspect > 0) || !std::isfinite(*aspect) || !(view.width() > 0) ||
      !(view.height() > 0)) {
    return std::nullopt;
  }
  const double viewAspect = view.width() / view.height();
  if (viewAspect > *aspect) {
    // A 1280x646 view (1.981) holding a 1148x646 picture (1.777) gives share 0.897, so x is 0.052.
    const double share = *aspect / viewAspect;  // bars left and right
    return QRectF((1 - share) / 2, 0, share, 1);
  }
  const double share = viewAspect / *aspect;  // bars above and below
  return QRectF(0, (1 - share) / 2, 1, share);
}

QImage crop(const QImage& frame, const std::optional<QRectF>& area, const QSizeF& view) {
  if (frame.isNull() || !area || view.isEmpty()) return frame;
  // A frame of another shape than the view is not a render of the view.
  const double frameShape = double(frame.width()) / frame.height();
  const double viewShape = view.width() / view.height();
  // The 2% tolerance absorbs pixel rounding. For a view of shape 1.981 it allows about 0.04, so a
  // 1920x1080 frame (1.778) comes back whole.
  if (std::abs(frameShape - viewShape) > 0.02 * viewShape) return frame;
  const QRect cut(qRound(area->x() * frame.width()), qRound(area->y() * frame.height()),
                  qRound(area->width() * frame.width()), qRound(area->height() * frame.height()));
  // Position and size are rounded separately, so their sum can pass the frame's edge; QImage::copy
  // would pad the excess with blank pixels.
  const QRect inside = cut.intersected(frame.rect());
  if (inside.isEmpty()) return frame;
  return frame.copy(inside);
}

QSizeF pictureSize(const QSizeF& view, const std::optional<QRectF>& area) {
  if (!area) return view;
  return QSizeF(view.width() * area->width(), view.height() * area->height());
}

subtitle_overlay::Snapshot forPicture(subtitle_overlay::Snapshot snapshot, const QSizeF& view,
                                      const std::optional<QRectF>& area) {
  if (!area || view.isEmpty()) return snapshot;
  // With y 140/640 and height 360/640 the bar is 140: a bottomY of 160 becomes 20, one of 40
  // becomes 0.
  const double bottomBar = view.height() * (1 - area->y() - area->height());
  snapshot.viewHeight = view.height() * area->height();
  snapshot.bottomY = std::max(0.0, snapshot.bottomY - bottomBar);
  return snapshot;
}

}  // namespace picture_area
