// Which kind of machine the player runs on and whether GPU rendering should
// be preferred.
//
// DeviceInfo<Adopter> supplies every property as a static member; an adopter
// derives from it and may define any of them itself, and the others then
// build on the adopter's definition (an adopter that gives its own
// deviceModel() changes the family, the versions and the suggestion). Calls
// through an instance reach the same static members. Nothing is cached.
//
// The model is the firmware's product name (MacBookPro16,1 on such a
// machine). Its version is the text from its first decimal digit on
// ("16,1"); the family is decided by the text before that digit.
#pragma once

#include <QString>
#include <cstdio>
#include <optional>

#include "platform/MachineIdentity.h"

enum class DeviceFamily : int {
  other = 0,
  iMac = 1,
  iMacPro = 2,
  macMini = 3,
  macPro = 4,
  macBookPro = 5,
  macBookAir = 6,
  macBook = 7,
};

// None for a raw value outside 0 to 7.
std::optional<DeviceFamily> deviceFamilyFromRawValue(int rawValue);

namespace device_info {
// The text from the model's first decimal digit on; none without a digit.
std::optional<QString> versionOf(const QString& model);
// The family whose prefix equals the text before the first digit exactly.
DeviceFamily familyOf(const QString& model);
// The first (or last) comma-separated piece's leading integer; 0 if none.
int majorOf(const std::optional<QString>& version);
int minorOf(const std::optional<QString>& version);
// Writes one line to standard output.
void printLine(const QString& text);
}  // namespace device_info

template <class Adopter>
class DeviceInfo {
 public:
  static QString deviceModel() { return jv::MachineIdentity::shared().model(); }

  static std::optional<QString> deviceModeVersion() {
    const QString model = Adopter::deviceModel();
    device_info::printLine(model);
    return device_info::versionOf(model);
  }

  static int majorVersion() { return device_info::majorOf(Adopter::deviceModeVersion()); }
  static int minorVersion() { return device_info::minorOf(Adopter::deviceModeVersion()); }

  static DeviceFamily deviceFamily() { return device_info::familyOf(Adopter::deviceModel()); }

  // Every system the player runs on here counts as current, as macOS 11 and
  // later do, where GPU rendering is always suggested. An adopter may answer
  // false to have the model decide.
  static bool systemAlwaysSuggestsMetal() { return true; }

  static bool isMetalSuggest() {
    if (Adopter::systemAlwaysSuggestsMetal()) return true;
    device_info::printLine("deviceModel " + Adopter::deviceModel());
    switch (Adopter::deviceFamily()) {
      case DeviceFamily::iMacPro:
        return true;
      case DeviceFamily::iMac:
        return Adopter::majorVersion() > 17;
      case DeviceFamily::macPro:
        return Adopter::majorVersion() > 5;
      case DeviceFamily::macBookPro:
        return Adopter::majorVersion() > 12;
      case DeviceFamily::macBook:
        return Adopter::majorVersion() > 8;
      case DeviceFamily::other:
      case DeviceFamily::macMini:
      case DeviceFamily::macBookAir:
        return false;
    }
    return false;
  }

  // True when the machine has a GPU render device.
  static bool isMetalEnable() { return jv::MachineIdentity::shared().hasRenderDevice(); }
};
