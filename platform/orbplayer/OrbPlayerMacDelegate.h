// What the playback engine tells its delegate about the open media.
//
// Every notice is delivered on the thread that owns the engine (the GUI
// thread in the player), after libmpv's events have been drained there;
// none is ever called from a libmpv thread. All notices are optional: the
// bodies here do nothing.
//
// Order for one media:
//   open accepted      onStateChanged(0 -> 1)
//   media opened       onOpenComplete(true), onOpenSucceeded,
//                      onStateChanged(1 -> 5) (or 1 -> 3 without auto play),
//                      onFirstFrameRender at the first rendered frame,
//                      onStateChanged(5 -> 4) once playback runs
//   open failed        onErrorCode(ORBPLAYER_ERROR_OPEN), onOpenComplete(false),
//                      onOpenFailure, onStateChanged(1 -> 0),
//                      onPlayComplete("0x80000001")
//   end of media       onStateChanged(x -> 0), onPlayComplete("0x0")
//   closed             onStateChanged(x -> 6), onStateChanged(6 -> 0),
//                      onPlayComplete("0x1")
//   failure in play    onErrorCode(code), onStateChanged(x -> 0),
//                      onPlayComplete("0x%X" of the code)
#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "platform/orbplayer/OrbPlayerTypes.h"

class OrbPlayerMac;

class OrbPlayerMacDelegate {
 public:
  virtual ~OrbPlayerMacDelegate() = default;

  virtual void onStateChanged(OrbPlayerMac* player, qint64 previousState, qint64 newState) {}
  virtual void onErrorCode(OrbPlayerMac* player, ORBPLAYER_ERROR_CODE code) {}
  virtual void onOpenFailure(OrbPlayerMac* player) {}
  virtual void onOpenSucceeded(OrbPlayerMac* player) {}
  virtual void onOpenComplete(OrbPlayerMac* player, bool success) {}
  // The result text: "0x0" played to the end, "0x1" closed, otherwise the
  // error code as "0x%X".
  virtual void onPlayComplete(OrbPlayerMac* player, std::optional<QString> result) {}
  virtual void onFirstFrameRender(OrbPlayerMac* player) {}
  virtual void onSeekCompleted(OrbPlayerMac* player, qint64 positionMs) {}
  virtual void onShowSubtitle(OrbPlayerMac* player, std::optional<QString> text) {}
  // The subtitle items to show now; an empty list clears them.
  virtual void onShowOrbSubtitle(OrbPlayerMac* player, std::optional<QList<OrbSubtitle>> items) {}
  // Buffering progress in percent: 0 when buffering starts, 100 when it ends.
  virtual void onBufferProgress(OrbPlayerMac* player, double progress) {}
  // A message of the video-control layer that streams cloud media.
  virtual void onVideoControlMsgID(OrbPlayerMac* player, qint64 msgId, qint64 errorId) {}
};

// The object through which the engine obtains video controllers for cloud
// media (the download framework supplies it). Handles are opaque.
class OrbPlayerMacVideoControlDelegate {
 public:
  virtual ~OrbPlayerMacVideoControlDelegate() = default;
  virtual void setOrbPlayerVersion(const QString& version) = 0;
  virtual void* videoCtrlCreate() = 0;
  virtual void videoCtrlDestroy(void* handle) = 0;
};
