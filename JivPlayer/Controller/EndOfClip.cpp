#include "Controller/EndOfClip.h"

namespace end_of_clip {

Step stepFor(Ask ask, bool mediaLoaded, bool clipEnded) {
  // Only the media's own end reopens it: after a failed open or a failed
  // seek the same media would only fail again.
  if (!mediaLoaded && clipEnded)
    return ask == Ask::playFromBegin ? Step::reopenFromStart : Step::reopenPausedAtEnd;
  return ask == Ask::playFromBegin ? Step::seekToStart : Step::pause;
}

bool Tracker::tick(double durationMs, double positionMs) {
  if (durationMs - positionMs >= kNearEndMs) {
    // Away from the end again (a seek back): the next end is owed its step.
    taken_ = false;
    return false;
  }
  taken_ = true;
  return true;
}

bool Tracker::ended() {
  if (taken_) return false;
  taken_ = true;
  return true;
}

}  // namespace end_of_clip
