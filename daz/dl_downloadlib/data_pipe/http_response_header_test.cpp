#include "data_pipe/http_response_header.h"

#include <gtest/gtest.h>

#include <string>

#include "data_pipe/http_request_info.h"

namespace {

class FixedDomain : public IHttpRequestInfo {
 public:
  std::string Domain() override { return "site.test"; }
};

// Owns one reference for the test's scope, as the stream does.
class Parsed {
 public:
  explicit Parsed(const std::string& text, IHttpRequestInfo* info = nullptr)
      : m_header(new HttpResponseHeader(info, text.data(), static_cast<uint32_t>(text.size()))) {
    m_header->addReference();
  }
  ~Parsed() { m_header->removeReference(); }
  const HttpResponseHeader* operator->() const { return m_header; }

 private:
  HttpResponseHeader* m_header;
};

std::string Header(const std::string& status, const std::string& fields) {
  return status + "\r\n" + fields + "\r\n";
}

TEST(HttpResponseHeaderTest, StatusCode) {
  struct {
    const char* status;
    uint32_t code;
  } cases[] = {
      {"HTTP/1.1 206 Partial Content", 206},
      {"HTTP/1.1 2a6 X", 0},
      {"HTTP/1.1", 0},
      {"HTTP/1.1 ", 0},
      {"HTTP/1.1 2006 X", 200},
      {"HTTP/1.0 404", 404},
      {"", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Parsed(Header(c.status, ""))->StatusCode(), c.code) << c.status;
}

TEST(HttpResponseHeaderTest, FieldLinesAndToString) {
  Parsed h(
      "HTTP/1.1 200 OK\n"
      "Content-Length: 10\r\n"
      "content-length: 20\r\n"
      "X-Empty:\r\n"
      ":novalue\r\n"
      "no colon line\r\n"
      "X-Tight:v\r\n"
      "\r\n"
      "Trailing: not a line");
  EXPECT_EQ(h->status_line(), "HTTP/1.1 200 OK");
  EXPECT_TRUE(h->HasContentLength());
  EXPECT_EQ(h->ContentLength(), 10);
  EXPECT_EQ(h->GetValuebyName("x-tight"), "v");
  EXPECT_EQ(h->GetValuebyName("X-Empty"), "");
  EXPECT_EQ(h->GetValuebyName("Trailing"), "");
  EXPECT_EQ(h->fields().size(), 3u);
  EXPECT_EQ(h->to_string(),
            "HTTP/1.1 200 OK\r\nContent-Length: 10\r\ncontent-length: 20\r\nX-Tight:v\r\n\r\n");
  EXPECT_FALSE(h->HasEntityLength());
  EXPECT_FALSE(h->has_file_name());
  EXPECT_FALSE(h->has_file_type());
  EXPECT_EQ(h->ContentLength(), 10);
}

TEST(HttpResponseHeaderTest, FlagsFromFields) {
  struct Case {
    const char* status;
    const char* fields;
    bool keep_alive;
    bool gzip;
    bool no_referer;
    bool chunked;
  } cases[] = {
      {"HTTP/1.1 200 OK", "", true, false, false, false},
      {"HTTP/1.0 200 OK", "", false, false, false, false},
      {"HTTP/1.0 200 OK", "Connection: keep-alive\r\n", true, false, false, false},
      {"HTTP/1.1 200 OK", "Connection: Close\r\n", false, false, false, false},
      {"HTTP/1.1 200 OK", "Connection:  Keep-Alive\r\n", false, false, false, false},
      {"HTTP/1.1 200 OK", "Content-Encoding: GZIP\r\nReferrer-Policy:no-referrer\r\n", true, true,
       true, false},
      {"HTTP/1.1 200 OK", "Content-Encoding: br\r\nTransfer-Encoding:  Chunked \r\n", true, false,
       false, true},
      {"HTTP/1.1 200 OK", "Transfer-Encoding: gzip, chunked\r\n", true, false, false, false},
  };
  for (const Case& c : cases) {
    Parsed h(Header(c.status, c.fields));
    EXPECT_EQ(h->SupportKeepAlive(), c.keep_alive) << c.status << " / " << c.fields;
    EXPECT_EQ(h->SupportGzipEncoding(), c.gzip) << c.fields;
    EXPECT_EQ(h->NoReferer(), c.no_referer) << c.fields;
    EXPECT_EQ(h->IsChunked(), c.chunked) << c.fields;
  }
}

TEST(HttpResponseHeaderTest, ContentRange) {
  struct Case {
    const char* field;
    int64_t complete;
    uint64_t pos;
    uint64_t len;
    int64_t entity_length;
    int64_t entity_pos;
  } cases[] = {
      {"Content-Range: bytes 100-199/1000", 1000, 100, 100, 1000, 100},
      {"Content-Ranges: bytes 0-99/*", 0, 0, 100, 0, 0},
      {"Content-Range: bytes 200-100/1000", 0, 0, 0, 1000, 200},
      {"Content-Range: bytes 5-9", 0, 0, 0, 0, 5},
      {"Content-Range: BYTES 0-9/10", 0, 0, 0, 10, 0},
      {"Content-Range: bytes=0-9/10", 0, 0, 0, 10, 0},
      {"Content-Range: bytes 0-9/-5", -5, 0, 10, -5, 0},
      {"Content-Range: bytes 5--1/10", 0, 0, 0, 10, 5},
      {"Content-Range: bytes 0-99999999999999999999/1", 1, 0, 9223372036854775808ull, 1, 0},
  };
  for (const Case& c : cases) {
    Parsed h(Header("HTTP/1.1 206 Partial Content", std::string(c.field) + "\r\n"));
    range out(7, 7);
    EXPECT_EQ(h->ContentRange(out), c.complete) << c.field;
    EXPECT_EQ(out.pos, c.pos) << c.field;
    EXPECT_EQ(out.len, c.len) << c.field;
    EXPECT_TRUE(h->HasEntityLength());
    EXPECT_EQ(h->EntityLength(), c.entity_length) << c.field;
    EXPECT_EQ(h->entity_pos(), c.entity_pos) << c.field;
  }
}

TEST(HttpResponseHeaderTest, TextAccessors) {
  Parsed h(Header("HTTP/1.1 302 Found",
                  "Location:  /next?a=1 \r\n"
                  "Accept-Ranges:  Bytes\r\n"
                  "Content-Type: Text/HTML ; charset=utf-8\r\n"));
  EXPECT_EQ(h->Location(), "/next?a=1");
  EXPECT_EQ(h->AcceptRanges(), "bytes");
  EXPECT_TRUE(h->has_file_type());
  EXPECT_EQ(h->content_type(), "Text/HTML");
  Parsed none(Header("HTTP/1.1 200 OK", ""));
  EXPECT_EQ(none->Location(), "");
  EXPECT_EQ(none->AcceptRanges(), "");
  EXPECT_EQ(none->content_type(), "");
}

TEST(HttpResponseHeaderTest, CookiesTakeTheRequestDomain) {
  FixedDomain info;
  Parsed h(Header("HTTP/1.1 200 OK",
                  "Set-Cookie: a=1; Path=/\r\n"
                  "X-Other: b=2\r\n"
                  "set-cookie: c=3; Domain=Other.Test\r\n"),
           &info);
  std::vector<HttpCookie> cookies = h->CookieSet();
  ASSERT_EQ(cookies.size(), 2u);
  EXPECT_EQ(cookies[0].name(), "a");
  EXPECT_EQ(cookies[0].domain(), "site.test");
  EXPECT_EQ(cookies[1].domain(), ".other.test");
  Parsed no_info(Header("HTTP/1.1 200 OK", "Set-Cookie: a=1\r\n"));
  ASSERT_EQ(no_info->CookieSet().size(), 1u);
  EXPECT_EQ(no_info->CookieSet()[0].domain(), "");
}

TEST(HttpResponseHeaderTest, FileName) {
  struct Case {
    const char* disposition;
    const char* name;
  } cases[] = {
      {"attachment; filename=\"my movie.mp4\"", "my movie.mp4"},
      {"attachment; filename=C:\\dir\\clip.mkv", "clip.mkv"},
      {"attachment; filename=a%20b.txt", "a b.txt"},
      {"attachment; filename=\"a:b.txt\"", "a_b.txt"},
      {"attachment; filename*=UTF-8''%E4%B8%AD.mp4; filename=plain.mp4", "\xE4\xB8\xAD.mp4"},
      {"attachment; filename*=broken; filename=plain.mp4", ""},
      {"attachment; filename=first.mp4; filename=second.mp4", "second.mp4"},
      {"attachment; filename = \"spaced.mp4\" ", "spaced.mp4"},
      {"attachment; filenamex=a.mp4; filename=b.mp4", "b.mp4"},
      {"attachment; filename=; x", ""},
      {"attachment; filename=\"=?UTF-8?Q?a=41b?=\"", "aAb"},
      {"attachment; filename=\"=?UTF-8?q?a=41b?=\"", ""},
      {"attachment; filename=\"=?UTF-8?B?aGVsbG8ubXA0?=\"", "hello.mp4"},
      {"attachment; filename=a%2Fb.mp4", "a_b.mp4"},
      {"attachment; filename=%2E%2E", ""},
      {"attachment; filename=\".\"", ""},
      {"attachment; filename=\"x<y>?|*.mp4\"", "x_y____.mp4"},
  };
  for (const Case& c : cases) {
    Parsed h(
        Header("HTTP/1.1 200 OK", std::string("Content-Disposition: ") + c.disposition + "\r\n"));
    EXPECT_TRUE(h->has_file_name());
    EXPECT_EQ(h->file_name(), c.name) << c.disposition;
  }
}

TEST(HttpResponseHeaderTest, EncodedWords) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"plain", "plain"},      {"=?", "=?"},
      {"=?cs?Q", "=?cs?Q"},    {"=?cs?QQ?x", ""},
      {"=?cs?Q?a=41b", "aAb"}, {"=?cs?Q?a_b=4", "a_b=4"},
      {"=?cs?B?YWJj", "abc"},  {"=?cs?B?YWI", "ab"},
      {"=?cs?B?YWJjZ", "abc"}, {"=?cs?b?YWJj", ""},
  };
  for (const Case& c : cases) {
    std::string s = c.in;
    ProcessFilenameByRFC2231(s);
    EXPECT_EQ(s, c.out) << c.in;
  }
  EXPECT_TRUE(HttpResponseHeader::is_equalex("Content-Length", "content-LENGTH"));
  EXPECT_FALSE(HttpResponseHeader::is_equalex(std::string("ab"), std::string("abc")));
  const char text[] = "ab\ncd";
  EXPECT_EQ(HttpResponseHeader::search_line_end(text, 5), text + 2);
  EXPECT_EQ(HttpResponseHeader::search_line_end(text, 2), nullptr);
}

}  // namespace
