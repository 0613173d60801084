// The status receiver of the player core: what the application (the main
// window controller) hears of the engine. Every operation is called on the
// main thread.
#pragma once

#include <QList>
#include <QString>

#include "JVPlayerCore/PlayerError.h"
#include "platform/orbplayer/OrbPlayerTypes.h"

class orbPlayerStatusDelegate {
 public:
  virtual ~orbPlayerStatusDelegate() = default;
  // 1: the engine changed play state.
  virtual void orbPlayerOnStateChanged(qint64 previousState, qint64 newState) = 0;
  // 2: an open completed without success.
  virtual void orbPlayerOpenFailed() = 0;
  // 3: play completed, right after orbPlayerOnPlayComplete.
  virtual void orbPlayerPlayEnded() = 0;
  // 4: an open completed successfully.
  virtual void orbPlayerOpenSuccess() = 0;
  // 5: a video-control failure that no link refresh handles.
  virtual void orbPlayerOnVideoControlError(const PlayerError& error) = 0;
  // 6: the first frame is rendered.
  virtual void orbPlayerFirstFrameRendered() = 0;
  // 7: a seek completed.
  virtual void orbPlayerSeekCompleted() = 0;
  // 8: play completed, with the engine's result text.
  virtual void orbPlayerOnPlayComplete(const QString& result) = 0;
  // 9: buffering progress in percent.
  virtual void orbPlayerOnBufferProgress(double progress) = 0;
  // 10: subtitle items to draw.
  virtual void orbPlayerOnShowSubtitles(const QList<OrbSubtitle>& items) = 0;
  // 11: the engine's separate open-succeeded notice.
  virtual void orbPlayerOnOpenSucceeded() = 0;
};
