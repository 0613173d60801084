/*
 * Works out the standard folders from the environment. absoluteEnv() turns any unusable value into
 * an empty string, which tells its callers to take their fallback. The XDG folders fall back below
 * home(), which ends at "/" if nothing else is found.
 */
#include "platform/Paths.h"

#include <pwd.h>
#include <unistd.h>

#include <QDir>

namespace jv {

namespace {

QString absoluteEnv(const char* name) {
  QString value = qEnvironmentVariable(name);
  if (value.isEmpty() || !QDir::isAbsolutePath(value)) return {};
  // Also drops a trailing slash, "/data/" becoming "/data", so that callers can append "/" and a
  // name.
  return QDir::cleanPath(value);
}

QString xdgFolder(const char* name, const char* fallbackBelowHome) {
  QString value = absoluteEnv(name);
  if (!value.isEmpty()) return value;
  return QDir::cleanPath(Paths::home() + "/" + fallbackBelowHome);
}

}  // namespace

QString Paths::home() {
  QString value = absoluteEnv("HOME");
  if (!value.isEmpty()) return value;
  // The entry lies in storage that a later getpwuid() may overwrite, so the folder is copied out
  // at once.
  if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) {
    return QDir::cleanPath(QString::fromLocal8Bit(entry->pw_dir));
  }
  return QStringLiteral("/");
}

QString Paths::dataHome() { return xdgFolder("XDG_DATA_HOME", ".local/share"); }
QString Paths::configHome() { return xdgFolder("XDG_CONFIG_HOME", ".config"); }
QString Paths::cacheHome() { return xdgFolder("XDG_CACHE_HOME", ".cache"); }
QString Paths::stateHome() { return xdgFolder("XDG_STATE_HOME", ".local/state"); }

QString Paths::runtimeDirectory() {
  QString value = absoluteEnv("XDG_RUNTIME_DIR");
  if (!value.isEmpty()) return value;
  QString temp = temporaryDirectory();
  temp.chop(1);
  return temp;
}

QString Paths::temporaryDirectory() {
  QString value = absoluteEnv("TMPDIR");
  if (value.isEmpty()) value = QStringLiteral("/tmp");
  // After cleaning, only the root folder still ends with a slash, and it must not get a second
  // one.
  if (!value.endsWith('/')) value += '/';
  return value;
}

QString Paths::playerSupportDirectory() {
  return applicationSupportDirectory() + "/" + kPlayerFolderName + "/";
}

}  // namespace jv
