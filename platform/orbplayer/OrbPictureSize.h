// The size a video track's picture is shown at, from what its container
// says of it: the stored size, the shape of its samples and its rotation,
// worked out as libmpv does for its display size ("dwidth", "dheight").
//
// Without a view the engine draws each frame at the picture's own size.
// libmpv tells its display size only once the first frame is decoded, and
// when that frame is the first after a load its core may wait for the
// frame to be shown before it sends any property change: the renderer,
// still without a size, leaves the frame undrawn until libmpv's video
// output gives up on it a fifth of a second later. The container's values
// come with the load, before any frame; the display size, once told, wins.
#pragma once

#include <QSize>

// An empty size while the stored size is unknown. `sampleAspect` is the
// width of a sample over its height (0 when unknown: square); `rotation`
// is in degrees, clockwise.
QSize orbShownPictureSize(qint64 width, qint64 height, double sampleAspect, qint64 rotation);

// Where libmpv's video output puts the left edge of a picture of display
// size `shown` that it fits, keeping its shape, into a frame of `frame`:
// pixels from the frame's left edge, 0 while either size is unknown.
// Worked out as libmpv does, in single precision, for a picture neither
// zoomed nor panned.
int orbPictureLeft(const QSize& frame, const QSize& shown);
