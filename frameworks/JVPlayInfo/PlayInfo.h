// The measurements of the current playback, held as process-wide values
// that are read at the moment of use. They are written and read on the main
// thread (the player core delivers every engine event there).
//
// Only the measurements that the player core and the link refresh use are
// here so far; reset() puts every one back to its start value.
#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

class PlayInfo {
 public:
  // The cloud file id and media id of the media being played; empty for
  // local media.
  static inline QString fileId;
  static inline QString mediaId;
  // Raised by one for every seek request.
  static inline qint64 dragTimes = 0;
  // The engine's last error code, its 32-bit value zero-extended.
  static inline qint64 errorCode = 0;
  // True when the last open failed, false when it succeeded.
  static inline bool isError = false;
  // "onOpenComplete", "onFirstFrameRender", ...
  static inline QString playState;
  // Seconds since 1970 at which the play URL was obtained.
  static inline double onGetPlayUrlComplete = 0;
  // Milliseconds from onGetPlayUrlComplete to the engine's open completion.
  static inline double onOpenComplete = 0;
  // When first-frame timing started, and the milliseconds from then to the
  // first rendered frame.
  static inline std::optional<QDateTime> firstFrameRenderStartTime;
  static inline double onFirstFrameRender = 0;

  static void reset();
};
