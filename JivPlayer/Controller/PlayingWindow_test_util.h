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
#include "Controller/QJMainWindowParts_test_util.h"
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

// Opens `clip` in `window` as a double click on a local file does, pauses
// it as soon as it plays and moves it a little way in, so that every shot
// taken after shows the same picture. The clips are two seconds long: on a
// busy machine one left to play before the pause could reach its end and
// start over before the pause landed. Its checks are fatal: call it inside
// ASSERT_NO_FATAL_FAILURE.
inline void playAndHoldOnOnePicture(QJMainWindowController& window, const QString& clip) {
  jv::NotificationCenter::defaultCenter().post(ShellNotifications::doubleClickLocalFile,
                                               QStringList{clip});
  auto& player = OrbPlayerManager::shard();
  ASSERT_TRUE(runEventLoopUntil([&] { return player.orbPlayerGetState() == 4; }));
  windowParts(window).playback->clickPlay(true);
  ASSERT_TRUE(runEventLoopUntil([&] { return player.orbPlayerGetState() == 3; }));
  ASSERT_EQ(player.orbPlayerSetPosition(600, true), 0);
  ASSERT_TRUE(runEventLoopUntil([&] { return player.orbPlayerGetPosition() >= 560; }));
  runEventLoopFor(300);
  ASSERT_EQ(player.orbPlayerGetState(), 3);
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
