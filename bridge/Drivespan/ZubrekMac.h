// The host drive client as the player sees it: its ids, whether it runs,
// where it is installed and which version is installed.
#pragma once

#include <string>

namespace jv::bridge {

struct ZubrekMac {
  static constexpr const char* bundleId = "com.jivcloud.zubrek.mac";
  static constexpr const char* serviceId = "com.jivcloud.zubrek.mac.xpcservice";
  // serviceId + ".started", joined once.
  static const std::string& serviceStartedName();
  // The host holds its running lock (Common::isProcessesRunning).
  static bool isRunning();
  static bool isInstall() { return true; }
  // The host install folder, looked up at every read.
  static std::string appPath();
  // "CFBundleShortVersionString" of the install folder's Info.plist when it
  // is text; else empty. Read at every call.
  static std::string appVersion();
};

}  // namespace jv::bridge
