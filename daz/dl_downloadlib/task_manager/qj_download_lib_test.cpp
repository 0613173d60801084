// Argument tables of the QJ functions that need no running engine.
#include "task_manager/qj_download_lib.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "data_manager/data_file_owner.h"
#include "data_manager/download_file.h"

#include <cstring>

#include "task_manager/sbase64_url.h"

namespace {

TEST(QJApiTest, ParserSBase64UrlArguments) {
  const std::string link = MakeSBase64Url("http://127.0.0.1/a");
  const std::string tooLong = MakeSBase64Url("http://127.0.0.1/" + std::string(2031, 'a'));
  const std::string longest = MakeSBase64Url("http://127.0.0.1/" + std::string(2030, 'a'));
  char buffer[2048];
  struct Case {
    const char* what;
    const char* link;
    int32_t length;
    char* out;
    int32_t code;
  } cases[] = {
      {"null link", nullptr, 5, buffer, 9112},
      {"zero length", link.c_str(), 0, buffer, 9112},
      {"negative length", link.c_str(), -1, buffer, 9112},
      {"null buffer", link.c_str(), static_cast<int32_t>(link.size()), nullptr, 9112},
      {"cut link", link.c_str(), 14, buffer, 9305},
      {"url of 2048 bytes", tooLong.c_str(), static_cast<int32_t>(tooLong.size()), buffer, 9502},
      {"url of 2047 bytes", longest.c_str(), static_cast<int32_t>(longest.size()), buffer, 9000},
      {"good", link.c_str(), static_cast<int32_t>(link.size()), buffer, 9000},
  };
  for (const Case& c : cases) {
    std::memset(buffer, 'z', sizeof(buffer));
    EXPECT_EQ(QJParserSBase64Url(c.link, c.length, c.out), c.code) << c.what;
  }
  EXPECT_STREQ(buffer, "http://127.0.0.1/a");
}

TEST(QJApiTest, FileNameFromUrlArguments) {
  const std::string url = "http://127.0.0.1/dir/movie.mkv?x=1";
  char buffer[32];
  char tiny[9];
  struct Case {
    const char* what;
    const char* url;
    int32_t length;
    char* out;
    int32_t size;
    int32_t code;
  } cases[] = {
      {"null url", nullptr, 5, buffer, 32, 9112},
      {"zero length", url.c_str(), 0, buffer, 32, 9112},
      {"null buffer", url.c_str(), static_cast<int32_t>(url.size()), nullptr, 32, 9112},
      {"zero size", url.c_str(), static_cast<int32_t>(url.size()), buffer, 0, 9112},
      {"no name", "http://127.0.0.1/", 17, buffer, 32, 9305},
      {"name and NUL do not fit", url.c_str(), static_cast<int32_t>(url.size()), tiny, 9, 9301},
      {"fits", url.c_str(), static_cast<int32_t>(url.size()), buffer, 32, 9000},
  };
  for (const Case& c : cases)
    EXPECT_EQ(QJGetFileNameFromUrl(c.url, c.length, c.out, c.size), c.code) << c.what;
  EXPECT_STREQ(buffer, "movie.mkv");
}

}  // namespace

// Clearing a task's files: a folder goes whole; a file goes with its
// unfinished data file, config and tail side file; other files stay.
TEST(QJApiTest, ClearTaskFileRemovesTheFileAndItsSideFiles) {
  EXPECT_EQ(QJClearTaskFile(nullptr), 9112);
  EXPECT_EQ(QJClearTaskFile(""), 9112);
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / ("qj_clear_" + std::to_string(::getpid()));
  fs::create_directories(root / "group" / "sub");
  const std::string file = (root / "film.mkv").string();
  const std::vector<std::string> side = {file, DownloadFile::GetDataFileNameWithSuffix(file),
                                         DownloadFile::GetConfigName(file),
                                         DataFileOwner::GetTailFileName(file)};
  for (const auto& name : side) std::ofstream(name) << "x";
  std::ofstream((root / "other.mkv").string()) << "x";
  std::ofstream((root / "group" / "sub" / "a.ts").string()) << "x";
  EXPECT_EQ(QJClearTaskFile(file.c_str()), 9000);
  for (const auto& name : side) EXPECT_FALSE(fs::exists(name)) << name;
  EXPECT_TRUE(fs::exists(root / "other.mkv"));
  EXPECT_EQ(QJClearTaskFile((root / "group").string().c_str()), 9000);
  EXPECT_FALSE(fs::exists(root / "group"));
  // A missing file is no failure.
  EXPECT_EQ(QJClearTaskFile(file.c_str()), 9000);
  fs::remove_all(root);
}
