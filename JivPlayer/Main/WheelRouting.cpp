/*
 * Picks the handling of a wheel event; the direction is fixed when a gesture begins, so later
 * events follow it whatever their own deltas.
 */
#include "Main/WheelRouting.h"

#include <cmath>

WheelRoute WheelRouting::route(WheelPhase phase, double deltaX, double deltaY) {
  switch (phase) {
    case WheelPhase::mayBegin:
      return {true, false, true};
    case WheelPhase::began:
      // A tie is not sideways: deltas of 5 and 5 store false.
      isScrollingHorizontally_ = std::fabs(deltaX) > std::fabs(deltaY);
      return {false, false, true};
    default:
      if (isScrollingHorizontally_) return {true, false, false};
      return {false, true, false};
  }
}
