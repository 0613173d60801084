/*
 * Checks the header builders against complete expected strings and the page recogniser against a
 * table of pages. Some output strings start with old text to show that it is replaced. Page bytes
 * are copied into a vector first, so no closing zero stands behind them.
 */
#include "utility/pal_http_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(HttpTextTest, ResponseHeaderWithoutResourceLine) {
  std::string out = "left over";
  make_http_respone(out, 0, "");
  EXPECT_EQ(out,
            "HTTP/1.1 200 OK\r\n"
            "Server: nginx\r\n"
            "Content-Length: 0\r\n"
            "Connection: close\r\n"
            "\r\n");
}

TEST(HttpTextTest, ResponseHeaderWithResourceLineAndA64BitLength) {
  std::string out;
  // The length is 2^40, which would print as 0 if it were cut to 32 bits on the way.
  make_http_respone(out, 1099511627776ULL, "origin 1");
  EXPECT_EQ(out,
            "HTTP/1.1 200 OK\r\n"
            "Server: nginx\r\n"
            "Content-Length: 1099511627776\r\n"
            "Connection: close\r\n"
            "ResourceLine: origin 1\r\n"
            "\r\n");
}

TEST(HttpTextTest, ErrorHeaderNeedsBothParts) {
  struct Case {
    const char* name;
    const char* status;
    const char* extra;
    const char* want;
  } cases[] = {
      {"both", "HTTP/1.1 504 Gateway Timeout", "X-Detail: query timeout",
       "HTTP/1.1 504 Gateway Timeout\r\nX-Detail: query timeout\r\n"},
      {"no extra header", "HTTP/1.1 504 Gateway Timeout", "", ""},
      {"no status line", "", "X-Detail: x", ""},
  };
  for (const Case& c : cases) {
    // Both one-sided cases expect an empty string, so they fail if the builder returns early
    // without clearing the old text.
    std::string out = "left over";
    make_error_http_header(out, c.status, c.extra);
    EXPECT_EQ(out, c.want) << c.name;
  }
}

TEST(HttpTextTest, RecognisesTheMobileGatewayPromptPage) {
  const std::string prompt =
      "HTTP/1.1 200 OK\r\nContent-Type: application/vnd.wap.xhtml+xml\r\n\r\n<html/>";
  // The value starts with the space after the colon: 1 + 54 spaces + 8 marker bytes make exactly
  // 63, so the marker just fits.
  const std::string edge_value =
      "HTTP/1.1 200 OK\r\nContent-Type: " + std::string(54, ' ') + "vnd.wap.wml\r\n\r\n";
  // Here 61 spaces precede the marker, so the cut at 63 leaves only "vn" of it.
  const std::string padded_value =
      "HTTP/1.1 200 OK\r\nContent-Type: " + std::string(60, ' ') + "vnd.wap.wml\r\n\r\n";
  struct Case {
    const char* name;
    std::string page;
    int32_t length;  // -1: the whole page
    bool want;
  } cases[] = {
      {"prompt page", prompt, -1, true},
      {"ordinary page", "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n", -1, false},
      {"not a 200", "HTTP/1.1 302 Found\r\nContent-Type: text/vnd.wap.wml\r\n\r\n", -1, false},
      {"content type without line end", "HTTP/1.1 200 OK\r\nContent-Type: text/vnd.wap.wml", -1,
       false},
      {"marker in another header", "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nX: vnd.wap.\r\n",
       -1, false},
      {"marker ending at the value's 63rd byte", edge_value, -1, true},
      {"marker beyond the value's first 63 bytes", padded_value, -1, false},
      {"length ends before the marker", prompt, 40, false},
      {"no content type", "HTTP/1.1 200 OK\r\nServer: x\r\n\r\n", -1, false},
  };
  for (const Case& c : cases) {
    // An unterminated copy: the test must not read past the given bytes.
    std::vector<char> bytes(c.page.begin(), c.page.end());
    // The 40-byte case holds 17 bytes of status line, 13 of header name and 10 of value, so no
    // line end follows the name and the page is refused.
    int32_t length = c.length < 0 ? static_cast<int32_t>(bytes.size()) : c.length;
    EXPECT_EQ(is_cmwap_prompt_page(bytes.data(), length), c.want) << c.name;
  }
  // The positive length leaves the null check alone to decide the result.
  EXPECT_FALSE(is_cmwap_prompt_page(nullptr, 10));
}

}  // namespace
