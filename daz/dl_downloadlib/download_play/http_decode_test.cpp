/*
 * Feeds HttpDecode fixed byte strings and checks what Write returns and what the decoder holds
 * afterwards. Response cases sit in a table that one parameterized test runs, each with a fresh
 * decoder, judging the result of the last write and the state left behind. Separate tests cover
 * what the table cannot express: key lookup, body writes after the header, reuse through Reset,
 * and request parsing. No socket is involved, so the split of a message into writes is exactly the
 * one spelled out in each test.
 */
#include "download_play/http_decode.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

// One response and what the decoder must show after the last write. The two text fields are
// compared as strings and must not be null; an empty status stands for no parsed status line.
struct HeaderCase {
  const char* name;
  std::vector<std::string> writes;  // fed one after another
  // The marker 1 cannot be mistaken for a real length, because a header that parses holds at least
  // a status line and the four bytes of the blank line.
  int last_result;                  // 0, kErr..., or 1 for "the header length"
  const char* status;
  int64_t content_length;
  const char* body;  // of the last write
};

const HeaderCase kCases[] = {
    {"Incomplete", {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n"}, 0, "", -1, ""},
    {"CompleteWithBodyBytes",
     {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhel"},
     1,
     "200",
     5,
     "hel"},
    {"BlankLineSplitAcrossWrites",
     {"HTTP/1.1 206 Partial Content\r\nContent-Length: 0\r", "\n\r", "\nxy"},
     1,
     "206",
     0,
     "xy"},
    {"ContentLengthAbsent", {"HTTP/1.1 404 Not Found\r\nServer: t\r\n\r\n"}, 1, "404", -1, ""},
    {"StatusWithoutReason", {"HTTP/1.0 500\r\n\r\n"}, 1, "500", -1, ""},
    {"BadStatusLine", {"HTTP/1.1 2x0 OK\r\n\r\n"}, HttpDecode::kErrBadHeader, "", -1, ""},
    {"NotHttp", {"SSH-2.0-OpenSSH\r\n\r\n"}, HttpDecode::kErrBadHeader, "", -1, ""},
    {"LineWithoutColon",
     {"HTTP/1.1 200 OK\r\nbroken line\r\n\r\n"},
     HttpDecode::kErrBadHeader,
     "",
     -1,
     ""},
    {"FoldedLine",
     {"HTTP/1.1 200 OK\r\nX-A: 1\r\n  more\r\n\r\n"},
     HttpDecode::kErrBadHeader,
     "",
     -1,
     ""},
    {"ContentLengthNotANumber",
     {"HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n"},
     HttpDecode::kErrBadHeader,
     "",
     -1,
     ""},
    {"TwoDifferentContentLengths",
     {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\ncontent-length: 6\r\n\r\n"},
     HttpDecode::kErrBadHeader,
     "",
     -1,
     ""},
    // A lone CR, a lone LF or a NUL lets one header hide inside another's
    // value for a reader that splits lines differently.
    {"BareCrInValue",
     {"HTTP/1.1 200 OK\r\nX-A: 1\rContent-Length: 9\r\n\r\n"},
     HttpDecode::kErrBadHeader,
     "",
     -1,
     ""},
    {"BareLfInValue",
     {"HTTP/1.1 200 OK\r\nX-A: 1\nContent-Length: 9\r\n\r\n"},
     HttpDecode::kErrBadHeader,
     "",
     -1,
     ""},
    {"NulInValue",
     {std::string("HTTP/1.1 200 OK\r\nX-A: 1\0x\r\n\r\n", 29)},
     HttpDecode::kErrBadHeader,
     "",
     -1,
     ""},
    {"BareCrInReason", {"HTTP/1.1 200 O\rK\r\n\r\n"}, HttpDecode::kErrBadHeader, "", -1, ""},
    {"BareLfInStatusLine", {"HTTP/1.1 200\nX: y\r\n\r\n"}, HttpDecode::kErrBadHeader, "", -1, ""},
    {"TooLongWithoutEnd",
     {"HTTP/1.1 200 OK\r\nX-Pad: " + std::string(HttpDecode::kMaxHeaderLength, 'a')},
     HttpDecode::kErrHeaderTooLong,
     "",
     -1,
     ""},
    {"TooLongWithEnd",
     {"HTTP/1.1 200 OK\r\nX-Pad: " + std::string(HttpDecode::kMaxHeaderLength, 'a') + "\r\n\r\n"},
     HttpDecode::kErrHeaderTooLong,
     "",
     -1,
     ""},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// HeaderCase. A failing case is then printed by its name.
void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }

class HttpDecodeHeaderTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HttpDecodeHeaderTest, ParsesAsExpected) {
  const HeaderCase& c = GetParam();
  HttpDecode decode(false);
  int result = 0;
  size_t total = 0;
  // Results of earlier writes are overwritten, so a case with several pieces asserts just the
  // outcome of the final one.
  for (const std::string& w : c.writes) {
    result = decode.Write(w.data(), static_cast<int>(w.size()));
    total += w.size();
  }
  if (c.last_result == 1) {
    ASSERT_GT(result, 0);
    // Counts the header length without spelling it out per case. In BlankLineSplitAcrossWrites the
    // writes hold 48, 2 and 3 bytes, 53 together; the blank line ends at byte 51, and the two
    // bytes "xy" make up the rest.
    EXPECT_EQ(static_cast<size_t>(result) + std::string(c.body).size(), total)
        << "header length + body";
  } else {
    EXPECT_EQ(result, c.last_result);
  }
  // For refused headers these also check that nothing half parsed remains:
  // TwoDifferentContentLengths has already stored status 200 and length 5 when the second length
  // fails, yet must report an empty status and -1.
  EXPECT_EQ(decode.GetStatusCode(), c.status);
  EXPECT_EQ(decode.GetContentLength(), c.content_length);
  EXPECT_EQ(decode.getBody(), c.body);
}

INSTANTIATE_TEST_SUITE_P(Cases, HttpDecodeHeaderTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<HeaderCase>& info) {
                           // The case name becomes the last part of the test's name, so it must be
                           // unique in the table and made of letters and digits.
                           return info.param.name;
                         });

TEST(HttpDecodeTest, KeysMatchInAnyCaseAndFirstValueStays) {
  HttpDecode decode(false);
  // The last header line bears the key under which the decoder stores the status code. The start
  // line is parsed first and the first value stays, so 999 must not replace 200.
  const std::string text =
      "HTTP/1.1 200 OK\r\nclient-ip:   10.1.2.3 \r\nX-Twice: first\r\nx-twice: "
      "second\r\nSTATUS-CODE: 999\r\n\r\n";
  ASSERT_GT(decode.Write(text.data(), static_cast<int>(text.size())), 0);
  ASSERT_NE(decode.GetKeyValue("Client-IP"), nullptr);
  EXPECT_EQ(*decode.GetKeyValue("Client-IP"), "10.1.2.3");
  EXPECT_EQ(*decode.GetKeyValue("CLIENT-IP"), "10.1.2.3");
  EXPECT_EQ(*decode.GetKeyValue("X-TWICE"), "first");
  EXPECT_EQ(decode.GetStatusCode(), "200") << "a header line cannot replace the status";
  EXPECT_EQ(decode.GetKeyValue("Missing"), nullptr);
}

TEST(HttpDecodeTest, WritesAfterTheHeaderAreBody) {
  HttpDecode decode(false);
  const std::string head = "HTTP/1.1 200 OK\r\n\r\nab";
  const int length = decode.Write(head.data(), static_cast<int>(head.size()));
  // The text is 21 bytes, of which "ab" is body, so the header length is 19.
  ASSERT_EQ(length, static_cast<int>(head.size()) - 2);
  // A body write returns the stored header length again, not a count of bytes taken, and its bytes
  // replace the earlier "ab" instead of joining it.
  EXPECT_EQ(decode.Write("cd", 2), length);
  EXPECT_EQ(decode.getBody(), "cd");
}

TEST(HttpDecodeTest, ResetStartsTheNextMessage) {
  HttpDecode decode(false);
  // The line has no space, so it fails as a start line.
  const std::string bad = "garbage\r\n\r\n";
  ASSERT_EQ(decode.Write(bad.data(), static_cast<int>(bad.size())), HttpDecode::kErrBadHeader);
  // A well-formed header is refused here because the failed state outlasts the write that caused
  // it.
  EXPECT_EQ(decode.Write("HTTP/1.1 200 OK\r\n\r\n", 19), HttpDecode::kErrBadHeader)
      << "refuses until reset";

  decode.Reset();
  const std::string first = "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nX-A: 1\r\n\r\nabc";
  ASSERT_GT(decode.Write(first.data(), static_cast<int>(first.size())), 0);
  decode.Reset();
  EXPECT_EQ(decode.GetContentLength(), -1);
  EXPECT_EQ(decode.GetKeyValue("X-A"), nullptr);
  EXPECT_EQ(decode.getBody(), "");
  EXPECT_EQ(decode.Write("HTTP/1.1 404 No\r\n", 17), 0) << "the old header is gone";
  // These two bytes complete the blank line begun by the line end of the previous write, so the
  // header parses with nothing left over from the first message.
  EXPECT_GT(decode.Write("\r\n", 2), 0);
  EXPECT_EQ(decode.GetStatusCode(), "404");
}

TEST(HttpDecodeTest, RequestWithBareLineBreakOrNulIsRefused) {
  // In order: a bare LF in a value, a bare CR in the URI, a NUL in a value, and two Host headers
  // whose names differ in case. The third needs its length of 30 given, since a string built from
  // a plain literal would end at the NUL.
  const std::string requests[] = {
      "GET /a HTTP/1.1\r\nHost: x\nRange: bytes=0-\r\n\r\n",
      "GET /a\rb HTTP/1.1\r\nHost: x\r\n\r\n",
      std::string("GET /a HTTP/1.1\r\nHost: x\0y\r\n\r\n", 30),
      "GET /a HTTP/1.1\r\nHost: 127.0.0.1:80\r\nhost: evil.example\r\n\r\n",
  };
  for (const std::string& r : requests) {
    HttpDecode decode(true);
    EXPECT_EQ(decode.Write(r.data(), static_cast<int>(r.size())), HttpDecode::kErrBadHeader) << r;
    // The fourth request had stored its first Host before the second one failed, so this checks
    // that failure empties the table.
    EXPECT_EQ(decode.GetKeyValue("Host"), nullptr);
  }
}

TEST(HttpDecodeTest, RequestLine) {
  HttpDecode decode(true);
  const std::string text = "GET /a/b?c=1 HTTP/1.1\r\nHost: x\r\n\r\n";
  ASSERT_GT(decode.Write(text.data(), static_cast<int>(text.size())), 0);
  EXPECT_EQ(*decode.GetKeyValue("METHOD"), "GET");
  EXPECT_EQ(*decode.GetKeyValue("URI"), "/a/b?c=1");
  EXPECT_EQ(*decode.GetKeyValue("host"), "x");
  // The same bytes given to a response decoder fail, since a status line has to begin with
  // "HTTP/".
  HttpDecode response_only(false);
  EXPECT_EQ(response_only.Write(text.data(), static_cast<int>(text.size())),
            HttpDecode::kErrBadHeader);
}

}  // namespace
