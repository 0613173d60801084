// The values of the file now playing must not leak into the next file: at
// every play start and completion they go back to their start values.
//
// initSetting() runs once from the main window's start-up: it prunes the
// per-file play configuration (records older than 15 days) and observes the
// play state's "JIVPLAYER_PLAY_START" and "JIVPLAYER_PLAY_COMPLETE" notices
// on the default centre. The observers run where the notices are posted
// (the main thread) and reach the window only while it exists.
#pragma once

#include <functional>
#include <vector>

#include "platform/NotificationCenter.h"
#include "platform/orbplayer/OrbPlayerTypes.h"

// What the resets ask of the main window.
class PlayResetWindow {
 public:
  virtual ~PlayResetWindow() = default;
  virtual void selectPanorama(VRMode mode) = 0;
  virtual void updataPanoramaData() = 0;
};

namespace PlayResets {
// Prunes the archive and registers the two observers. `window` answers the
// window while it exists, else nullptr. The tokens let an owner that goes
// away remove the observers.
std::vector<jv::NotificationCenter::Token> initSetting(std::function<PlayResetWindow*()> window);
}  // namespace PlayResets
