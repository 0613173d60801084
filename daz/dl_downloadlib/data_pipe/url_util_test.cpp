/*
 * Checks url::UrlDecode in two ways. A table compares whole texts, mainly broken, cut-off and
 * nested escapes that must come through unchanged or be decoded just once. A second test then
 * builds one text with an escape for every byte value and decodes it in one call.
 */
#include "data_pipe/url_util.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(UrlDecodeTest, DecodesEscapesAndPlusesAndKeepsBrokenEscapes) {
  struct Case {
    const char* name;
    // A std::string, not a char pointer, because one expected text contains a zero byte.
    std::string in;
    std::string out;
  } cases[] = {
      {"plus and escape, escape cut off at the end", "a+b%41%4", "a bA%4"},
      {"escape without hex digits", "%zz", "%zz"},
      {"lower and upper case digits", "%2f%2F%e4%B8%AD", "//\xe4\xb8\xad"},
      {"lone percent at the end", "100%", "100%"},
      {"percent with one digit before the end", "%4", "%4"},
      {"second digit invalid", "%4g41", "%4g41"},
      {"escaped percent is not decoded twice", "%2541", "%41"},
      {"escaped plus stays a plus", "%2B+", "+ "},
      {"zero byte", std::string("a%00b"), std::string("a\0b", 3)},
      {"high bytes copied as they are", "\xff%FF", "\xff\xff"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(url::UrlDecode(c.in), c.out) << c.name;
  }
}

TEST(UrlDecodeTest, EveryByteEscapeDecodesToItsByte) {
  // All 256 bytes, alternating lower- and upper-case digits.
  std::string text;
  std::string expected;
  static const char kLower[] = "0123456789abcdef";
  static const char kUpper[] = "0123456789ABCDEF";
  for (int b = 0; b < 256; ++b) {
    // The parity of b picks the case: 170 is written as %aa and 171 as %AB.
    const char* digits = (b % 2 == 0) ? kLower : kUpper;
    text += '%';
    text += digits[b >> 4];
    text += digits[b & 15];
    expected += static_cast<char>(b);
  }
  EXPECT_EQ(url::UrlDecode(text), expected);
}

}  // namespace
