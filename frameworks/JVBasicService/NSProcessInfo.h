// What the player reports about the machine and the system it runs on. The
// class only names the operations; no object exists.
#pragma once

#include <QString>
#include <functional>
#include <optional>

struct NSProcessInfo {
  // True on a 64-bit ARM machine ("arm64", "aarch64"), and for a process
  // that the system runs translated from Intel code on one.
  static bool isAppleSilicon();
  // The system's version as major.minor.patch, always three numbers
  // ("12" reads "12.0.0"): the distribution's version, else the kernel's.
  static QString systemVersion();
  // The kernel's machine hardware name ("x86_64"); none when unknown.
  static std::optional<QString> machineHardwareName();

  // The decisions behind the two above, on given inputs. `translated` asks
  // whether the process runs translated: 1 yes, 0 no, none when the system
  // has no such query.
  static bool isAppleSilicon(const std::optional<QString>& hardwareName,
                             const std::function<std::optional<int>()>& translated);
  // The first three numbers of a version text, missing ones as 0 ("22.04"
  // gives "22.4.0", "6.1.0-18-amd64" gives "6.1.0"); none without a number.
  static std::optional<QString> versionTriple(const QString& version);
};
