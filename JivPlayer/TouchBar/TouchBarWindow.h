// What the Touch Bar asks of the main window: its state and the playback
// operations its items carry out. The main window implements it; tests use
// a fake.
#pragma once

#include <QString>
#include <QtGlobal>
#include "JVPlayerCore/PlayerContext.h"

class TouchBarWindow {
 public:
  virtual ~TouchBarWindow() = default;

  // The player core's play state: 0 ready, 1 opening, 2 pausing, 3 paused,
  // 4 playing, 5 play, 6 closing.
  virtual qint64 playState() const = 0;
  virtual bool isGifMode() const = 0;
  virtual bool getIsFullScreen() const = 0;

  virtual void clickPlay() = 0;
  virtual void clickEnterFullScreen() = 0;
  virtual void clickSettingAction() = 0;
  virtual void clickOpenLocalFolderAction() = 0;
  // Closes the still and animated capture panel.
  virtual void clickCloseAction() = 0;
  virtual void keyPressPlayForward(bool forward, qint64 stepMs) = 0;
  virtual void keyPressAdjustProgressUp() = 0;
  virtual void playNextFile(bool next) = 0;
  virtual void doExpandHistory() = 0;
  // Touch phases: 1 began, 2 moved.
  virtual void moveProgressBarByTouchBar(int phase, double value) = 0;

  virtual double getCurrentVolume() const = 0;
  virtual void setCurrentVolume(double volume) = 0;
  virtual bool getVoiceMuteState() const = 0;
  virtual void updateVoiceMute() = 0;

  // A trace-level line of the player's logger.
  virtual void trace(const QString& line) = 0;
};

// Engine states in which a media is open.
inline bool touchBarMediaOpen(qint64 state) {
  return state >= PlayerContext::State::pausing && state <= PlayerContext::State::play;
}
