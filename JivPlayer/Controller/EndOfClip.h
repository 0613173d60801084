// The loop mode's step at the end of a media is taken once, in one of two
// places: by the progress tick once less than 1.5 s of the media is left
// (the step then runs while the media is still open), or, when no tick came
// inside that window (a busy main thread), by the end itself. By then the
// engine has closed the media, so what the step asks of the open media is
// done by opening the same item again.
#pragma once

namespace end_of_clip {

// What the loop mode asked of the current media.
enum class Ask { playFromBegin, pause };

// What the player does for it.
enum class Step {
  seekToStart,        // the media is open: back to its start
  pause,              // the media is open: pause where it is
  reopenFromStart,    // the media ended and closed: open it again from its start
  reopenPausedAtEnd,  // the media ended and closed: open it again, paused on its last picture
};

// The end of a media being handled: not a media's own end (a failure, a
// close), one that is owed the step, or one whose step the tick took.
enum class ClipEnd { none, owed, taken };

// The remaining time under which the tick takes the step.
inline constexpr double kNearEndMs = 1500;
// How far before its end a media reopened for a pause at the end is paused:
// close enough to show its last picture, far enough for the engine not to
// reach the end again.
inline constexpr double kLastPictureMs = 500;

// `clipEnded`: the media closed at its own end, with the step still owed.
Step stepFor(Ask ask, bool mediaLoaded, bool clipEnded);

// Whether the step is still owed for the stretch of play now running.
class Tracker {
 public:
  // A stretch of play begins: the media opened, or a seek moved it.
  void playStarted() { taken_ = false; }
  // The progress tick: true when the tick takes the step now (it goes on
  // answering true inside the window, as the step there is idempotent).
  bool tick(double durationMs, double positionMs);
  // The media closed at its end: true when the step is still owed, and then
  // taken by the end. Never true after the tick took it.
  bool ended();
  // The engine refused the step the tick took: the end is owed it again.
  void stepFailed() { taken_ = false; }

 private:
  bool taken_ = false;
};

}  // namespace end_of_clip
