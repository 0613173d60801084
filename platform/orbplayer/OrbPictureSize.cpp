#include "platform/orbplayer/OrbPictureSize.h"

#include <cmath>
#include <limits>
#include <utility>

QSize orbShownPictureSize(qint64 width, qint64 height, double sampleAspect, qint64 rotation) {
  constexpr double kLargest = std::numeric_limits<int>::max();
  if (width <= 0 || height <= 0 || width > kLargest || height > kLargest) return QSize();
  double w = static_cast<double>(width);
  double h = static_cast<double>(height);
  // Samples wider than high widen the picture; narrower ones make it taller.
  if (std::isfinite(sampleAspect) && sampleAspect > 1)
    w = std::min(kLargest, std::round(w * sampleAspect));
  if (std::isfinite(sampleAspect) && sampleAspect > 0 && sampleAspect < 1)
    h = std::min(kLargest, std::round(h / sampleAspect));
  QSize size(static_cast<int>(w), static_cast<int>(h));
  if (((rotation % 180) + 180) % 180 == 90) size.transpose();
  return size;
}

int orbPictureLeft(const QSize& frame, const QSize& shown) {
  if (frame.isEmpty() || shown.isEmpty()) return 0;
  // Fitted to the frame's width, the picture would be taller than the
  // frame: it is fitted to its height and centred between bars.
  const auto fittedHeight =
      static_cast<int>(static_cast<float>(frame.width()) / shown.width() * shown.height());
  if (fittedHeight <= frame.height()) return 0;
  const auto fittedWidth =
      static_cast<int>(static_cast<float>(frame.height()) / shown.height() * shown.width());
  if (fittedWidth > frame.width()) return 0;
  return static_cast<int>(static_cast<float>(frame.width() - fittedWidth) * 0.5F);
}
