// Where one wheel event of the horizontal scroll view goes. The scroll view
// keeps whether the current gesture began sideways; the routing reads the
// event's phase only (not its momentum phase).
//
//   may-begin: the standard scroll handling, then the next responder;
//   began:     remember |dx| > |dy|; only the next responder;
//   any other: sideways gestures get the standard handling, all others
//              scroll the view sideways by dy; nothing goes on.
#pragma once

enum class WheelPhase : int {
  none = 0,
  began = 1,
  stationary = 2,
  changed = 4,
  ended = 8,
  cancelled = 16,
  mayBegin = 32
};

struct WheelRoute {
  bool standard = false;
  bool scrollSideways = false;
  bool nextResponder = false;
  bool operator==(const WheelRoute&) const = default;
};

class WheelRouting {
 public:
  WheelRoute route(WheelPhase phase, double deltaX, double deltaY);
  bool isScrollingHorizontally() const { return isScrollingHorizontally_; }

 private:
  bool isScrollingHorizontally_ = false;
};
