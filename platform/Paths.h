// The player's standard folders on Linux.
//
// The XDG base folders stand in for the macOS user folders, and the macOS
// layout below them is kept:
//   ~/Library/Application Support  ->  $XDG_DATA_HOME   (~/.local/share)
//   ~/Library/Caches               ->  $XDG_CACHE_HOME  (~/.cache)
//   ~/Library/Logs                 ->  $XDG_STATE_HOME  (~/.local/state)
//   user defaults                  ->  $XDG_CONFIG_HOME (~/.config)
// so the player's own folder "JivPlayer" lies directly inside each of them.
//
// Every call reads the environment again: tests point the variables at
// private folders. An unset, empty or relative variable falls back to its
// XDG default below $HOME. Returned folders carry no trailing separator.
#pragma once

#include <QString>

namespace jv {

class Paths {
 public:
  // The user's home folder ($HOME, else the password database).
  static QString home();

  static QString dataHome();
  static QString configHome();
  static QString cacheHome();
  static QString stateHome();
  // $XDG_RUNTIME_DIR when set and absolute, else the temporary folder.
  static QString runtimeDirectory();
  // The temporary folder ($TMPDIR or /tmp), with a trailing separator.
  static QString temporaryDirectory();

  // The application-support folder (the stand-in of
  // ~/Library/Application Support).
  static QString applicationSupportDirectory() { return dataHome(); }
  static QString cachesDirectory() { return cacheHome(); }
  static QString logsDirectory() { return stateHome(); }

  // The player's own folder inside the application-support folder, with a
  // trailing separator: "<applicationSupportDirectory>/JivPlayer/".
  static QString playerSupportDirectory();

  // The name of the player's folder inside each base folder.
  static constexpr const char* kPlayerFolderName = "JivPlayer";
};

}  // namespace jv
