// The network-error row's button: opens the system's network settings.
//
// The settings program is named by the defaults-store setting
// "castNetworkSettingsProgram" (with its arguments, one per entry, in
// "castNetworkSettingsArguments") and started with an argument vector, never
// through a shell. When no program is named, it is missing or it cannot be
// started, the help page of "castNetworkHelpURL" opens in the browser.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>

class CastNetworkSettings {
 public:
  static constexpr const char* kProgramKey = "castNetworkSettingsProgram";
  static constexpr const char* kArgumentsKey = "castNetworkSettingsArguments";
  static constexpr const char* kHelpURLKey = "castNetworkHelpURL";
  static constexpr const char* kDefaultProgram = "/usr/bin/nm-connection-editor";
  static constexpr const char* kDefaultHelpURL =
      "https://help.ubuntu.com/stable/ubuntu-help/net-wireless-connect.html";

  // Starts `program` with `arguments`; false when it could not be started.
  using Launch = std::function<bool(const QString& program, const QStringList& arguments)>;
  using OpenURL = std::function<bool(const QUrl& url)>;

  // The standard launch (a detached process) and URL opener
  // (QDesktopServices).
  CastNetworkSettings();
  CastNetworkSettings(Launch launch, OpenURL openURL);

  // checkNetworkSetting: true when the settings program started.
  bool open() const;

 private:
  Launch launch_;
  OpenURL openURL_;
};
