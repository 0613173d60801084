#include "data_pipe/http_log_text.h"

#include <gtest/gtest.h>

namespace {

TEST(HttpLogTextTest, UrlTextsLoseUserInfoQueryAndFragment) {
  struct Case {
    const char* url;
    const char* logged;
  } cases[] = {
      {"http://user:secret@example.com:8080/a/b.bin?token=t#f", "http://example.com:8080/a/b.bin"},
      {"https://example.com/file?sig=abc", "https://example.com/file"},
      {"ftp://anon@127.0.0.1/pub/x", "ftp://127.0.0.1/pub/x"},
      {"http://example.com/plain", "http://example.com/plain"},
      // Not parsed as URLs: cut by hand.
      {"qjcid:0102?k=v", "qjcid:0102"},
      {"weird://u:p@h@x/path?q", "weird://x/path"},
      {"no scheme u:p@host/p?x", "host/p"},
      {"", ""},
  };
  for (const Case& c : cases) {
    const std::string logged = UrlTextForLog(c.url);
    EXPECT_EQ(logged, c.logged) << c.url;
    EXPECT_EQ(logged.find("secret"), std::string::npos);
    EXPECT_EQ(logged.find('?'), std::string::npos);
  }
}

}  // namespace
