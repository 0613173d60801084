/*
 * Checks modes and contents of real files below a TestHome folder, once for each of three umasks,
 * and then that a symbolic link is refused.
 */
#include "platform/PrivateFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>

#include "platform/testing/TestHome.h"

namespace jv {
namespace {

// lstat() looks at a link itself and not at its target. The value for a missing path lies outside
// the 0777 mask, so it can never equal a real mode.
unsigned modeOf(const QString& path) {
  struct stat info {};
  if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return 01000;  // missing
  return info.st_mode & 0777;
}

// Under an open umask (0) as under a closed one, and over older, wider modes.
TEST(PrivateFilesTest, FoldersAre0700AndFiles0600WhateverTheUmaskOrWhatWasThere) {
  for (mode_t mask : {0000, 0022, 0077}) {
    SCOPED_TRACE(mask);
    testing::TestHome home;
    const QString root = home.root() + "/p";
    // The umask belongs to the whole process, so the old one is kept here and put back before the
    // modes are compared.
    const mode_t old = ::umask(mask);
    // Three levels are missing here, p, a and b, and the trailing slash must not count as a
    // fourth.
    EXPECT_TRUE(makePrivateFolder(root + "/a/b/"));
    EXPECT_TRUE(appendToPrivateFile(root + "/a/b/events.jsonl", "one\n"));
    // Plays the part of an older file: chmod() ignores the umask, so it gets 0666 and its folder
    // 0755 in every round.
    QFile wide(root + "/a/wide.log");
    ASSERT_TRUE(wide.open(QIODevice::WriteOnly));
    wide.close();
    ::chmod(QFile::encodeName(wide.fileName()).constData(), 0666);
    ::chmod(QFile::encodeName(root + "/a").constData(), 0755);
    EXPECT_TRUE(appendToPrivateFile(wide.fileName(), "two\n"));
    // The folder is named directly because only the last folder of a path has an existing mode
    // corrected.
    EXPECT_TRUE(makePrivateFolder(root + "/a"));
    EXPECT_TRUE(makePrivateFile(root + "/a/b/record.log"));
    ::umask(old);
    EXPECT_EQ(0700u, modeOf(root));
    EXPECT_EQ(0700u, modeOf(root + "/a"));
    EXPECT_EQ(0700u, modeOf(root + "/a/b"));
    EXPECT_EQ(0600u, modeOf(root + "/a/b/events.jsonl"));
    EXPECT_EQ(0600u, modeOf(root + "/a/b/record.log"));
    EXPECT_EQ(0600u, modeOf(wide.fileName()));
    EXPECT_EQ("one\n", testing::TestHome::readFile(root + "/a/b/events.jsonl"));
    EXPECT_EQ("two\n", testing::TestHome::readFile(wide.fileName()));
  }
}

TEST(PrivateFilesTest, ALinkInPlaceOfTheFileIsNotFollowed) {
  testing::TestHome home;
  const QString target = home.root() + "/elsewhere.txt";
  testing::TestHome::writeFile(target, "kept\n");
  ::chmod(QFile::encodeName(target).constData(), 0644);
  ASSERT_TRUE(QFile::link(target, home.root() + "/events.jsonl"));
  EXPECT_FALSE(appendToPrivateFile(home.root() + "/events.jsonl", "x\n"));
  EXPECT_EQ("kept\n", testing::TestHome::readFile(target));
  // Had the link been followed, the target would now be 0600 even if nothing had been written to
  // it.
  EXPECT_EQ(0644u, modeOf(target));
}

}  // namespace
}  // namespace jv
