// What the engine's picture tests read off a rendered frame.
#pragma once

#include <QColor>
#include <QImage>

namespace jv::testing {

// Share of pixels that are clearly not black.
inline double litShare(const QImage& image) {
  if (image.isNull()) return 0;
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  qint64 lit = 0;
  for (int y = 0; y < rgb.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
    for (int x = 0; x < rgb.width(); ++x) {
      if (qRed(line[x]) + qGreen(line[x]) + qBlue(line[x]) > 60) ++lit;
    }
  }
  return static_cast<double>(lit) / (rgb.width() * rgb.height());
}

}  // namespace jv::testing
