// Test support for a test's main window that plays through the real engine:
// the window made, a clip held on one picture for screenshots, and the
// window's end, so the next test starts with no media open, no delegate left
// on the shared player and a fresh privilege manager.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include <QString>
#include <QStringList>

#include "Controller/PlaybackController.h"
#include "Controller/QJMainWindowController.h"
#include "JVPlayerCore/OrbPlayerManager.h"
#include "Main/ShellNotifications.h"
#include "Main/VipPrivilegeManager.h"
#include "platform/NotificationCenter.h"
#include "platform/orbplayer/OrbPlayerMac.h"
#include "platform/orbplayer/testing/OrbTestMedia.h"

namespace jv::testing {

// A main window over the shared engine, silent (libmpv's null audio
// output), set up as the application sets it up; not shown yet.
inline std::unique_ptr<QJMainWindowController> newPlayingWindow() {
  OrbPlayerMac::setDefaultOption("ao", "null");
  auto window = std::make_unique<QJMainWindowController>();
  window->awakeFromNib();
  return window;
}

// Opens `clip` in `window` as a double click on a local file does, lets it
// play a little way in and pauses it there, so that every shot taken after
// shows the same picture. Its checks are fatal: call it inside
// ASSERT_NO_FATAL_FAILURE.
inline void playAndHoldOnOnePicture(QJMainWindowController& window, const QString& clip) {
  jv::NotificationCenter::defaultCenter().post(ShellNotifications::doubleClickLocalFile,
                                               QStringList{clip});
  ASSERT_TRUE(runEventLoopUntil([] { return OrbPlayerManager::shard().orbPlayerGetState() == 4; }));
  runEventLoopFor(600);
  window.playback->clickPlay(true);
  ASSERT_TRUE(runEventLoopUntil([] { return OrbPlayerManager::shard().orbPlayerGetState() == 3; }));
}

inline void closePlayingWindow(std::unique_ptr<QJMainWindowController>& window) {
  if (window) {
    OrbPlayerManager::shard().orbPlayerClose();
    runEventLoopUntil([] { return OrbPlayerManager::shard().orbPlayerGetState() == 0; }, 10000);
  }
  window.reset();
  OrbPlayerManager::shard().setPlayerDelegate(std::shared_ptr<orbPlayerStatusDelegate>());
  VipPrivilegeManager::resetShared();
}

}  // namespace jv::testing
