// Points HOME, the XDG folders and the temporary folder at sub-folders of
// the test program's private scratch folder, so that no test program,
// whatever it calls, touches the real home or leaves anything behind, and
// names the neutral locale, so that the UI language of what a test starts
// does not follow the developer's own (a test that needs one names it).
// Called by the test mains before the application object exists.
#pragma once

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <unistd.h>

#include <cstdlib>
#include <utility>

// The scratch folder is removed when the program exits, whether its tests
// passed or not, and only after the static objects made from here on are
// gone: the shared event record's queue may still write a line while the
// program ends, into the folder of the test that used it last. Every
// folder a test makes under the temporary folder (the private homes of
// the fixtures, QTemporaryDir) lies inside the scratch folder, so such a
// late line lands there and goes with it.
inline bool usePrivateTestFolders() {
  static QTemporaryDir* scratch = nullptr;
  static pid_t owner = 0;
  scratch = new QTemporaryDir(QDir::tempPath() + "/jv-test-XXXXXX");
  if (!scratch->isValid()) return false;
  owner = ::getpid();
  // A forked child of a test that ends through exit() leaves the folder to
  // the program.
  std::atexit([] {
    if (::getpid() == owner) delete scratch;
  });
  // Others may pass through, as through /tmp: servers a test starts as
  // another user (nginx's workers) read the folders the test opened.
  const auto passable = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                        QFileDevice::ExeGroup | QFileDevice::ExeOther;
  QFile::setPermissions(scratch->path(), passable);
  const QString temp = scratch->filePath("tmp");
  QDir().mkpath(temp);
  QFile::setPermissions(temp, passable);
  qputenv("TMPDIR", QFile::encodeName(temp));
  const std::pair<const char*, const char*> folders[] = {
      {"HOME", "home"},
      {"XDG_DATA_HOME", "data"},
      {"XDG_CONFIG_HOME", "config"},
      {"XDG_CACHE_HOME", "cache"},
      {"XDG_STATE_HOME", "state"},
      {"XDG_RUNTIME_DIR", "run"},
  };
  for (const auto& [variable, name] : folders) {
    const QString path = scratch->filePath(name);
    QDir().mkpath(path);
    QFile::setPermissions(path,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv(variable, QFile::encodeName(path));
  }
  for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"}) qunsetenv(variable);
  qputenv("LANG", "C.UTF-8");
  return true;
}
