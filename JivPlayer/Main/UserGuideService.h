// Whether this launch is the first of the installed version, kept as
// "lastVersion" in the settings file "<support>/JivPlayer/Setting/setting.plist".
//
// The file is shared with the settings service and written only through
// Common::saveSettingInfo: only "lastVersion" is touched, every other key
// survives, and a crash at any moment leaves the old or the new settings.
#pragma once

#include <QString>
#include <functional>
#include <optional>

class UserGuideService {
 public:
  // The settings file when it exists. Otherwise creates an empty file there
  // (when the folder exists) and answers none.
  static std::optional<QString> settingFilePath();
  // The application's short version; none when the build has none.
  static std::optional<QString> appShortVersion();

  static bool isFirstLaunch();
  static void finishiFirstLaunch();
};
