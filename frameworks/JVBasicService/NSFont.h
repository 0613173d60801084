// The PingFang fonts the player's views are designed with, and the system
// font in their place where the desktop has no PingFang.
//
// Sizes are in pixels, as the player's layouts measure everything in
// device-independent pixels.
#pragma once

#include <QFont>

struct NSFont {
  // "PingFang SC" in the style Regular, Medium or Thin at `size`; the
  // system font at `size` with the weight Normal, Medium or Thin when the
  // desktop has no such font.
  static QFont pingFangRegularFont(qreal size);
  static QFont pingFangMediumFont(qreal size);
  static QFont pingFangFont(qreal size);
};
