/*
 * Runs Range headers through parseRange and resolveRange in turn, then whole heads through
 * parseMediaRequest. The range table keeps two failures apart: a header that does not parse, and
 * one that parses but covers no byte of the file.
 */
#include "platform/dlna/MediaRequest.h"

#include <gtest/gtest.h>

namespace dlna {
namespace {

TEST(MediaRequest, RangesResolveAgainstTheSize) {
  struct Case {
    const char* header;
    bool parsed;
    // Empty beside a true parsed means the range cannot be satisfied.
    std::optional<Span> span;  // for a 1000-byte file
  };
  // "bytes=-10" starts at 1000 - 10 = 990. "bytes=1000-" is well formed but starts one past the
  // last byte, 999. The long number has 20 digits, one more than parseRange takes.
  const Case cases[] = {
      {"bytes=0-0", true, Span{0, 1}},
      {"bytes=10-", true, Span{10, 990}},
      {"bytes=-10", true, Span{990, 10}},
      {"bytes=-5000", true, Span{0, 1000}},
      {"bytes=999-2000", true, Span{999, 1}},
      {"bytes=1000-", true, std::nullopt},
      {"bytes=-0", true, std::nullopt},
      {"bytes=5-4", false, std::nullopt},
      {"bytes=a-b", false, std::nullopt},
      {"bytes=-", false, std::nullopt},
      {"bytes=1-2,4-5", false, std::nullopt},
      {"items=1-2", false, std::nullopt},
      {"bytes=99999999999999999999-", false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    const auto range = parseRange(c.header);
    ASSERT_EQ(bool(range), c.parsed);
    if (!range) continue;
    const auto span = resolveRange(*range, 1000);
    ASSERT_EQ(bool(span), bool(c.span));
    if (!span) continue;
    EXPECT_EQ(span->offset, c.span->offset);
    EXPECT_EQ(span->length, c.span->length);
  }
}

TEST(MediaRequest, RequestHeads) {
  // The lower-case "range" shows that header names match in any case. The text ends without a
  // blank line, which is how takeHead delivers a head.
  const auto get = parseMediaRequest(
      "GET /abc.ogv?x=1 HTTP/1.1\r\nHost: h\r\nrange: bytes=5-\r\nConnection: close");
  ASSERT_TRUE(get);
  EXPECT_EQ(get->method, "GET");
  EXPECT_EQ(get->path, "/abc.ogv");
  ASSERT_TRUE(get->range);
  EXPECT_EQ(get->range->first, 5u);
  EXPECT_EQ(get->rangeHeader, "bytes=5-");
  EXPECT_FALSE(get->keepAlive);

  const auto old = parseMediaRequest("HEAD / HTTP/1.0");
  ASSERT_TRUE(old);
  EXPECT_FALSE(old->keepAlive);
  EXPECT_FALSE(old->range);

  EXPECT_TRUE(parseMediaRequest("GET /x HTTP/1.1\r\nRange: bytes=1-2,3-4")->multipleRanges);
  // These run from a request line with too few parts to a header without a colon and a second
  // Range header.
  for (const char* bad :
       {"", "GET", "GET /x", "GET x HTTP/1.1", "get /x HTTP/1.1", "GET /x HTTP/2",
        "GET /x HTTP/1.1\r\nno colon", "GET /x HTTP/1.1\r\nRange: bytes=1-\r\nRange: bytes=2-"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parseMediaRequest(bad));
  }
  // The letters alone fill the limit, so the rest of the line takes the head over it.
  EXPECT_FALSE(parseMediaRequest("GET /" + QByteArray(kMaxRequestHead, 'a') + " HTTP/1.1"));
}

}  // namespace
}  // namespace dlna
