#include "Main/UserGuideService.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <cstdio>

#include "JVPublic/Common.h"
#include "JVPublic/PlistFile.h"
#include "platform/BuildInfo.h"

namespace {

const QString kLastVersion = QStringLiteral("lastVersion");

// Writes `bytes` to a temporary file beside `path`, flushes it to disk,
// renames it over `path` and flushes the folder. The old file is never
// removed before the new one is complete.
bool replaceFile(const QString& path, const QByteArray& bytes) {
  const QString temporary = path + QStringLiteral(".tmp-%1").arg(::getpid());
  const QByteArray temporaryName = QFile::encodeName(temporary);
  int fd = ::open(temporaryName.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  qint64 written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.constData() + written, bytes.size() - written);
    if (n <= 0) break;
    written += n;
  }
  const bool ok = written == bytes.size() && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok) {
    ::unlink(temporaryName.constData());
    return false;
  }
  if (UserGuideService::afterTemporaryWrite) UserGuideService::afterTemporaryWrite(temporary);
  if (::rename(temporaryName.constData(), QFile::encodeName(path).constData()) != 0) {
    ::unlink(temporaryName.constData());
    return false;
  }
  const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
  int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  return true;
}

}  // namespace

std::optional<QString> UserGuideService::settingFilePath() {
  const QString path = Common::shared().settingFilePath();
  if (QFileInfo::exists(path)) return path;
  QFile file(path);
  if (file.open(QIODevice::WriteOnly)) file.close();
  return std::nullopt;
}

std::optional<QString> UserGuideService::appShortVersion() { return jv::BuildInfo::shared().version; }

bool UserGuideService::isFirstLaunch() {
  const std::optional<QString> path = settingFilePath();
  if (!path) return true;
  const std::optional<QVariant> root = PlistFile::read(*path);
  if (!root || root->typeId() != QMetaType::QVariantMap) return true;
  const QVariant last = root->toMap().value(kLastVersion);
  if (last.typeId() != QMetaType::QString) return true;
  const std::optional<QString> version = appShortVersion();
  if (!version) return true;
  return last.toString() != *version;
}

void UserGuideService::finishiFirstLaunch() {
  const std::optional<QString> path = settingFilePath();
  if (!path) return;
  QVariantMap dict;
  if (const std::optional<QVariant> root = PlistFile::read(*path); root && root->typeId() == QMetaType::QVariantMap) {
    dict = root->toMap();
  }
  if (const std::optional<QString> version = appShortVersion()) {
    dict.insert(kLastVersion, *version);
  } else {
    dict.remove(kLastVersion);
  }
  const std::optional<QByteArray> xml = PlistFile::serialize(dict);
  if (!xml) return;
  replaceFile(*path, *xml);
}
