// A colour from a packed 0xRRGGBB integer: opaque, sRGB; bits above the
// lowest 24 are ignored.
#pragma once

#include <QColor>

QColor Color(qint64 rgb);
