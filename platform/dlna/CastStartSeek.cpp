/*
 * Alternates between deciding whether a Seek is due and judging the position that the same poll
 * then reports.
 */
#include "platform/dlna/CastStartSeek.h"

namespace dlna {

void CastStartSeek::setTarget(double seconds) {
  target_ = seconds > 0 ? seconds : 0;
  sends_ = 0;
  due_ = target_ > 0;
  justSent_ = false;
}

double CastStartSeek::seekToSend() {
  if (target_ <= 0 || !due_) return 0;
  // Ten polls are held back and the eleventh goes through; setTarget does not restart this count.
  if (!underWay_ && ++pollsNotUnderWay_ <= kUnderWayPolls) return 0;
  due_ = false;
  justSent_ = true;
  ++sends_;
  return target_;
}

void CastStartSeek::onPosition(double relTime, double trackDuration) {
  // Noted even without a target, so one set later need not wait.
  if (trackDuration > 0 || relTime > 0) underWay_ = true;
  if (target_ <= 0 || due_) return;
  if (relTime >= target_ - kReachedSlack) {
    target_ = 0;
  } else if (justSent_) {
    justSent_ = false;
  } else if (sends_ < kSends) {
    due_ = true;
  } else {
    // The renderer will not seek: it plays from where it is.
    target_ = 0;
  }
}

}  // namespace dlna
