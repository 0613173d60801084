/*
 * Checks the path helpers with small tables that mix both separators, empty strings and paths with
 * nothing after the last separator.
 */
#include "utility/pal_path.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PalPathTest, CharacterAndPathPredicates) {
  EXPECT_TRUE(pal_is_path_separator('/'));
  EXPECT_TRUE(pal_is_path_separator('\\'));
  EXPECT_FALSE(pal_is_path_separator(':'));

  EXPECT_TRUE(pal_is_alpha('a'));
  EXPECT_TRUE(pal_is_alpha('Z'));
  EXPECT_FALSE(pal_is_alpha('5'));
  EXPECT_FALSE(pal_is_alpha('_'));
  // The cast value is negative where char is signed; it must fall outside both letter ranges
  // either way.
  EXPECT_FALSE(pal_is_alpha(static_cast<char>(0xE9)));  // Latin-1 letter: not ASCII

  EXPECT_TRUE(pal_is_absolut_path("/x"));
  EXPECT_TRUE(pal_is_absolut_path("\\x"));
  EXPECT_FALSE(pal_is_absolut_path("x/"));
  EXPECT_FALSE(pal_is_absolut_path(""));

  EXPECT_TRUE(pal_need_path_separator("a"));
  EXPECT_FALSE(pal_need_path_separator("a/"));
  EXPECT_FALSE(pal_need_path_separator("a\\"));
  EXPECT_FALSE(pal_need_path_separator(""));
}

// The empty path is the special case: it gains no separator, so appending "f" gives "f" and not
// "/f".
TEST(PalPathTest, SeparatorIsAddedOnlyToNonEmptyUnterminatedPaths) {
  struct Case {
    const char* path;
    const char* ensured;
    const char* appended;  // after pal_append_path(path, "f")
  } cases[] = {
      {"", "", "f"},          {"a", "a/", "a/f"}, {"a/", "a/", "a/f"},
      {"a\\", "a\\", "a\\f"}, {"/", "/", "/f"},
  };
  for (const auto& c : cases) {
    std::string s = c.path;
    pal_ensure_path_separator(s);
    EXPECT_EQ(s, c.ensured) << "path=" << c.path;
    std::string t = c.path;
    pal_append_path(t, "f");
    EXPECT_EQ(t, c.appended) << "path=" << c.path;
  }
}

// Directory and name add up to the original path in every row, so the split loses nothing:
// "a/b\\c" divides into "a/b\\" and "c".
TEST(PalPathTest, SplitsAtLastSeparatorOfEitherKind) {
  struct Case {
    const char* path;
    const char* dir;
    const char* name;
  } cases[] = {
      {"a/b", "a/", "b"},       {"/x", "/", "x"},     {"name", "", "name"}, {"a\\b", "a\\", "b"},
      {"a/b\\c", "a/b\\", "c"}, {"dir/", "dir/", ""}, {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pal_get_file_path(c.path), c.dir) << "path=" << c.path;
    EXPECT_STREQ(pal_get_file_name(c.path), c.name) << "path=" << c.path;
  }
  const char* p = "/tmp/log/app.log";
  // "/tmp/log/" is nine characters long, so the name starts at offset 9 and lives only as long as
  // the path.
  EXPECT_EQ(pal_get_file_name(p), p + 9);  // points into the caller's text
  EXPECT_EQ(pal_get_file_name(nullptr), nullptr);
}

}  // namespace
