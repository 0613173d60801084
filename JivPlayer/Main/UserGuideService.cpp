/*
 * Decides whether this version has run before by comparing the saved version with the build's.
 * Anything that cannot be read or compared counts as a first launch. Finishing stores the current
 * version, after which the question is answered with no.
 */
#include "Main/UserGuideService.h"

#include <QFile>
#include <QFileInfo>

#include "JVPublic/Common.h"
#include "JVPublic/PlistFile.h"
#include "platform/BuildInfo.h"

namespace {

const QString kLastVersion = QStringLiteral("lastVersion");

}  // namespace

std::optional<QString> UserGuideService::settingFilePath() {
  const QString path = Common::shared().settingFilePath();
  if (QFileInfo::exists(path)) return path;
  // Opening for writing creates the file. The next call then finds it and returns the path.
  QFile file(path);
  if (file.open(QIODevice::WriteOnly)) file.close();
  return std::nullopt;
}

std::optional<QString> UserGuideService::appShortVersion() {
  return jv::BuildInfo::shared().version;
}

bool UserGuideService::isFirstLaunch() {
  const std::optional<QString> path = settingFilePath();
  if (!path) return true;
  const std::optional<QVariant> root = PlistFile::read(*path);
  if (!root || root->typeId() != QMetaType::QVariantMap) return true;
  const QVariant last = root->toMap().value(kLastVersion);
  if (last.typeId() != QMetaType::QString) return true;
  const std::optional<QString> version = appShortVersion();
  if (!version) return true;
  // Any difference counts, so going back to an older version is a first launch too.
  return last.toString() != *version;
}

void UserGuideService::finishiFirstLaunch() {
  // If the file is missing, this only creates it and saves nothing; isFirstLaunch() must have run
  // before.
  if (!settingFilePath()) return;
  // Without a version there is nothing to remember: every launch stays a
  // first one.
  if (const std::optional<QString> version = appShortVersion()) {
    (void)Common::shared().saveSettingInfo(kLastVersion, *version);
  }
}
