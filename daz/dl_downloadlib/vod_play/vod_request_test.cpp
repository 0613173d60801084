/*
 * Runs the request parsers on literal strings, with no server or files. The range and file name
 * tests are tables, so a new case is one more row. The path and log tests check single URLs,
 * including ones with too few parts.
 */
#include "vod_play/vod_request.h"

#include <gtest/gtest.h>

namespace {

using vod::ByteRange;
using vod::ParseRange;
using vod::RangeAnswer;

TEST(VodRequest, RangeHeaderTable) {
  // The first and length columns are compared only for kPartial rows, elsewhere their zeros are
  // filler. Two 64-bit limits are covered: a start beyond the range saturates and is
  // unsatisfiable, and in the row where both ends are huge they saturate to the same value, so the
  // end is not below the start and the range is not dropped as malformed.
  struct Case {
    const char* header;  // null: absent
    uint64_t size;
    RangeAnswer answer;
    uint64_t first, length;
  } cases[] = {
      {nullptr, 1000, RangeAnswer::kWhole, 0, 0},
      {"bytes=0-99", 1000, RangeAnswer::kPartial, 0, 100},
      {"bytes=900-", 1000, RangeAnswer::kPartial, 900, 100},
      {"bytes=-500", 1000, RangeAnswer::kPartial, 500, 500},
      {"bytes=-5000", 1000, RangeAnswer::kPartial, 0, 1000},
      {"bytes=990-2000", 1000, RangeAnswer::kPartial, 990, 10},
      {" Bytes = 5 - 9 ", 1000, RangeAnswer::kPartial, 5, 5},
      {"bytes=1000-", 1000, RangeAnswer::kUnsatisfiable, 0, 0},
      {"bytes=5000-6000", 1000, RangeAnswer::kUnsatisfiable, 0, 0},
      {"bytes=-0", 1000, RangeAnswer::kUnsatisfiable, 0, 0},
      {"bytes=0-", 0, RangeAnswer::kUnsatisfiable, 0, 0},
      {"bytes=0-9,20-29", 1000, RangeAnswer::kWhole, 0, 0},
      {"bytes=9-0", 1000, RangeAnswer::kWhole, 0, 0},
      {"bytes=a-b", 1000, RangeAnswer::kWhole, 0, 0},
      {"items=0-9", 1000, RangeAnswer::kWhole, 0, 0},
      {"bytes=-", 1000, RangeAnswer::kWhole, 0, 0},
      // Starts past any file: not a malformed value to ignore.
      {"bytes=99999999999999999999-", 1000, RangeAnswer::kUnsatisfiable, 0, 0},
      {"bytes=18446744073709551615-", 1000, RangeAnswer::kUnsatisfiable, 0, 0},
      {"bytes=18446744073709551615-18446744073709551616", 1000, RangeAnswer::kUnsatisfiable, 0, 0},
      {"bytes=0-18446744073709551615", 1000, RangeAnswer::kPartial, 0, 1000},
      {"bytes=-99999999999999999999", 1000, RangeAnswer::kPartial, 0, 1000},
      {"bytes 0-9", 1000, RangeAnswer::kWhole, 0, 0},
  };
  for (const Case& c : cases) {
    // ParseRange takes a pointer to a string, so the absent header is passed as null and not as
    // this empty string.
    std::string h = c.header != nullptr ? c.header : "";
    ByteRange r;
    SCOPED_TRACE(c.header != nullptr ? c.header : "(none)");
    EXPECT_EQ(ParseRange(c.header != nullptr ? &h : nullptr, c.size, r), c.answer);
    if (c.answer == RangeAnswer::kPartial) {
      EXPECT_EQ(r.first, c.first);
      EXPECT_EQ(r.length, c.length);
    }
  }
}

TEST(VodRequest, PlayPathDecodesDirectoryAndNameTwice) {
  vod::PlayPath p;
  // The first pass turns "%252Fhome%252Fa%2520b" into "%2Fhome%2Fa%20b", the second into "/home/a
  // b". In the name, "%2525" ends as a single "%".
  ASSERT_TRUE(vod::SplitPlayPath("/0123abcd/%252Fhome%252Fa%2520b/my%2520film%2525.mp4?x=1", p));
  EXPECT_EQ(p.signature, "0123abcd");
  EXPECT_EQ(p.directory, "/home/a b");
  EXPECT_EQ(p.name, "my film%.mp4");
  // A playlist's relative entry keeps its "/" and its '+'.
  ASSERT_TRUE(vod::SplitPlayPath("/s/d/seg/1+2.ts", p));
  EXPECT_EQ(p.name, "seg/1+2.ts");
  // There is a signature and a second part, but no "/" after that part, so no name begins.
  EXPECT_FALSE(vod::SplitPlayPath("/only/two", p));
  EXPECT_FALSE(vod::SplitPlayPath("no-slash", p));
  EXPECT_FALSE(vod::SplitPlayPath("", p));
  // "zz" are not hex digits and "%4" is one digit short, so both stay as written.
  EXPECT_EQ(vod::PercentDecode("%zz%4"), "%zz%4");
}

TEST(VodRequest, LogFormDropsTheSignature) {
  EXPECT_EQ(vod::UriForLog("/0123456789abcdef/dir/name.mp4"), "/-/dir/name.mp4");
  EXPECT_EQ(vod::UriForLog("/0123456789abcdef"), "/-");
  // "*" is a request target HTTP allows that is not a path, so no part of it is shown.
  EXPECT_EQ(vod::UriForLog("*"), "-");
  // The query goes together with the fragment, so a token in it does not reach the log.
  EXPECT_EQ(vod::UriForLog("/0123456789abcdef/dir/a.mp4?token=s3cret#x"), "/-/dir/a.mp4");
}

TEST(VodRequest, ServableNamesLeaveTheEnginesFilesOut) {
  // Several of these are near misses: "clip.backup" ends in six letters like a temporary, but what
  // stands before them is not one of the engine's files.
  for (const char* ok : {"film.mp4", "index.m3u8", "index/0.ts", "video/out_0.m3u8", "index/1.key",
                         "index/0.map", "data/en/info.json", "a.b.c.mp4", "clip.backup"}) {
    EXPECT_TRUE(vod::ServableName(ok)) << ok;
  }
  // Different rules refuse these: a part that starts with a dot, an engine extension in either
  // case, six characters after an engine file or a playlist, and an empty part as in "a//b.ts" or
  // at the end of "dir/".
  for (const char* bad :
       {"", ".film.mp4.js", ".film.mp4.tail", "film.mp4.tail", ".hidden.mp4", "index/.x.ts",
        ".dir/0.ts", "index.m3u8.bak", "index/0.ts.part", "hls.cfg", "HLS.CFG", "hls.cfg.Ab12Cd",
        "index.m3u8.x7Yz9Q", ".film.mp4.js.q1W2e3", "a//b.ts", "dir/"}) {
    EXPECT_FALSE(vod::ServableName(bad)) << bad;
  }
}

}  // namespace
