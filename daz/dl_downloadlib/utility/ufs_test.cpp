/*
 * Exercises the ufs functions and UvScanDir against real files, links and directories inside a
 * per-test TempDir. Fixture helpers build a small tree, the call under test runs, and the result
 * code and what is left on disk are both checked. Removal failures need an unprivileged process,
 * so those tests run rmrf in a forked child and get its result back through a pipe.
 */
#include "utility/ufs.h"

#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "utility/fs_test_util.h"

namespace {

using fs_test::Exists;
using fs_test::ModeOf;
using fs_test::ScopedUmask;
using fs_test::TempDir;
using fs_test::WriteFile;

class UfsTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes gtest skip the test body, so no test runs without its
  // directory.
  void SetUp() override { ASSERT_TRUE(dir_.ok()); }
  void MakeDir(const std::string& rel) {
    // ASSERT_EQ returns from this helper only; the calling test goes on with the failure recorded.
    ASSERT_EQ(::mkdir(dir_.Sub(rel).c_str(), 0755), 0) << rel;
  }
  TempDir dir_;
};

// lstat keeps a link to a directory from passing as a directory.
bool IsDir(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TEST_F(UfsTest, MkpathCreatesEveryMissingLevelAndToleratesExisting) {
  std::string path = dir_.Sub("a//b");
  ASSERT_EQ(ufs::mkpath(path.c_str(), 0777), 0);
  EXPECT_TRUE(IsDir(dir_.Sub("a")));
  EXPECT_TRUE(IsDir(dir_.Sub("a/b")));
  EXPECT_EQ(ufs::mkpath(path.c_str(), 0777), 0);  // both exist already

  // The cuts give "x", "x\y" and "x\y/z". To the system a backslash is an ordinary name character,
  // so "x" and "x\y" are two siblings.
  ASSERT_EQ(ufs::mkpath(dir_.Sub("x\\y/z/").c_str(), 0777), 0);
  EXPECT_TRUE(IsDir(dir_.Sub("x\\y/z")));  // a backslash cuts too ("x" is made first)
  EXPECT_TRUE(IsDir(dir_.Sub("x")));

  {
    // mkdir clears the umask bits from the mode: 0777 without 022 leaves 0755, for the upper level
    // as well as the last.
    ScopedUmask mask(022);
    ASSERT_EQ(ufs::mkpath(dir_.Sub("m/n").c_str(), 0777), 0);
  }
  EXPECT_EQ(ModeOf(dir_.Sub("m")), 0755);
  EXPECT_EQ(ModeOf(dir_.Sub("m/n")), 0755);

  // A file in the way: below it nothing can be made, and in the final place
  // it is not the directory the caller asked for.
  WriteFile(dir_.Sub("f"), "x");
  // mkdir on "f" reports an existing node, which is accepted at an upper level; making "f/g" then
  // fails because "f" is no directory.
  EXPECT_EQ(ufs::mkpath(dir_.Sub("f/g").c_str(), 0777), UV_ENOTDIR);
  EXPECT_EQ(ufs::mkpath(dir_.Sub("f").c_str(), 0777), UV_EEXIST);
  // A symbolic link to a directory serves as one.
  ASSERT_EQ(::symlink(dir_.Sub("m").c_str(), dir_.Sub("lm").c_str()), 0);
  // The first stat in mkpath follows the link, finds a directory and returns before any mkdir.
  EXPECT_EQ(ufs::mkpath(dir_.Sub("lm").c_str(), 0777), 0);
}

TEST_F(UfsTest, RmpathRemovesEmptyParentsUpToTheFirstBusyOne) {
  MakeDir("keep");
  WriteFile(dir_.Sub("keep/file"), "x");
  MakeDir("keep/a");
  MakeDir("keep/a/b");
  MakeDir("keep/a/b/c");
  // The walk removes c, b and a, stepping over the doubled slash, and ends at "keep", which still
  // holds a file. That last failure does not change the result.
  EXPECT_EQ(ufs::rmpath(dir_.Sub("keep/a//b/c").c_str()), 0);
  EXPECT_FALSE(Exists(dir_.Sub("keep/a")));
  EXPECT_TRUE(Exists(dir_.Sub("keep/file")));

  // A trailing separator names the same directory; its parents still go.
  MakeDir("keep/p");
  MakeDir("keep/p/q");
  EXPECT_EQ(ufs::rmpath(dir_.Sub("keep/p/q/").c_str()), 0);
  EXPECT_FALSE(Exists(dir_.Sub("keep/p")));
  EXPECT_TRUE(Exists(dir_.Sub("keep")));

  // The first removal's failure is the result.
  EXPECT_EQ(ufs::rmpath(dir_.Sub("keep").c_str()), UV_ENOTEMPTY);
  EXPECT_EQ(ufs::rmpath(dir_.Sub("none").c_str()), UV_ENOENT);

  // A component ending in ":" stops the walk.
  MakeDir("v:");
  MakeDir("v:/w");
  // "v:" is empty by now and could be removed; it survives because the cut after the colon ends
  // the walk.
  EXPECT_EQ(ufs::rmpath(dir_.Sub("v:/w").c_str()), 0);
  EXPECT_TRUE(Exists(dir_.Sub("v:")));
}

TEST_F(UfsTest, RmrfRemovesTreesAndFilesWithoutFollowingLinks) {
  MakeDir("outside");
  WriteFile(dir_.Sub("outside/precious"), "x");
  MakeDir("top");
  MakeDir("top/sub");
  MakeDir("top/sub/deeper");
  WriteFile(dir_.Sub("top/a"), "1");
  WriteFile(dir_.Sub("top/sub/b"), "2");
  WriteFile(dir_.Sub("top/sub/deeper/c"), "3");
  // If the walk followed this link, it would delete outside/precious.
  ASSERT_EQ(::symlink(dir_.Sub("outside").c_str(), dir_.Sub("top/link").c_str()), 0);
  // A FIFO is neither a directory nor a regular file; it must be unlinked like a file, without
  // being opened.
  ASSERT_EQ(::mkfifo(dir_.Sub("top/fifo").c_str(), 0644), 0);

  EXPECT_EQ(ufs::rmrf(dir_.Sub("top").c_str(), false), 0);
  EXPECT_FALSE(Exists(dir_.Sub("top")));
  EXPECT_TRUE(Exists(dir_.Sub("outside/precious")));

  WriteFile(dir_.Sub("single"), "x");
  EXPECT_EQ(ufs::rmrf(dir_.Sub("single").c_str(), false), 0);
  EXPECT_FALSE(Exists(dir_.Sub("single")));
  EXPECT_EQ(ufs::rmrf(dir_.Sub("single").c_str(), false), UV_ENOENT);
  // An empty path returns 0 before any file call, unlike a missing one.
  EXPECT_EQ(ufs::rmrf("", false), 0);
}

// Runs ufs::rmrf on `rel` from `parent` in a child process. Permission bits do
// not stop root, so when the tests run as root the child drops to the
// unprivileged uid/gid 65534 first; entries owned by root in a root-owned
// 0755 directory are then really unremovable.
int RmrfInChild(const std::string& parent, const char* rel, bool keep_going) {
  int fds[2];
  if (pipe(fds) != 0) return INT_MIN;
  pid_t pid = fork();
  if (pid == 0) {
    // The child only writes; the parent closes the other end in the same way.
    close(fds[0]);
    int result = INT_MIN;
    // Enter the folder before dropping root, since the unprivileged user may not be able to pass
    // through the directories above it. `rel` is then looked up from here.
    bool ready = chdir(parent.c_str()) == 0;
    // Order matters: groups go first and the uid last, because after setuid the process may no
    // longer change its groups.
    if (ready && geteuid() == 0)
      ready = setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0;
    if (ready) result = ufs::rmrf(rel, keep_going);
    ssize_t n = write(fds[1], &result, sizeof(result));
    // _exit skips the exit handlers and stdio buffers inherited from the parent, which would
    // otherwise run or be flushed twice.
    _exit(n == sizeof(result) ? 0 : 1);
  }
  // With the parent's write end still open, read would block forever if the child died without
  // writing.
  close(fds[1]);
  int result = INT_MIN;
  // INT_MIN is no libuv code, so a failed fork, setup or read cannot pass for a result of rmrf.
  if (pid < 0 || read(fds[0], &result, sizeof(result)) != sizeof(result)) result = INT_MIN;
  close(fds[0]);
  // Reaps the child so that it does not remain as a zombie.
  if (pid > 0) waitpid(pid, nullptr, 0);
  return result;
}

class RmrfUnremovableTest : public UfsTest {
 protected:
  // top/{a, z, sub/b} removable; top/locked/c not removable.
  void SetUp() override {
    UfsTest::SetUp();
    // The child looks "top" up from inside this folder.
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
    MakeDir("top");
    MakeDir("top/sub");
    MakeDir("top/locked");
    WriteFile(dir_.Sub("top/a"), "a");
    WriteFile(dir_.Sub("top/z"), "z");
    WriteFile(dir_.Sub("top/sub/b"), "b");
    WriteFile(dir_.Sub("top/locked/c"), "c");
    // As root, all but "locked" and its file go to the child's uid, so the child can delete
    // everything else. Otherwise the child keeps the current user, and taking the write bit off
    // "locked" protects its entry.
    if (geteuid() == 0) {
      ASSERT_EQ(::chown(dir_.path().c_str(), 65534, 65534), 0);
      for (const char* rel : {"top", "top/sub", "top/a", "top/z", "top/sub/b"})
        ASSERT_EQ(::chown(dir_.Sub(rel).c_str(), 65534, 65534), 0);
    } else {
      ASSERT_EQ(::chmod(dir_.Sub("top/locked").c_str(), 0555), 0);
    }
  }
};

TEST_F(RmrfUnremovableTest, WithoutKeepGoingStopsAtTheEntryAndLeavesTheTop) {
  // The code comes straight from unlinking locked/c. Which siblings were already removed depends
  // on the listing order, so that is not checked.
  EXPECT_EQ(RmrfInChild(dir_.path(), "top", false), UV_EACCES);
  EXPECT_TRUE(IsDir(dir_.Sub("top")));
  EXPECT_TRUE(Exists(dir_.Sub("top/locked/c")));
}

TEST_F(RmrfUnremovableTest, WithKeepGoingRemovesEverythingElse) {
  // The refusal on locked/c is dropped on the way; the result is the last rmdir of "top", which
  // still holds "locked".
  EXPECT_EQ(RmrfInChild(dir_.path(), "top", true), UV_ENOTEMPTY);
  EXPECT_TRUE(Exists(dir_.Sub("top/locked/c")));
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir_.Sub("top")))
    left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"locked"});
}

TEST_F(UfsTest, ScanDirListsEntriesWithKindsAndReportsFailures) {
  MakeDir("d");
  MakeDir("d/sub");
  WriteFile(dir_.Sub("d/file"), "x");
  ASSERT_EQ(::symlink("file", dir_.Sub("d/link").c_str()), 0);
  std::map<std::string, uv_dirent_type_t> seen;
  {
    UvScanDir scan(dir_.Sub("d").c_str());
    EXPECT_GE(scan.result(), 0);
    uv_dirent_t ent;
    while (scan.next(&ent)) seen[ent.name] = ent.type;
  }
  std::map<std::string, uv_dirent_type_t> expected = {
      {"sub", UV_DIRENT_DIR}, {"file", UV_DIRENT_FILE}, {"link", UV_DIRENT_LINK}};
  // A map makes the comparison independent of the listing order. "link" must show as a link and
  // not as the file it points to.
  EXPECT_EQ(seen, expected);

  // The constructor prints nothing; the message appears in next(), so the capture has to span that
  // call.
  testing::internal::CaptureStderr();
  {
    UvScanDir scan(dir_.Sub("missing").c_str());
    uv_dirent_t ent;
    EXPECT_FALSE(scan.next(&ent));
  }
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, std::string(" ** next:16 halt:") + uv_strerror(UV_ENOENT) + " ** \n");
}

TEST_F(UfsTest, FilesizeOfDescriptorAndPath) {
  std::string file = dir_.Sub("f");
  WriteFile(file, "12345");
  ASSERT_EQ(::symlink("f", dir_.Sub("l").c_str()), 0);
  int fd = ::open(file.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  uint64_t size = 0;
  EXPECT_EQ(ufs::filesize(fd, &size), 0);
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(ufs::filesize(fd), 5);
  EXPECT_EQ(ufs::filesize(fd, nullptr), UV_EINVAL);
  ::close(fd);
  // The number is closed by now, so fstat fails and signed_size passes the code through unchanged.
  EXPECT_EQ(ufs::filesize(fd), UV_EBADF);

  EXPECT_EQ(ufs::filesize(file.c_str(), &size), 0);
  EXPECT_EQ(size, 5u);
  // A link's own size is the length of its target text.
  EXPECT_EQ(ufs::filesize(dir_.Sub("l").c_str()), 1);  // the link itself: "f"
  EXPECT_EQ(ufs::filesize(dir_.path().c_str()), UV_EISDIR);
  EXPECT_EQ(ufs::filesize(dir_.Sub("none").c_str()), UV_ENOENT);
  EXPECT_EQ(ufs::filesize(file.c_str(), nullptr), UV_EINVAL);

  int dfd = ::open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY);
  EXPECT_EQ(ufs::filesize(dfd, &size), UV_EISDIR);
  ::close(dfd);
}

TEST_F(UfsTest, TruncateNeverCreatesAndRejectsNegativeLengths) {
  std::string file = dir_.Sub("f");
  WriteFile(file, "0123456789");
  EXPECT_EQ(ufs::truncate(file.c_str(), 3), 0);
  EXPECT_EQ(fs_test::ReadFile(file), "012");
  // The file opens, but the negative length is refused before ftruncate, so the three bytes
  // remain.
  EXPECT_EQ(ufs::truncate(file.c_str(), -1), UV_EINVAL);
  EXPECT_EQ(fs_test::ReadFile(file), "012");
  EXPECT_EQ(ufs::truncate(dir_.Sub("none").c_str(), 0), UV_ENOENT);
  EXPECT_FALSE(Exists(dir_.Sub("none")));
}

TEST_F(UfsTest, CopiedOutPathsAreCutToTheBufferAndTerminated) {
  std::string tpl = dir_.Sub("tmpXXXXXX");
  char buf[PATH_MAX];
  size_t len = sizeof(buf);
  ASSERT_EQ(ufs::mkdtemp(tpl.c_str(), buf, &len), 0);
  // The six X characters are replaced one for one, so the length stays the same while the name
  // differs.
  EXPECT_EQ(len, tpl.size());
  EXPECT_EQ(strlen(buf), len);
  EXPECT_TRUE(IsDir(buf));
  EXPECT_NE(std::string(buf), tpl);

  // A small buffer gets length - 1 characters and a terminator, no more.
  char small[8];
  memset(small, '#', sizeof(small));
  len = 5;
  ASSERT_EQ(ufs::mkdtemp(tpl.c_str(), small, &len), 0);
  EXPECT_EQ(len, 4u);
  EXPECT_EQ(std::string(small), tpl.substr(0, 4));
  // Index 4 holds the terminator; index 5 shows that nothing was written beyond the given length.
  EXPECT_EQ(small[5], '#');
  len = 0;
  EXPECT_EQ(ufs::mkdtemp(tpl.c_str(), small, &len), UV_EINVAL);

  std::string target = "some/target/path";
  ASSERT_EQ(::symlink(target.c_str(), dir_.Sub("ln").c_str()), 0);
  len = sizeof(buf);
  ASSERT_EQ(ufs::readlink(dir_.Sub("ln").c_str(), buf, &len), 0);
  EXPECT_EQ(std::string(buf), target);
  EXPECT_EQ(len, target.size());
  len = 5;
  ASSERT_EQ(ufs::readlink(dir_.Sub("ln").c_str(), small, &len), 0);
  EXPECT_STREQ(small, "some");
  // `len` is still 4 from the call before, so the argument check passes and the error comes from
  // the missing link.
  EXPECT_EQ(ufs::readlink(dir_.Sub("nolink").c_str(), buf, &len), UV_ENOENT);

  // The capacity form copies no terminator.
  memset(small, '#', sizeof(small));
  EXPECT_EQ(ufs::readlink(dir_.Sub("ln").c_str(), small, size_t{6}), 6);
  // Six bytes were copied; the seventh is still the fill character, so no terminator was added.
  EXPECT_EQ(std::string(small, 7), "some/t#");
  EXPECT_EQ(ufs::readlink(dir_.Sub("ln").c_str(), buf, sizeof(buf)),
            static_cast<int64_t>(target.size()));
  WriteFile(dir_.Sub("plain"), "x");
  EXPECT_EQ(ufs::readlink(dir_.Sub("plain").c_str(), buf, sizeof(buf)), UV_EINVAL);
}

TEST_F(UfsTest, RealpathResolvesDotsAndLinks) {
  MakeDir("real");
  ASSERT_EQ(::symlink(dir_.Sub("real").c_str(), dir_.Sub("alias").c_str()), 0);
  // The system's realpath gives the expected value, because the temporary directory's own path may
  // contain links.
  char* oracle = ::realpath(dir_.Sub("real").c_str(), nullptr);
  ASSERT_NE(oracle, nullptr);
  std::string expected = oracle;
  free(oracle);

  // "alias/.." resolves the link first and then goes to the parent of "real", which is the test
  // directory again.
  std::string messy = dir_.path() + "/./alias/../alias";
  char buf[PATH_MAX];
  EXPECT_EQ(ufs::realpath(messy.c_str(), buf), buf);
  EXPECT_EQ(std::string(buf), expected);

  char* owned = ufs::realpath(messy.c_str(), nullptr);
  ASSERT_NE(owned, nullptr);
  EXPECT_EQ(std::string(owned), expected);
  free(owned);

  size_t len = sizeof(buf);
  EXPECT_EQ(ufs::realpath(messy.c_str(), buf, &len), 0);
  EXPECT_EQ(std::string(buf), expected);
  EXPECT_EQ(len, expected.size());

  EXPECT_EQ(ufs::realpath(dir_.Sub("none").c_str(), nullptr), nullptr);
  len = sizeof(buf);
  EXPECT_EQ(ufs::realpath(dir_.Sub("none").c_str(), buf, &len), UV_ENOENT);
}

}  // namespace
