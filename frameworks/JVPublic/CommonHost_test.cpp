#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "JVPublic/Common.h"
#include "platform/testing/TestHome.h"

namespace {

using jv::testing::TestHome;

TEST(LinkCheckTest, PlayWhileFetching) {
  Common common;
  const struct {
    const char* link;
    bool expected;
  } cases[] = {
      {"  HTTPS://host/a.mp4", true},
      {"http://host/a.mp4", true},
      {"rtsp://cam/1", true},
      {"rtmp://live/x", true},
      {"ftp://files/a.mkv", true},
      {"ed2k://|file|a|1|0|/", true},
      {"MAGNET:?xt=urn:btih:abc\n", true},
      {"skarvel://abc", true},
      {"/Users/me/list.m3u8", false},
      {"list.m3u8", true},
      {"  LIST.M3U8  ", true},
      {"file:///a.mp4", false},
      {"/movies/a.mkv", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    EXPECT_EQ(common.isSupportVorlURL(c.link), c.expected);
  }
}

TEST(LinkCheckTest, DownloadLinksAreCaseSensitiveAndUntrimmed) {
  Common common;
  const struct {
    const char* link;
    bool expected;
  } cases[] = {
      {"magnet:?xt=urn:btih:abc", true},
      {"MAGNET:?XT=URN:BTIH:ABC", false},
      {" magnet:?xt=urn:btih:abc", false},
      {"ed2k://|file|a|1|0|/", true},
      {"skarvel://task", true},
      {"http://host/a.torrent", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    EXPECT_EQ(common.isNeedDownloadURL(c.link), c.expected);
  }
}

// The host drive client installed into a temporary folder.
class HostApplicationTest : public ::testing::Test {
 protected:
  void SetUp() override { Common::setHostInstallFolder(home_.root() + "/opt/zubrek"); }
  void TearDown() override { Common::setHostInstallFolder(std::nullopt); }

  // Installs a client that writes "started" into the FIFO "started"
  // beside itself.
  void install(bool withInfo = true) {
    const QString exe = Common::hostExecutablePath();
    TestHome::writeFile(exe, "#!/bin/sh\necho started > \"$(dirname \"$0\")/started\"\n");
    ::mkfifo(QFile::encodeName(home_.root() + "/opt/zubrek/started").constData(), 0600);
    QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (withInfo) TestHome::writeFile(Common::hostInfoPath(), "<plist/>");
  }
  // Holds the lock a running client holds; -1 when it could not.
  int pretendRunning(const QString& id) {
    const QByteArray lock = QFile::encodeName(home_.root() + "/run/" + id + ".lock");
    const int fd = ::open(lock.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }

  TestHome home_;
  Common common_;
};

TEST_F(HostApplicationTest, InstalledOnlyWithBothFiles) {
  EXPECT_EQ(Common::hostExecutablePath(), home_.root() + "/opt/zubrek/zubrek");
  EXPECT_FALSE(common_.skarvelisInstall());
  install(/*withInfo=*/false);
  EXPECT_FALSE(common_.skarvelisInstall());
  EXPECT_FALSE(common_.openSkarvelApp());
  install();
  EXPECT_TRUE(common_.skarvelisInstall());
}

TEST_F(HostApplicationTest, RunningCheckFollowsTheLockHolder) {
  EXPECT_FALSE(common_.isProcessesRunning(common_.MainAppBundleId));
  const int fd = pretendRunning(common_.MainAppBundleId);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(common_.isProcessesRunning(common_.MainAppBundleId));
  EXPECT_FALSE(common_.isProcessesRunning("com.other.app"));
  ::close(fd);  // the lock goes with its holder; the file stays
  EXPECT_FALSE(common_.isProcessesRunning(common_.MainAppBundleId));
  EXPECT_FALSE(common_.isProcessesRunning("../../etc/passwd"));
}

TEST_F(HostApplicationTest, StartsTheClientOnlyWhenItIsNotRunning) {
  install();
  const int fd = pretendRunning(common_.MainAppBundleId);
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(common_.openSkarvelApp());
  ::close(fd);

  // The start is not waited for: wait here for the client's own word.
  const int fifo = ::open(QFile::encodeName(home_.root() + "/opt/zubrek/started").constData(),
                          O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fifo, 0);
  EXPECT_TRUE(common_.openSkarvelApp());
  pollfd ready{fifo, POLLIN, 0};
  ASSERT_EQ(::poll(&ready, 1, 60000), 1);  // a safety bound only
  char word[16] = {};
  EXPECT_EQ(::read(fifo, word, sizeof word - 1), 8);
  EXPECT_STREQ(word, "started\n");
  ::close(fifo);
}

TEST(RunCommandTest, ArgumentsReachTheProgramUnchangedWithoutAShell) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString marker = dir.path() + "/touched";
  const QStringList arguments = {
      "two words", "it's \"quoted\"", "a; touch " + marker, "$(id)", "`id`", "*", ""};
  ::testing::internal::CaptureStdout();
  Common().runCommand("/usr/bin/printf", QStringList{"[%s]\n"} + arguments);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "[two words]\n[it's \"quoted\"]\n[a; touch " + marker.toStdString() +
                     "]\n[$(id)]\n[`id`]\n[*]\n[]\n\n");
  EXPECT_FALSE(QFile::exists(marker));
}

TEST(RunCommandTest, LargeOutputAndBadOutputAndMissingPrograms) {
  ::testing::internal::CaptureStdout();
  Common().runCommand("/usr/bin/head", {"-c", "300000", "/dev/zero"});
  EXPECT_EQ(::testing::internal::GetCapturedStdout().size(), 300001u);

  // Output that is not UTF-8 is not printed; nor is anything for a program
  // that cannot start.
  ::testing::internal::CaptureStdout();
  Common().runCommand("/usr/bin/printf", {"\\377\\376"});
  Common().runCommand("/nonexistent/program", {"x"});
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

}  // namespace
