// The start position of a cast: where the renderer is asked to play from
// once it plays (the local play position when the cast began).
//
// A renderer says PLAYING as soon as it takes Play, while its pipeline may
// still be reading the stream's header. A Seek then may be answered with
// success and yet the renderer plays on from the beginning, or its pipeline
// stalls for good (gmediarender's: no duration and no position for the rest
// of the cast). So the Seek waits until the renderer's playback is under
// way: a position answer with a track duration or a position past 0. A
// renderer that shows neither within kUnderWayPolls polls is sent the Seek
// all the same.
//
// Then the position the renderer reports on the next polls is checked:
// while it stays short of the target, the Seek is sent again, up to kSends
// times in all. The poll right after a send is not judged (the renderer may
// not show the new position yet); a position within kReachedSlack seconds
// below the target, or past it, counts as reached.
//
// Not thread-safe: the cast's poll drives it on the framework's queue.
#pragma once

namespace dlna {

class CastStartSeek {
 public:
  static constexpr int kSends = 4;
  static constexpr double kReachedSlack = 2.0;
  static constexpr int kUnderWayPolls = 10;

  // A target (seconds, > 0) to reach once the renderer plays; 0 drops it.
  void setTarget(double seconds);
  double target() const { return target_; }
  // Whether a position answer has shown the renderer's playback under way.
  bool underWay() const { return underWay_; }

  // Asked at each poll that found the renderer playing: the position to
  // send a Seek to now, or 0 for none. A position given is counted as sent.
  double seekToSend();
  // The renderer's position and track duration as a poll of the playing
  // renderer read them.
  void onPosition(double relTime, double trackDuration);

 private:
  double target_ = 0;
  int sends_ = 0;
  bool due_ = false;
  bool justSent_ = false;
  // Of the renderer, not of a target: kept by setTarget.
  bool underWay_ = false;
  int pollsNotUnderWay_ = 0;
};

}  // namespace dlna
