// How a running cast's state follows the renderer's answers to the
// once-a-second status polls.
//
// - PLAYING is 10001, PAUSED_PLAYBACK 30001; TRANSITIONING changes nothing.
// - STOPPED or NO_MEDIA_PRESENT after the renderer played means the cast
//   stopped by itself: 30003. Before it played, the renderer is still
//   starting; when it has not played after kStartPolls polls, the start
//   failed: 10002.
// - kSilentPolls polls in a row without an answer: 30003.
// 10002 and 30003 are final: polling ends there.
#pragma once

#include <QString>
#include <QtGlobal>

namespace dlna {

class CastProgress {
 public:
  static constexpr int kSilentPolls = 3;
  static constexpr int kStartPolls = 30;

  qint64 state() const { return state_; }
  bool seenPlaying() const { return seenPlaying_; }
  bool finished() const;

  // Each returns true when the state changed.
  bool onTransportState(const QString& transportState);
  bool onPollFailed();
  // An action of the start (SetAVTransportURI, Play) was refused.
  bool onStartRefused();

 private:
  bool moveTo(qint64 state);

  qint64 state_ = 10000;
  bool seenPlaying_ = false;
  int silentPolls_ = 0;
  int startPolls_ = 0;
};

}  // namespace dlna
