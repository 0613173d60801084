#include "qj_stat/stat_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

TEST(StatFileTest, PathRoutines) {
  struct Case {
    std::string path;
    bool absolute;
    bool needs_separator;
    std::string appended;  // with the name "n"
    std::string dir;
    std::string name;
  } cases[] = {
      {"", false, false, "n", "", ""},
      {"/", true, false, "/n", "/", ""},
      {"/a/b", true, true, "/a/b/n", "/a/", "b"},
      {"/a/b/", true, false, "/a/b/n", "/a/b/", ""},
      {"a\\b", false, true, "a\\b/n", "a\\", "b"},
      {"\\a\\", true, false, "\\a\\n", "\\a\\", ""},
      {"file.xml", false, true, "file.xml/n", "", "file.xml"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(qjstat_is_absolut_path(c.path), c.absolute);
    EXPECT_EQ(qjstat_need_path_separator(c.path), c.needs_separator);
    EXPECT_EQ(qjstat_append_path(c.path, "n"), c.appended);
    std::string ensured = c.path;
    qjstat_ensure_path_separator(ensured);
    EXPECT_EQ(ensured, c.needs_separator ? c.path + "/" : c.path);
    EXPECT_EQ(qjstat_get_file_path(c.path), c.dir);
    EXPECT_STREQ(qjstat_get_file_name(c.path.c_str()), c.name.c_str());
  }
  EXPECT_EQ(qjstat_get_file_name(nullptr), nullptr);
  EXPECT_TRUE(qjstat_is_alpha('q') && qjstat_is_alpha('Z'));
  EXPECT_FALSE(qjstat_is_alpha('1') || qjstat_is_alpha('\xe4'));
}

TEST(StatFileTest, AutoFileClosesAndFileRoutinesPassResultsThrough) {
  std::string dir = (std::filesystem::temp_directory_path() / "qjstat_fileXXXXXX").string();
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  const std::string a = qjstat_append_path(dir.c_str(), "a.xml");
  const std::string b = qjstat_append_path(dir.c_str(), "b.xml");
  {
    QJStatAutoFile f(a.c_str(), "wb");
    ASSERT_NE(static_cast<FILE*>(f), nullptr);
    std::fputs("<config/>", f);
  }
  EXPECT_EQ(qjstat_access(a.c_str(), F_OK), 0);
  EXPECT_EQ(qjstat_rename(a.c_str(), b.c_str()), 0);
  EXPECT_NE(qjstat_access(a.c_str(), F_OK), 0);
  {
    QJStatAutoFile f(b.c_str(), "rb");
    char buf[16] = {};
    ASSERT_NE(static_cast<FILE*>(f), nullptr);
    EXPECT_EQ(std::fread(buf, 1, sizeof(buf), f), 9u);  // written and closed
  }
  QJStatAutoFile missing(a.c_str(), "rb");
  EXPECT_EQ(static_cast<FILE*>(missing), nullptr);
  EXPECT_EQ(qjstat_remove(b.c_str()), 0);
  EXPECT_NE(qjstat_remove(b.c_str()), 0);
  rmdir(dir.c_str());
}

}  // namespace
