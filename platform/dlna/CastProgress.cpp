/*
 * Turns each poll result into at most one state change and tells the caller whether there was one.
 * Both final states are checked on entry to every event, so nothing that arrives later can leave
 * them.
 */
#include "platform/dlna/CastProgress.h"

#include "platform/dlna/ZaROVUCastState.h"

namespace dlna {

bool CastProgress::finished() const {
  return state_ == ZaROVUCastState::failed || state_ == ZaROVUCastState::interrupted;
}

bool CastProgress::moveTo(qint64 state) {
  if (state_ == state) return false;
  state_ = state;
  return true;
}

bool CastProgress::onTransportState(const QString& transportState) {
  if (finished()) return false;
  // Any answer, even an unknown state, ends the run of silent polls.
  silentPolls_ = 0;
  if (transportState == u"PLAYING") {
    seenPlaying_ = true;
    return moveTo(ZaROVUCastState::playing);
  }
  if (transportState == u"PAUSED_PLAYBACK") {
    seenPlaying_ = true;
    return moveTo(ZaROVUCastState::paused);
  }
  if (transportState == u"STOPPED" || transportState == u"NO_MEDIA_PRESENT") {
    if (seenPlaying_) return moveTo(ZaROVUCastState::interrupted);
    // Counted before comparing, so the 30th poll without playback is the one that fails the start.
    if (++startPolls_ >= kStartPolls) return moveTo(ZaROVUCastState::failed);
    return false;
  }
  // TRANSITIONING, RECORDING and anything unknown: wait for the next poll.
  if (!seenPlaying_ && ++startPolls_ >= kStartPolls) return moveTo(ZaROVUCastState::failed);
  return false;
}

// Silent polls do not add to startPolls_.
bool CastProgress::onPollFailed() {
  if (finished()) return false;
  if (++silentPolls_ >= kSilentPolls) return moveTo(ZaROVUCastState::interrupted);
  return false;
}

bool CastProgress::onStartRefused() {
  if (finished()) return false;
  return moveTo(ZaROVUCastState::failed);
}

}  // namespace dlna
