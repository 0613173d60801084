// The start position of a cast: where the renderer is asked to play from
// once it plays (the local play position when the cast began).
//
// A renderer may answer a Seek sent while its pipeline is still starting
// with success and yet play on from the beginning (gmediarender does). So
// the position the renderer reports on the next polls is checked: while it
// stays short of the target, the Seek is sent again, up to kSends times in
// all. The poll right after a send is not judged (the renderer may not show
// the new position yet); a position within kReachedSlack seconds below the
// target, or past it, counts as reached.
//
// Not thread-safe: the cast's poll drives it on the framework's queue.
#pragma once

namespace dlna {

class CastStartSeek {
 public:
  static constexpr int kSends = 4;
  static constexpr double kReachedSlack = 2.0;

  // A target (seconds, > 0) to reach once the renderer plays; 0 drops it.
  void setTarget(double seconds);
  double target() const { return target_; }

  // Asked at each poll that found the renderer playing: the position to
  // send a Seek to now, or 0 for none. A position given is counted as sent.
  double seekToSend();
  // The renderer's position as a poll read it.
  void onPosition(double relTime);

 private:
  double target_ = 0;
  int sends_ = 0;
  bool due_ = false;
  bool justSent_ = false;
};

}  // namespace dlna
