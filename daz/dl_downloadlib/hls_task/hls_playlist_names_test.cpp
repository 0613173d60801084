/*
 * Table-driven checks of the name and URL functions on fixed strings, with no network or files.
 * The expected values also pin down the edge behaviour callers get: text that is left
 * unnormalised, names that come out empty and paths that are refused.
 */
#include "hls_task/hls_playlist_names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(HlsPlaylistNames, ResolvesUrisAgainstThePlaylistUrl) {
  const std::string base = "http://h.example:8080/a/b/index.m3u8?t=1";
  struct Case {
    const char* uri;
    const char* url;
  } cases[] = {
      {"v/prog.m3u8", "http://h.example:8080/a/b/v/prog.m3u8"},
      {"../x.ts", "http://h.example:8080/a/b/../x.ts"},
      {"/root/x.ts", "http://h.example:8080/root/x.ts"},
      {"//cdn.example/x.ts", "http://cdn.example/x.ts"},
      {"https://s.example/x.ts?q", "https://s.example/x.ts?q"},
      {"HTTP://up.example/x.ts", "http://h.example:8080/a/b/HTTP://up.example/x.ts"},
  };
  for (const Case& c : cases) EXPECT_EQ(GetPlaylistUrl(base, c.uri), c.url) << c.uri;
  // A base without any slash contributes nothing, so the URI comes back alone.
  EXPECT_EQ(GetPlaylistUrl("nohost", "x.ts"), "x.ts");
  EXPECT_EQ(GetPlaylistUrl("http://h", "/x.ts"), "http://h/x.ts");
  auto changed = [](const void*, const std::string& u) { return "http://new" + u.substr(9); };
  EXPECT_EQ(GetPlaylistUrl(base, "https://s/x.ts", changed), "http://new/x.ts");
}

TEST(HlsPlaylistNames, NamesPrefixesSuffixesAndRanges) {
  // The last slash is looked for before the query is cut, so one inside the query decides the
  // name.
  EXPECT_EQ(GetPlaylistName("http://h/a/prog.m3u8?x=/y", "/"), "y");
  EXPECT_EQ(GetPlaylistName("a/prog.m3u8?x=1", "/"), "prog.m3u8");
  EXPECT_EQ(GetPlaylistName("prog.m3u8", "/"), "prog.m3u8");
  EXPECT_EQ(GetPlaylistNamePrefix("audio/aac/en/p.m3u8", "/"), "audio/aac/en/");
  EXPECT_EQ(GetPlaylistNamePrefix("p.m3u8", "/"), "");
  EXPECT_EQ(GetPlaylistNameSuffix("a.b/prog.m3u8?x=y.z"), ".m3u8");
  EXPECT_EQ(GetPlaylistNameSuffix("a.b/playlist"), "");
  EXPECT_EQ(GetByteRange(0, 1000), "bytes=0-999");
  // The offset lies above 32 bits, and a length of one makes both ends equal.
  EXPECT_EQ(GetByteRange(5000000000LL, 1), "bytes=5000000000-5000000000");
}

TEST(HlsPlaylistNames, AcceptsHttpSchemesInAnyCase) {
  struct Case {
    const char* url;
    bool ok;
  } cases[] = {
      {"http://h/x.m3u8", true},
      {"HTTP://h/x.m3u8", true},
      {"Https://h/x.m3u8", true},
      {"ftp://h/x.m3u8", false},
      {"file:///x.m3u8", false},
      {"h/x.m3u8", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsUriSchemaSupport(c.url), c.ok) << c.url;
}

// Replacement goes by byte, not by character: each two-byte UTF-8 letter in the last row becomes
// two underscores.
TEST(HlsPlaylistNames, ComponentsFromPlaylistsStaySafe) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"aac", "aac"},
      {"prog-1_a.m3u8", "prog-1_a.m3u8"},
      {"../..", ".._.."},
      {"a/b\\c d", "a_b_c_d"},
      {"..", ""},
      {".", ""},
      {"", ""},
      {std::string(300, 'x'), std::string(kHlsMaxComponentLength, 'x')},
      {"\xc3\xa9t\xc3\xa9", "__t__"},
  };
  for (const Case& c : cases) EXPECT_EQ(HlsSafeComponent(c.in), c.out) << c.in;

  const std::string dir = "/t/task/";
  EXPECT_TRUE(HlsIsInsideDir(dir, "/t/task/video/a.m3u8"));
  // This component is what HlsSafeComponent makes of "../..", and it must pass as a plain name.
  EXPECT_TRUE(HlsIsInsideDir(dir, "/t/task/.._../x"));
  EXPECT_FALSE(HlsIsInsideDir(dir, "/t/task/../x"));
  EXPECT_FALSE(HlsIsInsideDir(dir, "/t/task/a/./x"));
  EXPECT_FALSE(HlsIsInsideDir(dir, "/t/task//x"));
  EXPECT_FALSE(HlsIsInsideDir(dir, "/t/task/"));
  // The slash at the end of dir keeps a sibling directory with the same beginning from matching.
  EXPECT_FALSE(HlsIsInsideDir(dir, "/t/taskx/y"));
  EXPECT_FALSE(HlsIsInsideDir("/t/task", "/t/task/y"));
}

}  // namespace
