/*
 * Checks the running state against a real lock file and the version against an Info.plist written
 * to a temporary folder.
 */
#include "bridge/Drivespan/ZubrekMac.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>

#include "JVPublic/Common.h"
#include "platform/Paths.h"

namespace jv::bridge {
namespace {

TEST(ZubrekMac, NamesAndTheRunningLock) {
  EXPECT_EQ(ZubrekMac::serviceStartedName(), "com.jivcloud.zubrek.mac.xpcservice.started");
  EXPECT_TRUE(ZubrekMac::isInstall());
  EXPECT_FALSE(ZubrekMac::isRunning());
  const QByteArray lock =
      QFile::encodeName(Paths::runtimeDirectory() + "/com.jivcloud.zubrek.mac.lock");
  const int fd = ::open(lock.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  // LOCK_NB makes the test fail at once instead of waiting if another process holds the lock.
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  // The lock is per open file: a check from this process still sees it held.
  EXPECT_TRUE(ZubrekMac::isRunning());
  ::close(fd);
  // Closing the descriptor drops the lock but leaves the file, so a leftover file alone doesn't
  // count as running.
  EXPECT_FALSE(ZubrekMac::isRunning());
}

TEST(ZubrekMac, VersionComesFromTheInstalledInfoPlist) {
  QTemporaryDir dir;
  Common::setHostInstallFolder(dir.path());
  EXPECT_EQ(ZubrekMac::appPath(), dir.path().toStdString());
  // The folder has no Info.plist yet.
  EXPECT_EQ(ZubrekMac::appVersion(), "");
  auto write = [&](const char* value) {
    QFile f(dir.filePath("Info.plist"));
    // WriteOnly truncates, so each call replaces the previous content.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                       "<key>CFBundleShortVersionString</key>") +
            value + "</dict></plist>\n");
  };
  write("<string>3.1.4</string>");
  EXPECT_EQ(ZubrekMac::appVersion(), "3.1.4");
  write("<integer>3</integer>");
  EXPECT_EQ(ZubrekMac::appVersion(), "");
  // The folder setting is shared by the whole process, so it is put back to its default for other
  // tests.
  Common::setHostInstallFolder(std::nullopt);
  EXPECT_EQ(ZubrekMac::appPath(), Common::kDefaultHostInstallFolder);
}

}  // namespace
}  // namespace jv::bridge
