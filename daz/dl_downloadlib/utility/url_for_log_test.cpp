#include "utility/url_for_log.h"

#include <gtest/gtest.h>

namespace {

TEST(UrlForLogTest, SchemeHostPortAndPathOnly) {
  struct Case {
    const char* url;
    const char* logged;
  } cases[] = {
      {"http://user:secret@example.com:8080/a/b.bin?token=t#f", "http://example.com:8080/a/b.bin"},
      {"https://example.com/file?sig=abc", "https://example.com/file"},
      {"https://example.com/file#secret", "https://example.com/file"},
      {"https://example.com?token=a@b", "https://example.com"},
      {"ftp://anon@127.0.0.1/pub/x", "ftp://127.0.0.1/pub/x"},
      {"http://example.com/plain", "http://example.com/plain"},
      {"http://example.com/a@b/c?d", "http://example.com/a@b/c"},
      // Redirect targets and request targets.
      {"/next/file.bin?token=secret", "/next/file.bin"},
      {"//cdn.example.com/f?token=secret", "//cdn.example.com/f"},
      {"//u:p@cdn.example.com/f", "//cdn.example.com/f"},
      // Not URLs this engine parses: cut all the same.
      {"qjcid:0102?k=v", "qjcid:0102"},
      {"weird://u:p@h@x/path?q", "weird://x/path"},
      {"no scheme u:p@host/p?x", "host/p"},
      {"user:pw@x?q", "x"},
      {"", ""},
  };
  for (const Case& c : cases) {
    const std::string logged = UrlForLog(c.url);
    EXPECT_EQ(logged, c.logged) << c.url;
    EXPECT_EQ(logged.find("secret"), std::string::npos) << c.url;
  }
}

}  // namespace
