/*
 * Looks up the host's running state, install folder and version through Common, keeping nothing
 * but the joined notice name between calls.
 */
#include "bridge/Drivespan/ZubrekMac.h"

#include "JVPublic/Common.h"

namespace jv::bridge {

const std::string& ZubrekMac::serviceStartedName() {
  static const std::string name = std::string(serviceId) + ".started";
  return name;
}

bool ZubrekMac::isRunning() {
  return Common::shared().isProcessesRunning(QString::fromLatin1(bundleId));
}

std::string ZubrekMac::appPath() { return Common::hostInstallFolder().toStdString(); }

std::string ZubrekMac::appVersion() {
  const QVariantMap info = Common::shared().readPlistFile(Common::hostInfoPath());
  const QVariant version = info.value(QStringLiteral("CFBundleShortVersionString"));
  // Tested before converting, since toString would also turn a number into text; a missing key
  // fails here too.
  if (version.typeId() != QMetaType::QString) return {};
  return version.toString().toStdString();
}

}  // namespace jv::bridge
