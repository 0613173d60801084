#include "data_pipe/http_log_text.h"

#include <gtest/gtest.h>

#include "utility/uri.h"

namespace {

TEST(HttpLogTextTest, HeaderTextsLoseCredentialsAndTheSecretPartsOfUrls) {
  struct Case {
    const char* text;
    const char* logged;
  } cases[] = {
      {"HTTP/1.1 302 Found\r\nLocation: https://u:pw@cdn.example.com/f.bin?token=SECRET#frag\r\n"
       "Content-Length: 0\r\n\r\n",
       "HTTP/1.1 302 Found\r\nLocation: https://cdn.example.com/f.bin\r\nContent-Length: "
       "0\r\n\r\n"},
      {"HTTP/1.1 301 Moved\r\nlocation:/next?token=SECRET\r\n",
       "HTTP/1.1 301 Moved\r\nlocation: /next\r\n"},
      {"GET /file.bin?token=SECRET HTTP/1.1\r\nHost: h\r\nReferer: http://r/p?SECRET\r\n"
       "Cookie: a=SECRET\r\nAuthorization: Basic SECRET\r\n\r\n",
       "GET /file.bin HTTP/1.1\r\nHost: h\r\nReferer: http://r/p\r\nCookie: ***\r\n"
       "Authorization: ***\r\n\r\n"},
      {"HTTP/1.1 200 OK\nContent-Location: /a#SECRET\nSet-Cookie: s=SECRET\n",
       "HTTP/1.1 200 OK\nContent-Location: /a\nSet-Cookie: ***\n"},
  };
  for (const Case& c : cases) {
    const std::string logged = RedactHeaderText(c.text);
    EXPECT_EQ(logged, c.logged) << c.text;
    EXPECT_EQ(logged.find("SECRET"), std::string::npos);
  }
}

TEST(HttpLogTextTest, UrisAndPathsAsLogsShowThem) {
  Uri uri;
  ASSERT_TRUE(Uri::ParseUrl("http://user:secret@example.com:8080/a/b.bin?token=t#f", uri));
  EXPECT_EQ(UrlForLog(uri), "http://example.com:8080/a/b.bin");
  EXPECT_EQ(PathForLog("/a/b.bin?token=t"), "/a/b.bin");
  EXPECT_EQ(PathForLog("/a/b.bin#f"), "/a/b.bin");
}

}  // namespace
