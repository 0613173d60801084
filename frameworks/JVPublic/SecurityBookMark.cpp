#include "JVPublic/SecurityBookMark.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <cerrno>
#include <cstring>

#include "JVLogger/GlobalLoggers.h"
#include "platform/DefaultsStore.h"

namespace {

bool statPath(const QString& path, struct stat* st) {
  return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), st) == 0;
}

std::optional<quint64> decimal(const QJsonValue& value) {
  if (!value.isString()) return std::nullopt;
  bool ok = false;
  const quint64 number = value.toString().toULongLong(&ok, 10);
  if (!ok) return std::nullopt;
  return number;
}

}  // namespace

std::optional<FileBookmark> FileBookmark::make(const QString& filePath, QString* error) {
  const QString path = filePath.isEmpty() ? QString() : QFileInfo(filePath).absoluteFilePath();
  struct stat st;
  if (!statPath(path, &st)) {
    const int code = path.isEmpty() ? ENOENT : errno;
    if (error) {
      *error =
          QStringLiteral("The file “%1” couldn’t be opened: %2")
              .arg(QFileInfo(filePath).fileName(), QString::fromLocal8Bit(std::strerror(code)));
    }
    return std::nullopt;
  }
  return FileBookmark{path, static_cast<quint64>(st.st_dev), static_cast<quint64>(st.st_ino)};
}

QJsonValue FileBookmark::toStored() const {
  return QJsonObject{
      {"path", path},
      {"device", QString::number(device)},
      {"inode", QString::number(inode)},
  };
}

std::optional<FileBookmark> FileBookmark::fromStored(const QJsonValue& value) {
  if (!value.isObject()) return std::nullopt;
  const QJsonObject object = value.toObject();
  const QJsonValue path = object.value("path");
  const auto device = decimal(object.value("device"));
  const auto inode = decimal(object.value("inode"));
  if (!path.isString() || path.toString().isEmpty() || !device || !inode) return std::nullopt;
  return FileBookmark{path.toString(), *device, *inode};
}

FileBookmark::Resolution FileBookmark::resolve() const {
  struct stat st;
  if (!statPath(path, &st)) return Resolution::failed;
  const bool same =
      static_cast<quint64>(st.st_dev) == device && static_cast<quint64>(st.st_ino) == inode;
  return same ? Resolution::current : Resolution::stale;
}

SecurityBookMark& SecurityBookMark::shard() {
  static SecurityBookMark instance;
  return instance;
}

bool SecurityBookMark::saveFileToBookMarkWithFilePath(const QString& filePath) {
  QString error;
  const auto bookmark = FileBookmark::make(filePath, &error);
  if (!bookmark) {
    logger().error(error);
    return false;
  }
  jv::DefaultsStore& store = jv::DefaultsStore::standard();
  store.set(filePath, bookmark->toStored());
  store.synchronize();
  return true;
}

bool SecurityBookMark::removeFileBookMarkInfoWithFilePath(const QString& filePath) {
  jv::DefaultsStore& store = jv::DefaultsStore::standard();
  if (store.value(filePath).isUndefined()) return false;
  store.remove(filePath);
  return true;
}

std::optional<QString> SecurityBookMark::resolvedPath(const QString& filePath) {
  const auto bookmark = FileBookmark::fromStored(jv::DefaultsStore::standard().value(filePath));
  if (!bookmark) return std::nullopt;
  // A stale bookmark still stands for the path the user chose; it is used
  // as it is and not made again.
  if (bookmark->resolve() == FileBookmark::Resolution::failed) return std::nullopt;
  return bookmark->path;
}

bool SecurityBookMark::startAccessSecurityScopedResourceWithFilePath(const QString& filePath) {
  const auto path = resolvedPath(filePath);
  return path && ::access(QFile::encodeName(*path).constData(), R_OK) == 0;
}

bool SecurityBookMark::stopAccessSecurityScopedResourceWithFilePath(const QString& filePath) {
  return resolvedPath(filePath).has_value();
}
