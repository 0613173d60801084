// What the build says about the player: its version, build number and
// application id (the stand-ins of the bundle's short version, bundle version
// and bundle identifier). The values come from CMake cache variables
// (JV_PLAYER_VERSION, JV_PLAYER_BUILD_NUMBER, JV_PLAYER_APP_ID).
//
// A value may be absent: tests install information without one to see how
// callers fall back.
#pragma once

#include <QString>
#include <optional>

namespace jv {

struct BuildInfo {
  std::optional<QString> version;      // "1.3.0"
  std::optional<QString> buildNumber;  // "120"
  QString applicationId;               // "com.jivcloud.jivplayer"

  // The information in force: the build's own unless a test installed other.
  static BuildInfo shared();
  // Tests: installs `info`; nullopt restores the build's own.
  static void install(std::optional<BuildInfo> info);
  // The build's own information.
  static BuildInfo fromBuild();
};

}  // namespace jv
