// Points HOME and the XDG folders at sub-folders of `scratch`, so that no
// test program, whatever it calls, touches the real home, and names the
// neutral locale, so that the UI language of what a test starts does not
// follow the developer's own (a test that needs one names it). Called by the
// test mains before the application object exists.
#pragma once

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <utility>

inline bool usePrivateTestFolders(const QTemporaryDir& scratch) {
  if (!scratch.isValid()) return false;
  const std::pair<const char*, const char*> folders[] = {
      {"HOME", "home"},
      {"XDG_DATA_HOME", "data"},
      {"XDG_CONFIG_HOME", "config"},
      {"XDG_CACHE_HOME", "cache"},
      {"XDG_STATE_HOME", "state"},
      {"XDG_RUNTIME_DIR", "run"},
  };
  for (const auto& [variable, name] : folders) {
    const QString path = scratch.filePath(name);
    QDir().mkpath(path);
    QFile::setPermissions(path,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv(variable, QFile::encodeName(path));
  }
  for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"}) qunsetenv(variable);
  qputenv("LANG", "C.UTF-8");
  return true;
}
