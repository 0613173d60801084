// Where the picture lies in a render of the whole player view. The engine
// draws the video fitted into the view, with black bars beside or above
// and below it; captures are of the picture, not of the bars.
//
// The engine tells the render target's size and the bars' widths (libmpv's
// OSD dimensions: w, h and the margins ml, mr, mt, mb). Those describe the
// engine's latest render, which may already be of another size than the
// frame at hand (the view was resized meanwhile), so what is taken from
// them is the picture's shape; the picture lies centred in the view at
// that shape. The area is kept as fractions of the view, so that it
// applies to a render of any size.
#pragma once

#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <optional>

#include "Subtitle/SubtitleOverlay.h"

namespace picture_area {

// The picture's shape (width over height) the dimensions tell; none when
// they make no picture (no size, bars that leave nothing).
std::optional<double> pictureAspect(double w, double h, double ml, double mr, double mt, double mb);

// A picture of `aspect` fitted and centred in `view`, as fractions of the
// view (0 to 1); none for a view or aspect of no size.
std::optional<QRectF> centredIn(const QSizeF& view, std::optional<double> aspect);

// `frame`, a render of the whole view, cut to `area`; the frame as it is
// without an area, and when its shape is not the view's (a frame that is
// the picture already).
QImage crop(const QImage& frame, const std::optional<QRectF>& area, const QSizeF& view);

// The picture's size in the view's points.
QSizeF pictureSize(const QSizeF& view, const std::optional<QRectF>& area);

// The subtitle places for a capture of the picture: the view's height
// becomes the picture's, and the bottom line's height counts from the
// picture's bottom edge (never below it).
subtitle_overlay::Snapshot forPicture(subtitle_overlay::Snapshot snapshot, const QSizeF& view,
                                      const std::optional<QRectF>& area);

}  // namespace picture_area
