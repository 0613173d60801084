/*
 * Answers questions about the processor and the system version from uname and QSysInfo. The public
 * calls without arguments gather the raw values and pass them to overloads or helpers that only
 * decide, so those decisions can be tested with made-up input.
 */
#include "JVBasicService/NSProcessInfo.h"

#include <sys/utsname.h>

#include <QRegularExpression>
#include <QSysInfo>
#include <cstring>

bool NSProcessInfo::isAppleSilicon() {
  // Linux offers no query for a translated process; none means "not one".
  return isAppleSilicon(machineHardwareName(), [] { return std::optional<int>(); });
}

bool NSProcessInfo::isAppleSilicon(const std::optional<QString>& hardwareName,
                                   const std::function<std::optional<int>()>& translated) {
  // Without a name the answer is false, and the translation query is not even asked.
  if (!hardwareName) return false;
  if (*hardwareName == QLatin1String("arm64") || *hardwareName == QLatin1String("aarch64")) {
    return true;
  }
  const std::optional<int> value = translated ? translated() : std::nullopt;
  return value && *value == 1;
}

std::optional<QString> NSProcessInfo::machineHardwareName() {
  struct utsname names;
  std::memset(&names, 0, sizeof names);
  if (uname(&names) != 0) return std::nullopt;
  // strnlen keeps the read inside the fixed-size field.
  const QString machine =
      QString::fromLatin1(names.machine,
                          static_cast<qsizetype>(strnlen(names.machine, sizeof names.machine)))
          .trimmed();
  if (machine.isEmpty()) return std::nullopt;
  return machine;
}

std::optional<QString> NSProcessInfo::versionTriple(const QString& version) {
  static const QRegularExpression leading(
      QStringLiteral("^\\s*(\\d+)(?:\\.(\\d+))?(?:\\.(\\d+))?"));
  const QRegularExpressionMatch match = leading.match(version);
  if (!match.hasMatch()) return std::nullopt;
  QStringList parts;
  for (int i = 1; i <= 3; ++i) {
    bool ok = false;
    // A group that did not match is empty and fails to convert, so it becomes 0, as does a number
    // too large for 64 bits.
    const qulonglong number = match.captured(i).toULongLong(&ok);
    parts << QString::number(ok ? number : 0);
  }
  return parts.join('.');
}

QString NSProcessInfo::systemVersion() {
  // A product version without a leading number, such as "unknown", falls through to the kernel's.
  if (auto version = versionTriple(QSysInfo::productVersion())) return *version;
  return versionTriple(QSysInfo::kernelVersion()).value_or(QStringLiteral("0.0.0"));
}
