// Whether this launch is the first of the installed version, kept as
// "lastVersion" in the settings file "<support>/JivPlayer/Setting/setting.plist".
//
// The file is shared with the settings service: only "lastVersion" is
// touched and every other key survives. finishiFirstLaunch() never deletes
// the file first: it writes a temporary file in the same folder, flushes it
// to disk and renames it over the old one, so a crash at any moment leaves
// either the old or the new settings, never none.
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

  // Tests: called after the temporary file is on disk and before the rename.
  static inline std::function<void(const QString& temporaryPath)> afterTemporaryWrite;
};
