/*
 * Checks the GCID parser and filter on tables of strings, then runs marking, clearing and sweeping
 * on real files in a temporary folder. RecordClear takes the place of the engine's clearing call
 * and only notes paths in gCleared, so data files stay on disk while marks really go. The fixture
 * empties that list and forgets the last swept folder before each of its tests, because both
 * outlive a single test.
 */
#include "Corvekit/play_cache_mark.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace corvekit {
namespace {

namespace fs = std::filesystem;

// Mixed case on purpose: both cases of hex digits must pass.
const std::string kGcid = "0123456789abcdef0123456789ABCDEF01234567";

std::vector<std::string> gCleared;
int32_t RecordClear(const char* path) {
  gCleared.emplace_back(path);
  // The value has no effect here: neither ClearVodTaskFile nor TryCleanCachePath looks at the
  // result.
  return 9000;
}

TEST(PlayUrlGcid, Table) {
  struct Case {
    const char* url;
    bool found;
    const char* gcid;
  } cases[] = {
      {"http://h/p?a=1&g=0123456789abcdef0123456789ABCDEF01234567&b=2", true,
       "0123456789abcdef0123456789ABCDEF01234567"},
      {"http://h/p?gg=1&g=x", true, "x"},
      {"http://h/p?x&g=y", false, ""},  // "x" has no "=": it hides "g"
      {"http://h/p", false, ""},
      {"http://h/p?g=", true, ""},
      {"http://h/p?g=../../x", true, "../../x"},
      {"http://h/p?a=1&g", false, ""},
      {"http://h/p?u=abc&g=z&g=w", true, "z"},
      {"?g=1", true, "1"},
  };
  for (const Case& c : cases) {
    // A preset text shows that a failed parse leaves the output alone, which an empty string could
    // not tell apart from a found but empty "g=".
    std::string gcid = "untouched";
    EXPECT_EQ(ParseUrlGcid(c.url, &gcid), c.found) << c.url;
    if (c.found)
      EXPECT_EQ(gcid, c.gcid) << c.url;
    else
      EXPECT_EQ(gcid, "untouched") << c.url;
  }
}

TEST(PlayUrlGcid, OnlyFortyHexDigitsAreSafe) {
  EXPECT_TRUE(IsSafeGcid(kGcid));
  // The first four fail on length (0, 7, 39 and 41 characters). The last three are exactly 40 long
  // and fail only on their characters.
  for (const std::string& bad :
       std::vector<std::string>{std::string(), std::string("../../x"), kGcid.substr(1), kGcid + "0",
                                "g123456789abcdef0123456789abcdef01234567",
                                "../0123456789abcdef0123456789abcdef01234", std::string(40, '/')}) {
    EXPECT_FALSE(IsSafeGcid(bad)) << bad;
  }
  EXPECT_EQ(MarkPath("/c", kGcid), "/c/.v" + kGcid);
  EXPECT_EQ(MarkPath("/c/", kGcid), "/c/.v" + kGcid);
}

class PlayCacheMarkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "play_cache_mark_XXXXXX").string();
    // mkdtemp writes the final name over the X's in place, so the template must be a writable
    // string.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    cache_ = root_ + "/cache";
    fs::create_directories(cache_);
    gCleared.clear();
    ResetCleanCachePathForTest();
  }
  void TearDown() override {
    // With an error code remove_all reports a failure instead of throwing out of the tear-down.
    std::error_code ec;
    fs::remove_all(root_, ec);
    ResetCleanCachePathForTest();
  }
  void Write(const std::string& path, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // a sweep asks for its size.
    std::ofstream(path, std::ios::binary) << bytes;
  }

  std::string root_, cache_;
};

TEST_F(PlayCacheMarkTest, MarkAndClearOnlyForFortyHexDigits) {
  const std::string url = "http://127.0.0.1/v?u=abc&g=" + kGcid;
  EXPECT_EQ(MakeVodFileMark(cache_ + "/", url), kGcid);
  EXPECT_TRUE(fs::exists(cache_ + "/.v" + kGcid));
  EXPECT_EQ(fs::file_size(cache_ + "/.v" + kGcid), 0u);

  ClearVodTaskFile(cache_, url, RecordClear);
  EXPECT_EQ(gCleared, std::vector<std::string>{cache_ + "/" + kGcid});
  EXPECT_FALSE(fs::exists(cache_ + "/.v" + kGcid));

  // "g=../../x" names a folder outside the cache: no mark, nothing cleared,
  // while the report still gets the text.
  fs::create_directories(root_ + "/x");
  gCleared.clear();
  const std::string evil = "http://127.0.0.1/v?g=../../x";
  EXPECT_EQ(MakeVodFileMark(cache_, evil), "../../x");
  ClearVodTaskFile(cache_, evil, RecordClear);
  EXPECT_TRUE(gCleared.empty());
  EXPECT_TRUE(fs::exists(root_ + "/x"));
  // An empty folder proves that the refused GCID left no mark under another name either.
  EXPECT_EQ(std::distance(fs::directory_iterator(cache_), fs::directory_iterator()), 0);

  // Without "g" there is nothing to mark or clear.
  EXPECT_EQ(MakeVodFileMark(cache_, "http://127.0.0.1/v"), "");
  ClearVodTaskFile(cache_, "http://127.0.0.1/v", RecordClear);
  EXPECT_TRUE(gCleared.empty());
}

TEST_F(PlayCacheMarkTest, SweepClearsOnlyMarkedEmptyDataFiles) {
  const std::string empty = kGcid;
  // a, b and c are hex digits, so these repeated letters are valid GCIDs and each case is decided
  // by its data file alone: one has bytes, one is missing, one is a directory.
  const std::string full = std::string(40, 'a');
  const std::string noData = std::string(40, 'b');
  const std::string dirData = std::string(40, 'c');
  GenerateFile(cache_ + "/.v" + empty);
  GenerateFile(cache_ + "/" + empty);
  GenerateFile(cache_ + "/.v" + full);
  Write(cache_ + "/" + full, "0123456789");  // 10 bytes: kept
  GenerateFile(cache_ + "/.v" + noData);
  GenerateFile(cache_ + "/.v" + dirData);
  fs::create_directories(cache_ + "/" + dirData);
  // 42 characters without ".v", and a ".v" name of 42 that is no GCID.
  const std::string other = "xx" + std::string(40, 'd');
  GenerateFile(cache_ + "/" + other);
  // An empty file with a valid GCID name, but its neighbour starts with "xx" instead of ".v".
  // Without a mark it must survive.
  GenerateFile(cache_ + "/" + std::string(40, 'd'));
  // 2 + 2 + 38 characters make 42, so this name passes the length and prefix tests and is stopped
  // only by the hex check.
  const std::string dotdot = ".v" + std::string("..") + std::string(38, 'e');
  GenerateFile(cache_ + "/" + dotdot);

  EXPECT_TRUE(TryCleanCachePath(cache_, RecordClear));
  EXPECT_EQ(gCleared, std::vector<std::string>{cache_ + "/" + empty});
  EXPECT_FALSE(fs::exists(cache_ + "/.v" + empty));
  for (const std::string& kept :
       std::vector<std::string>{".v" + full, full, ".v" + noData, ".v" + dirData, dirData, other,
                                std::string(40, 'd'), dotdot}) {
    EXPECT_TRUE(fs::exists(cache_ + "/" + kept)) << kept;
  }
}

TEST_F(PlayCacheMarkTest, SweepsOnlyWhenTheFolderChanges) {
  const std::string a = cache_, b = root_ + "/b";
  fs::create_directories(b);
  EXPECT_TRUE(TryCleanCachePath(a, RecordClear));
  EXPECT_FALSE(TryCleanCachePath(a, RecordClear));
  EXPECT_TRUE(TryCleanCachePath(b, RecordClear));
  // Only the latest folder is remembered, so going back to the first one after the second sweeps
  // it again.
  EXPECT_TRUE(TryCleanCachePath(a, RecordClear));
  // A folder that cannot be opened is remembered and ignored.
  EXPECT_TRUE(TryCleanCachePath(root_ + "/missing", RecordClear));
  EXPECT_TRUE(gCleared.empty());
}

}  // namespace
}  // namespace corvekit
