#include "platform/orbplayer/OrbScalerThreads.h"

#include <algorithm>

namespace orb {

QString scalerThreadsFor(const QSize& source, const QSize& target, double fps) {
  if (source.isEmpty() || !(fps > 0)) return QStringLiteral("auto");
  const double sourceArea = double(source.width()) * source.height();
  const double targetArea = target.isEmpty() ? 0 : double(target.width()) * target.height();
  // A rate a little above 30 (29.97 and 30 alike, rounding) still counts as 30.
  const double rate = std::max(sourceArea, targetArea) * fps;
  return rate <= kOneScalerThreadPixelRate * 1.001 ? QStringLiteral("1") : QStringLiteral("auto");
}

}  // namespace orb
