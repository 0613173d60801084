// Test support: ends a test's main window that played through the real
// engine, so the next test starts with no media open, no delegate left on the
// shared player and a fresh privilege manager.
#pragma once

#include <memory>

#include "Controller/QJMainWindowController.h"
#include "JVPlayerCore/OrbPlayerManager.h"
#include "Main/VipPrivilegeManager.h"
#include "platform/orbplayer/testing/OrbTestMedia.h"

namespace jv::testing {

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
