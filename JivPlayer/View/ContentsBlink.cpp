/*
 * Folds the elapsed time into one group, then looks up the running step.
 */
#include "View/ContentsBlink.h"

#include <cmath>

std::optional<ContentsBlink::Frame> ContentsBlink::frameAt(double elapsedMs) const {
  if (groupMs_ <= 0 || elapsedMs < 0) return std::nullopt;
  const double t = std::fmod(elapsedMs, groupMs_);
  // Searched backwards so that the last running step wins; a step of duration 0 never matches, so
  // the division is by a positive number.
  for (auto step = steps_.rbegin(); step != steps_.rend(); ++step) {
    if (t < step->durationMs) return Frame{&step->from, &step->to, t / step->durationMs};
  }
  return std::nullopt;
}
