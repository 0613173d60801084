/*
 * Pins down how text in GBK, Big5 and UTF-8 is recognised and converted, using the same short
 * words in several encodings as both input and expected output. The guess is tested first, then
 * the conversions that rest on it, then those where the caller names the source code page. In the
 * buffer-based calls one length variable carries the capacity in and the produced length out, so
 * the tests set it again after each call that changes it.
 */
#include "utility/pal_code_page.h"

#include <gtest/gtest.h>

#include <string>

#include "utility/pal_charset.h"

namespace {

// `n` counts copies of `s`, not characters: 15 copies of the two-character GBK constant make 30
// characters in 60 bytes. Zero or a negative `n` gives an empty string.
std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// "中文" and "台灣電影" in the encodings the guess tells apart
// (python3: '...'.encode('gbk' / 'big5' / 'utf-8')).
const std::string kGbkZhongWen = "\xD6\xD0\xCE\xC4";
const std::string kUtf8ZhongWen = "\xE4\xB8\xAD\xE6\x96\x87";
const std::string kBig5ZhongWen = "\xA4\xA4\xA4\xE5";                // also valid GBK (kana)
const std::string kBig5Taiwan = "\xA5\x78\xC6\x57\xB9\x71\xBC\x76";  // not GBK

}  // namespace

TEST(CodePageGuess, Examples) {
  struct Case {
    const char* name;
    std::string text;
    CODE_PAGE expected;
  } cases[] = {
      {"utf8 file name", kUtf8ZhongWen + ".mkv", CODE_PAGE_UTF8},
      {"gbk", kGbkZhongWen, CODE_PAGE_GBK},
      {"gbk file name", kGbkZhongWen + ".mkv", CODE_PAGE_GBK},
      {"big5 that is not gbk", kBig5Taiwan + ".avi", CODE_PAGE_BIG5},
      {"valid as gbk and big5 goes to gbk", kBig5ZhongWen, CODE_PAGE_GBK},
      {"ascii", "movie.mkv", CODE_PAGE_NONE},
      {"empty", "", CODE_PAGE_NONE},
      {"only 0x80 above ascii", "a\x80z", CODE_PAGE_NONE},
      {"lone lead after gbk", kGbkZhongWen + "\xD6", CODE_PAGE_NONE},
      {"lone lead after utf8", kUtf8ZhongWen + "\xD6", CODE_PAGE_NONE},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pal_conjecture_code_page(c.text.c_str()), c.expected) << c.name;
  }
  // Kept out of the table because its `text` is a std::string, which cannot be built from a null
  // pointer.
  EXPECT_EQ(pal_conjecture_code_page(nullptr), CODE_PAGE_NONE);
}

TEST(CodePageGuess, ToUtf8ConvertsGbkAndBig5AndKeepsTheRest) {
  EXPECT_EQ(pal_iconv::to_utf8(kGbkZhongWen + ".mkv"), kUtf8ZhongWen + ".mkv");
  EXPECT_EQ(pal_iconv::to_utf8(kBig5Taiwan), "\xE5\x8F\xB0\xE7\x81\xA3\xE9\x9B\xBB\xE5\xBD\xB1");
  EXPECT_EQ(pal_iconv::to_utf8(kUtf8ZhongWen), kUtf8ZhongWen);
  EXPECT_EQ(pal_iconv::to_utf8("plain"), "plain");
  // 30 hanzi need 90 bytes of the 92 available; 40 need 120 of 112 and come
  // back unchanged.
  const std::string thirty = Repeat(kGbkZhongWen, 15);
  // Both limits quoted above equal the input length plus 32: 60 + 32 = 92 holds the 90 bytes, 80 +
  // 32 = 112 does not hold 120.
  EXPECT_EQ(pal_iconv::to_utf8(thirty), Repeat(kUtf8ZhongWen, 15));
  const std::string forty = Repeat(kGbkZhongWen, 20);
  EXPECT_EQ(pal_iconv::to_utf8(forty), forty);
}

TEST(CodePageConvert, AnyFormat) {
  char out[64];
  int32_t len = sizeof(out);
  const std::string gbk = kGbkZhongWen + ".mkv";
  // ASSERT, since the next check builds a string from `out` and `len`, which mean something only
  // after success.
  ASSERT_EQ(pal_any_format_to_utf8(gbk.c_str(), static_cast<int32_t>(gbk.size()), out, &len), 0);
  EXPECT_EQ(std::string(out, len), kUtf8ZhongWen + ".mkv");
  len = sizeof(out);
  const std::string utf8 = kUtf8ZhongWen;
  ASSERT_EQ(pal_any_format_to_gbk(utf8.c_str(), static_cast<int32_t>(utf8.size()), out, &len), 0);
  EXPECT_EQ(std::string(out, len), kGbkZhongWen);
  uint16_t units[16];
  // Counted in 16-bit units, not bytes: the eight Big5 bytes come back as four units.
  len = 16;
  ASSERT_EQ(pal_any_format_to_unicode(kBig5Taiwan.c_str(), static_cast<int32_t>(kBig5Taiwan.size()),
                                      units, &len),
            0);
  ASSERT_EQ(len, 4);
  EXPECT_EQ(units[0], 0x53F0);

  // Copies: bounded by the output length, or measured without an area.
  len = 3;
  // Plain ASCII names no code page, so it is copied, and a short area cuts it while still
  // returning 0.
  ASSERT_EQ(pal_any_format_to_utf8("hello", 5, out, &len), 0);
  EXPECT_EQ(std::string(out, len), "hel");
  len = 99;
  ASSERT_EQ(pal_any_format_to_utf8("hello", 5, nullptr, &len), 0);
  EXPECT_EQ(len, 5);
  // A zero capacity with a real area reports 0, unlike the null area above, which reports the 5
  // bytes needed.
  len = 0;
  ASSERT_EQ(pal_any_format_to_gbk("hello", 5, out, &len), 0);
  EXPECT_EQ(len, 0);

  // Bad arguments, and a conversion without room.
  len = 8;
  EXPECT_EQ(pal_any_format_to_utf8(nullptr, 5, out, &len), -1);
  EXPECT_EQ(pal_any_format_to_utf8("hello", 0, out, &len), -1);
  EXPECT_EQ(pal_any_format_to_utf8("hello", 5, out, nullptr), -1);
  len = 4;
  // The result needs 6 + 4 = 10 bytes. Unlike a plain copy, a conversion that does not fit fails
  // and sets the length to 0.
  EXPECT_EQ(pal_any_format_to_utf8(gbk.c_str(), static_cast<int32_t>(gbk.size()), out, &len), -1);
  EXPECT_EQ(len, 0);
}

TEST(CodePageConvert, SpecialFormat) {
  char out[64];
  int32_t len = sizeof(out);
  // An unsupported source page returns 1 and leaves `len` alone, so the calls up to the first
  // successful one need no reset.
  EXPECT_EQ(pal_special_format_to_big5(kGbkZhongWen.c_str(), 4, CODE_PAGE_GBK, out, &len), 1);
  EXPECT_EQ(len, static_cast<int32_t>(sizeof(out))) << "nothing converted";
  EXPECT_EQ(pal_special_format_to_utf8(kGbkZhongWen.c_str(), 4, 7, out, &len), 1);
  EXPECT_EQ(pal_special_format_to_gbk(kGbkZhongWen.c_str(), 4, 7, out, &len), 1);
  ASSERT_EQ(pal_special_format_to_big5(kUtf8ZhongWen.c_str(), 6, CODE_PAGE_UTF8, out, &len), 0);
  EXPECT_EQ(std::string(out, len), kBig5ZhongWen);
  len = sizeof(out);
  // The guess takes these four bytes for GBK; naming the page here makes them read as Big5.
  ASSERT_EQ(pal_special_format_to_gbk(kBig5ZhongWen.c_str(), 4, CODE_PAGE_BIG5, out, &len), 0);
  EXPECT_EQ(std::string(out, len), kGbkZhongWen);
  len = sizeof(out);
  ASSERT_EQ(pal_special_format_to_utf8(kBig5ZhongWen.c_str(), 4, CODE_PAGE_BIG5, out, &len), 0);
  EXPECT_EQ(std::string(out, len), kUtf8ZhongWen);
  len = sizeof(out);
  ASSERT_EQ(pal_special_format_to_utf8(kUtf8ZhongWen.c_str(), 6, CODE_PAGE_UTF8, out, &len), 0);
  EXPECT_EQ(std::string(out, len), kUtf8ZhongWen);
}

TEST(CodePageConvert, CharsetNamesAndPlainText) {
  EXPECT_TRUE(pal_is_support_charset("gb2312"));
  EXPECT_TRUE(pal_is_support_charset("GBK"));
  EXPECT_TRUE(pal_is_support_charset("utf-8"));
  EXPECT_TRUE(pal_is_support_charset("BIG5-HKSCS"));
  EXPECT_FALSE(pal_is_support_charset("ISO-8859-1"));
  EXPECT_FALSE(pal_is_support_charset("utf8"));
  EXPECT_FALSE(pal_is_support_charset(nullptr));

  EXPECT_FALSE(pal_is_acp_page_code("a\x81z", 3));
  EXPECT_TRUE(pal_is_acp_page_code("a\x80z", 3));
  // The high byte lies within the given length but after a NUL, which ends the scan.
  EXPECT_TRUE(pal_is_acp_page_code("a\0\x81", 3));
  EXPECT_TRUE(pal_is_acp_page_code("\x81", 0));
  EXPECT_FALSE(pal_is_acp_page_code(nullptr, 3));
}
