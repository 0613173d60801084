#include "utility/sd_dir.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "utility/fs_test_util.h"

extern char** environ;

namespace {

// Sets (or clears) an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : m_name(name) {
    if (const char* old = getenv(name)) m_old = old;
    if (value != nullptr)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (m_old)
      setenv(m_name, m_old->c_str(), 1);
    else
      unsetenv(m_name);
  }

 private:
  const char* m_name;
  std::optional<std::string> m_old;
};

// Clears the preset current directory around each test that may set it.
class SdDirTest : public ::testing::Test {
 protected:
  void SetUp() override { SdDir::ms_CurrDirSet[0] = '\0'; }
  void TearDown() override { SdDir::ms_CurrDirSet[0] = '\0'; }
};

SdDir At(const char* start) {
  SdDir d;
  EXPECT_EQ(d.SetAs(SdDirSelf, start), 0) << start;
  return d;
}

TEST_F(SdDirTest, ResolvesAgainstTheHeldPath) {
  struct Case {
    const char* start;
    const char* path;
    const char* expected;
  } cases[] = {
      {"/", "a/./b/../c//d/", "/a/c/d"},
      {"/u/v", "../x", "/u/x"},
      {"/", "..", "/"},
      {"/u/v", "..", "/u"},
      {"/u/v", ".", "/u/v"},
      {"/u/v", "./w", "/u/v/w"},
      {"/u/v", "a/../../..", "/"},
      {"/u/v", "a/../../../../x", "/x"},
      {"/u/v", ".hidden/..x/...", "/u/v/.hidden/..x/..."},
      {"/u/v", "a\\b\\\\c", "/u/v/a/b/c"},
      {"/u/v", "a\x01z\x7f/b", "/u/v/az/b"},
      {"/u/v", "~user", "/u/v/~user"},
      {"/u/v", "sp ace/m@rk!/\xc3\xa9", "/u/v/sp ace/m@rk!/\xc3\xa9"},
      {"/u/v", "//abs///p/", "/abs/p"},
      {"/u/v", "\\abs", "/abs"},
      {"/u/v", "", "/u/v"},
      {"/u/v", "\x02whatever", "/u/v"},
  };
  for (const auto& c : cases) {
    SdDir d = At(c.start);
    EXPECT_EQ(d.SetAs(SdDirSelf, c.path), 0) << c.path;
    EXPECT_EQ(d.GetPath(), c.expected) << "start=" << c.start << " path=" << c.path;
  }
  SdDir root;
  ASSERT_EQ(root.SetAs(SdDirSelf, "a/./b/../c//d/"), 0);
  EXPECT_EQ(root.Length() - 1, 6);
  EXPECT_EQ(SdDir().Length(), 1);  // the root: length 0 plus the separator
}

TEST_F(SdDirTest, SplitsTheLastComponentOffAsName) {
  struct Case {
    const char* path;
    const char* dir;
    const char* name;
  } cases[] = {
      {"/tmp/log/app.log", "/tmp/log", "app.log"},
      {"/app.log", "/", "app.log"},
      {"/tmp/log/", "/tmp", "log"},
      {"/", "/", ""},
  };
  for (const auto& c : cases) {
    const char* name = nullptr;
    SdDir d(c.path, &name);
    EXPECT_EQ(d.GetPath(), c.dir) << c.path;
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, c.name) << c.path;
  }
  SdDir dropped("/tmp/log/app.log", true);
  EXPECT_EQ(dropped.GetPath(), "/tmp/log");
  SdDir kept("/tmp/log/app.log", false);
  EXPECT_EQ(kept.GetPath(), "/tmp/log/app.log");

  // The split-off name lives in the object's own buffer and can be handed
  // straight back to form the full path.
  const char* name = nullptr;
  SdDir d("/var/log/server.log", &name);
  EXPECT_STREQ(d.GetFullPath(name), "/var/log/server.log");

  const char* empty = nullptr;
  SdDir same = At("/u/v");
  EXPECT_EQ(same.SetAs(SdDirSelf, "", &empty), 0);
  EXPECT_STREQ(empty, "");
  EXPECT_EQ(same.GetPath(), "/u/v");
}

TEST_F(SdDirTest, FullPathReplacesTheNameAndStaysInsideTheBuffer) {
  SdDir root;
  EXPECT_STREQ(root.GetFullPath("f"), "/f");
  SdDir d = At("/tmp/log");
  EXPECT_STREQ(d.GetFullPath("first.log"), "/tmp/log/first.log");
  EXPECT_STREQ(d.GetFullPath("b"), "/tmp/log/b");
  EXPECT_EQ(d.GetPath(), "/tmp/log");
  EXPECT_STREQ(d.GetFullPath(nullptr), "/tmp/log/");

  std::string huge(5000, 'n');
  const char* full = d.GetFullPath(huge.c_str());
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(strlen(full), 4095u);  // 4094 - length characters of the name
  EXPECT_EQ(std::string(full, 9), "/tmp/log/");
}

TEST_F(SdDirTest, PathsBeyondTheLimitFailAndLeaveAUsableObject) {
  std::string almost(4093, 'x');  // "/" + 4093 characters = 4094: fits
  SdDir fits;
  EXPECT_EQ(fits.SetAs(SdDirSelf, ("/" + almost).c_str()), 0);
  EXPECT_EQ(fits.Length() - 1, 4094);
  EXPECT_EQ(fits.cd("y"), -3);

  SdDir d = At("/base");
  std::string too_long;
  for (int i = 0; i < 500; ++i) too_long += "component/";
  EXPECT_EQ(d.cd(too_long.c_str()), -3);
  EXPECT_LE(d.Length() - 1, 4094);
  const char* full = d.GetFullPath("name");
  ASSERT_NE(full, nullptr);
  EXPECT_LT(strlen(full), 4096u);
  // Dot components do not count against the limit once collapsed.
  std::string dots;
  for (int i = 0; i < 2000; ++i) dots += "./";
  SdDir e = At("/base");
  EXPECT_EQ(e.cd((dots + "x").c_str()), 0);
  EXPECT_EQ(e.GetPath(), "/base/x");
}

TEST_F(SdDirTest, InvalidObjectRefusesWorkUntilSetAgain) {
  SdDir bad(static_cast<const char*>(nullptr));
  EXPECT_EQ(bad.cd("x"), -5);
  EXPECT_EQ(bad.cdUp(), -5);
  EXPECT_EQ(bad.Append("x"), -5);
  EXPECT_EQ(bad.SetAs(SdDirSelf), -5);
  EXPECT_EQ(bad.SetAs(SdDirSelf, "x"), -5);
  EXPECT_EQ(bad.GetFullPath("x"), nullptr);
  EXPECT_EQ(bad.GetPath(), "");
  EXPECT_EQ(bad.Length(), 0);
  EXPECT_EQ(bad.SetAs(SdDirCurrent, "/fresh"), 0);  // an absolute path sets it again
  EXPECT_EQ(bad.GetPath(), "/fresh");

  SdDir root;
  EXPECT_EQ(root.SetAs(SdDirSelf), -1);
  EXPECT_EQ(root.SetAs(SdDirSelf, nullptr), -1);
  EXPECT_EQ(At("/a").SetAs(SdDirSelf), 0);
  EXPECT_EQ(root.SetAs(static_cast<SdDirPredefine>(9)), -2);
  EXPECT_EQ(root.SetAs(static_cast<SdDirPredefine>(9), "x"), -2);
}

TEST_F(SdDirTest, CdUpStopsAtTheRoot) {
  SdDir d = At("/a/b");
  EXPECT_EQ(d.cdUp(), 0);
  EXPECT_EQ(d.GetPath(), "/a");
  EXPECT_EQ(d.cdUp(), 0);
  EXPECT_EQ(d.GetPath(), "/");
  EXPECT_EQ(d.cdUp(), 0);
  EXPECT_EQ(d.GetPath(), "/");
  EXPECT_EQ(d.Append("c/d"), 0);
  EXPECT_EQ(d.GetPath(), "/c/d");
}

TEST_F(SdDirTest, HomeAndTemporaryBasesComeFromTheEnvironment) {
  ScopedEnv home("HOME", "/h/./me/");
  ScopedEnv tmp("TMPDIR", "/t/tmp/");
  SdDir d;
  ASSERT_EQ(d.SetAs(SdDirSelf, "~"), 0);
  EXPECT_EQ(d.GetPath(), "/h/me");
  ASSERT_EQ(d.SetAs(SdDirTemp, "~/x"), 0);  // "~" picks the home whatever the base
  EXPECT_EQ(d.GetPath(), "/h/me/x");
  ASSERT_EQ(d.SetAs(SdDirHome), 0);
  EXPECT_EQ(d.GetPath(), "/h/me");
  ASSERT_EQ(d.SetAs(SdDirTemp, "logs"), 0);
  EXPECT_EQ(d.GetPath(), "/t/tmp/logs");

  // Longer than the first 128-byte answer buffer: asked again with room.
  std::string long_home = "/" + std::string(300, 'h');
  ScopedEnv home2("HOME", long_home.c_str());
  ASSERT_EQ(d.SetAs(SdDirHome, "f"), 0);
  EXPECT_EQ(d.GetPath(), long_home + "/f");
}

TEST_F(SdDirTest, CurrentBaseIsTheWorkingOrPresetDirectory) {
  std::string cwd = std::filesystem::current_path().string();
  SdDir d;
  ASSERT_EQ(d.SetAs("rel/file"), 0);
  EXPECT_EQ(d.GetPath(), cwd + "/rel/file");
  SdDir ctor("rel");
  EXPECT_EQ(ctor.GetPath(), cwd + "/rel");

  ASSERT_EQ(SdDir::SetPredefineCurrDir("/p//q/"), 0);
  EXPECT_STREQ(SdDir::ms_CurrDirSet, "/p/q/");
  ASSERT_EQ(d.SetAs("x"), 0);
  EXPECT_EQ(d.GetPath(), "/p/q/x");
  ASSERT_EQ(d.SetAs(SdDirCurrent, "../y"), 0);
  EXPECT_EQ(d.GetPath(), "/p/y");
  ASSERT_EQ(SdDir::SetPredefineCurrDir("r"), 0);  // relative to the preset one
  EXPECT_STREQ(SdDir::ms_CurrDirSet, "/p/q/r/");
  EXPECT_EQ(SdDir::SetPredefineCurrDir(nullptr), -1);
  EXPECT_STREQ(SdDir::ms_CurrDirSet, "/p/q/r/");
  ASSERT_EQ(SdDir::SetPredefineCurrDir("/"), 0);
  EXPECT_STREQ(SdDir::ms_CurrDirSet, "/");
}

std::string RunningBinaryDir() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

// Also run in a copy of this binary placed under a long folder (below): it
// then reports what it resolved into the file named by SDDIR_EXE_REPORT.
TEST_F(SdDirTest, ExeDirMatchesRunningBinary) {
  SdDir d;
  ASSERT_EQ(d.SetAs(SdDirExe), 0);
  EXPECT_EQ(d.GetPath(), RunningBinaryDir());
  ASSERT_EQ(d.SetAs(SdDirExe, "plugins"), 0);
  EXPECT_EQ(d.GetPath(), RunningBinaryDir() + "/plugins");
  if (const char* report = getenv("SDDIR_EXE_REPORT")) {
    SdDir again;
    again.SetAs(SdDirExe);
    fs_test::WriteFile(report, again.GetPath());
  }
}

// The executable-path query cuts a long answer to the buffer silently; the
// directory must still come out whole.
TEST_F(SdDirTest, ExeDirIsWholeForALongInstallPath) {
  if (getenv("SDDIR_EXE_REPORT") != nullptr) GTEST_SKIP() << "inside the copied binary";
  fs_test::TempDir tmp;
  ASSERT_TRUE(tmp.ok());
  std::string dir = tmp.path() + "/" + std::string(100, 'd') + "/" + std::string(100, 'e');
  std::filesystem::create_directories(dir);
  std::string exe = dir + "/copied_test";
  std::filesystem::copy_file("/proc/self/exe", exe);
  std::filesystem::permissions(exe, std::filesystem::perms::owner_all);
  std::string report = tmp.path() + "/report";

  std::string filter = "--gtest_filter=SdDirTest.ExeDirMatchesRunningBinary";
  std::vector<char*> argv = {exe.data(), filter.data(), nullptr};
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) env_text.emplace_back(*e);
  env_text.push_back("SDDIR_EXE_REPORT=" + report);
  std::vector<char*> envp;
  for (auto& s : env_text) envp.push_back(s.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(fs_test::ReadFile(report), dir);
}

TEST(SdDirCharMapTest, ClassesOfEveryByteRange) {
  struct Case {
    int from, to;
    uint8_t cls;
  } ranges[] = {
      {0x00, 0x00, SD_DC_END},   {0x01, 0x1F, SD_DC_CTRL}, {0x20, 0x20, SD_DC_SPACE},
      {0x21, 0x2D, SD_DC_MARK},  {0x2E, 0x2E, SD_DC_DOT},  {0x2F, 0x2F, SD_DC_SEP},
      {0x30, 0x39, SD_DC_DIGIT}, {0x3A, 0x40, SD_DC_MARK}, {0x41, 0x5A, SD_DC_ALPHA},
      {0x5B, 0x5B, SD_DC_MARK},  {0x5C, 0x5C, SD_DC_SEP},  {0x5D, 0x60, SD_DC_MARK},
      {0x61, 0x7A, SD_DC_ALPHA}, {0x7B, 0x7D, SD_DC_MARK}, {0x7E, 0x7E, SD_DC_TILDE},
      {0x7F, 0x7F, SD_DC_CTRL},  {0x80, 0xFF, SD_DC_EXT},
  };
  int covered = 0;
  for (const auto& r : ranges) {
    for (int c = r.from; c <= r.to; ++c, ++covered) EXPECT_EQ(dcmap[c], r.cls) << "byte " << c;
  }
  EXPECT_EQ(covered, 256);
}

}  // namespace
