/*
 * Masks out each channel's byte and scales it to 0..1.
 */
#include "JVBasicService/Color.h"

QColor Color(qint64 rgb) {
  return QColor::fromRgbF(((rgb >> 16) & 0xFF) / 255.0f, ((rgb >> 8) & 0xFF) / 255.0f,
                          (rgb & 0xFF) / 255.0f, 1.0f);
}
