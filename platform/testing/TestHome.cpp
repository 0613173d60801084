/*
 * Redirects the folder variables for one test and puts them back afterwards. The constructor saves
 * each variable of kFolders before overwriting it, and the destructor works from the saved map
 * alone, so a folder added to the table is restored without further code.
 */
#include "platform/testing/TestHome.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/BuildInfo.h"
#include "platform/DefaultsStore.h"
#include "platform/MachineIdentity.h"
#include "platform/MainQueue.h"
#include "platform/SystemLog.h"

namespace jv::testing {

namespace {

const std::pair<const char*, const char*> kFolders[] = {
    {"HOME", "home"},
    {"XDG_DATA_HOME", "data"},
    {"XDG_CONFIG_HOME", "config"},
    {"XDG_CACHE_HOME", "cache"},
    {"XDG_STATE_HOME", "state"},
    {"XDG_RUNTIME_DIR", "run"},
};

}  // namespace

// A short name: the runtime folder holds sockets, whose paths have a small
// limit, and the test mains point the temporary folder into a folder of
// their own.
TestHome::TestHome() : dir_(QDir::tempPath() + QStringLiteral("/home-XXXXXX")) {
  EXPECT_TRUE(dir_.isValid());
  for (const auto& [variable, name] : kFolders) {
    // An unset variable is kept as nullopt, apart from one set to an empty text, so that the
    // destructor unsets it again instead of leaving it empty.
    saved_[variable] = qEnvironmentVariableIsSet(variable)
                           ? std::optional<QByteArray>(qgetenv(variable))
                           : std::nullopt;
    const QString path = dir_.filePath(name);
    QDir().mkpath(path);
    qputenv(variable, QFile::encodeName(path));
  }
  // Comes after the loop, so that whatever is created from here on reads the new folders.
  resetShared();
}

TestHome::~TestHome() {
  // `dir_` is removed only after this body, so the instances are dropped while their folders still
  // exist.
  resetShared();
  for (const auto& [variable, value] : saved_) {
    if (value) {
      qputenv(variable.constData(), *value);
    } else {
      qunsetenv(variable.constData());
    }
  }
}

QString TestHome::home() const { return dir_.filePath("home"); }
QString TestHome::dataHome() const { return dir_.filePath("data"); }
QString TestHome::configHome() const { return dir_.filePath("config"); }

void TestHome::writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  // A failed ASSERT leaves only this function; the calling test goes on.
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray TestHome::readFile(const QString& path) {
  QFile file(path);
  // A file that cannot be opened gives the same result as an empty one.
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

void TestHome::resetShared() {
  DefaultsStore::setStandard(nullptr);
  SystemLog::install(nullptr);
  BuildInfo::install(std::nullopt);
  MachineIdentity::install(nullptr);
  MainQueue::install(nullptr);
}

}  // namespace jv::testing
