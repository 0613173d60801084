// Colours as the theme tables and the player write them: a packed 0xRRGGBB
// integer and an alpha.
#pragma once

#include <QColor>

struct NSColor {
  // Red from bits 16-23, green from bits 8-15, blue from bits 0-7, each byte
  // over 255; higher bits are ignored, so a negative value or one above
  // 0xFFFFFF counts by its low 24 bits. `alpha` is used as given, clamped to
  // 0...1 (NaN counts as 0). The channels keep their exact bytes:
  // color(0x457CFF, 1).red() is 0x45.
  static QColor color(qint64 rgb, qreal alpha);
};
