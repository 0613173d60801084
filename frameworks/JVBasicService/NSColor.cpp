#include "JVBasicService/NSColor.h"

#include <algorithm>
#include <cmath>

QColor NSColor::color(qint64 rgb, qreal alpha) {
  QColor result(static_cast<int>((rgb >> 16) & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
                static_cast<int>(rgb & 0xFF));
  result.setAlphaF(std::isnan(alpha) ? 0.0 : std::clamp<qreal>(alpha, 0.0, 1.0));
  return result;
}
