#include "utility/pal_charset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "utility/python_oracle_test_util.h"

namespace {

// Every double-byte code python3's codec decodes to one character, as
// code -> code point.
std::map<uint16_t, uint16_t> CodecTable(const char* codec) {
  std::string script = std::string(
                           "for lead in range(0x81, 0xFF):\n"
                           "    for t in range(0x40, 0xFF):\n"
                           "        try:\n"
                           "            s = bytes([lead, t]).decode('") +
                       codec +
                       "')\n"
                       "        except UnicodeDecodeError:\n"
                       "            continue\n"
                       "        if len(s) == 1 and ord(s) <= 0xFFFF:\n"
                       "            print('%04x %04x' % ((lead << 8) | t, ord(s)))\n";
  std::map<uint16_t, uint16_t> table;
  auto out = RunPythonOracle(script);
  if (!out) return table;
  for (const std::string& line : SplitOracleLines(*out)) {
    unsigned code = 0, cp = 0;
    if (std::sscanf(line.c_str(), "%x %x", &code, &cp) == 2)
      table[static_cast<uint16_t>(code)] = static_cast<uint16_t>(cp);
  }
  return table;
}

bool InFeRow(uint16_t code) { return code >= 0xFE50 && code <= 0xFEA0; }

std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

}  // namespace

TEST(CodePageTables, EveryGbkCodeRoundTripsAgainstPythonCodec) {
  auto python = CodecTable("gbk");
  ASSERT_GT(python.size(), 21000u);
  int checked = 0;
  for (uint32_t code = 0x8140; code <= 0xFEFE; ++code) {
    uint16_t c = static_cast<uint16_t>(code);
    uint8_t pair[2] = {static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c & 0xFF)};
    uint16_t unit = 0;
    auto it = python.find(c);
    if (InFeRow(c)) continue;  // private-use row, checked below
    if (it == python.end()) {
      // Codes the codec does not know have no character here either.
      if (pal_gbk_2_unicode_char(pair, &unit) == 0) {
        EXPECT_EQ(unit, kNoChar) << std::hex << code;
      }
      continue;
    }
    ASSERT_TRUE(is_gbk_char(c)) << std::hex << code;
    ASSERT_EQ(pal_gbk_2_unicode_char(pair, &unit), 0) << std::hex << code;
    ASSERT_EQ(unit, it->second) << std::hex << code;
    uint8_t back[2] = {};
    ASSERT_EQ(pal_unidoe_2_gbk_char(it->second, back), 0) << std::hex << code;
    ASSERT_EQ((back[0] << 8) | back[1], c) << std::hex << code;
    ++checked;
  }
  int expected = 0;
  for (const auto& [code, cp] : python) expected += InFeRow(code) ? 0 : 1;
  EXPECT_EQ(checked, expected);
}

TEST(CodePageTables, GbkPrivateUseRowAndLastSlot) {
  struct Case {
    uint16_t code;
    uint16_t cp;
  } cases[] = {
      {0xFE50, 0xE815}, {0xFE7E, 0xE843}, {0xFE80, 0x003F}, {0xFE81, 0xE844}, {0xFEA0, 0xE863}};
  for (const Case& c : cases) {
    uint8_t pair[2] = {static_cast<uint8_t>(c.code >> 8), static_cast<uint8_t>(c.code & 0xFF)};
    uint16_t unit = 0;
    ASSERT_EQ(pal_gbk_2_unicode_char(pair, &unit), 0);
    EXPECT_EQ(unit, c.cp) << std::hex << c.code;
  }
  EXPECT_EQ(pal_get_gbk_unicode_char_value(21876), 0xE864);
  EXPECT_EQ(pal_get_gbk_char_value(21876), 0xFF40);
  EXPECT_EQ(pal_get_gbk_char_value(21877), kNoChar);
  EXPECT_FALSE(is_gbk_char(0xFF40));
}

TEST(CodePageTables, EveryBig5CodeRoundTripsAgainstPythonCodec) {
  auto python = CodecTable("big5");
  ASSERT_GT(python.size(), 13000u);
  const uint16_t kNoCharHere[] = {0xA15A, 0xA1C3, 0xA1C5, 0xA1FE, 0xA240,
                                  0xA2CC, 0xA2CE, 0xC7FD, 0xC7FE};
  int valid = 0;
  for (uint32_t code = 0x8140; code <= 0xFEFE; ++code) {
    uint16_t c = static_cast<uint16_t>(code);
    if (pal_get_big5_char_index(c) >= 0) ++valid;
    uint8_t pair[2] = {static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c & 0xFF)};
    uint16_t unit = 0;
    auto it = python.find(c);
    bool exception =
        std::find(std::begin(kNoCharHere), std::end(kNoCharHere), c) != std::end(kNoCharHere);
    if (it == python.end() || exception) {
      if (pal_big5_2_unicode_char(pair, &unit) == 0) {
        EXPECT_EQ(unit, kNoChar) << std::hex << code;
      }
      continue;
    }
    ASSERT_TRUE(is_big5_char(c)) << std::hex << code;
    ASSERT_EQ(pal_big5_2_unicode_char(pair, &unit), 0) << std::hex << code;
    ASSERT_EQ(unit, it->second) << std::hex << code;
    uint8_t utf8[4] = {};
    ASSERT_GT(pal_unicode_to_uft8(unit, utf8), 0);
    uint8_t back[2] = {};
    ASSERT_EQ(pal_utf8_2_big5_char(utf8, back), 0) << std::hex << code;
    ASSERT_EQ((back[0] << 8) | back[1], c) << std::hex << code;
  }
  EXPECT_EQ(valid, kBig5CharCount);
}

TEST(CodePageTables, IndexesAreConsistentBothWays) {
  for (int32_t i = 0; i < kGbkCharCount - 1; ++i) {
    ASSERT_EQ(pal_get_gbk_char_index(pal_get_gbk_char_value(i)), i) << i;
  }
  for (int32_t i = 0; i < kBig5CharCount; ++i) {
    ASSERT_EQ(pal_get_big5_char_index(pal_get_big5_char_value(i)), i) << i;
  }
  EXPECT_EQ(pal_get_big5_char_value(kBig5CharCount), kNoChar);
  EXPECT_EQ(pal_get_big5_char_value(kBig5CharCount - 1), 0xF9D5);
}

TEST(CodePageChars, NamedCases) {
  uint8_t out[4] = {};
  uint16_t unit = 0;
  // D7FA has an index but no character.
  const uint8_t d7fa[] = {0xD7, 0xFA};
  EXPECT_TRUE(is_gbk_char(0xD7FA));
  EXPECT_EQ(pal_gbk_2_utf8_char(d7fa, out), -1);
  EXPECT_EQ(pal_gbk_2_unicode_char(d7fa, &unit), 0);
  EXPECT_EQ(unit, kNoChar);
  // Trail 0x7F is never a GBK trail.
  EXPECT_FALSE(is_gbk_char(0x817F));
  // Big5.
  const uint8_t a4a1[] = {0xA4, 0xA1};
  EXPECT_EQ(pal_big5_2_unicode_char(a4a1, &unit), 0);
  EXPECT_EQ(unit, 0x4E11);
  EXPECT_EQ(pal_get_big5_char_index(0xA3C0), -1);
  EXPECT_EQ(pal_get_big5_char_index(0xC8A1), -1);
  EXPECT_FALSE(is_big5_char(0xA3C0));
  // Code points to GBK.
  EXPECT_EQ(pal_unidoe_2_gbk_char(0x00B7, out), 0);
  EXPECT_EQ((out[0] << 8) | out[1], 0xA1A4);
  EXPECT_EQ(pal_unidoe_2_gbk_char(0x20AC, out), -1);
  EXPECT_EQ(pal_unidoe_2_gbk_char(0xFFFF, out), -1);
  EXPECT_EQ(pal_get_gbk_unicode_char_index(0x41), -1);
  // Big5 to GBK goes through the code point.
  EXPECT_EQ(pal_big5_2_gbk_char(a4a1, out), 2);
  EXPECT_EQ((out[0] << 8) | out[1], 0xB3F3);  // U+4E11 in GBK
  // 0xFFFF is "no character", never a Big5 code.
  const uint8_t ffff_utf8[] = {0xEF, 0xBF, 0xBF, 0};
  EXPECT_EQ(pal_utf8_2_big5_char(ffff_utf8, out), -1);
}

TEST(CodePageChars, Utf8SingleCharacters) {
  uint8_t out[4] = {9, 9, 9, 9};
  EXPECT_EQ(pal_unicode_to_uft8(0x41, out), 1);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(pal_unicode_to_uft8(0xB7, out), 2);
  EXPECT_EQ(Bytes({out[0], out[1], out[2]}), Bytes({0xC2, 0xB7, 0}));
  EXPECT_EQ(pal_unicode_to_uft8(0xFFE5, out), 3);
  EXPECT_EQ(pal_unicode_to_uft8(0xFFE6, out), -1);
  const uint8_t zhong[] = {0xE4, 0xB8, 0xAD, 0};
  EXPECT_EQ(pal_uft8_to_unicode(zhong), 0x4E2D);
  const uint8_t four[] = {0xF0, 0x9F, 0x98, 0x80, 0};
  EXPECT_EQ(pal_uft8_to_unicode(four), 0xFFFF);
  const uint8_t empty[] = {0};
  EXPECT_EQ(pal_uft8_to_unicode(empty), 0xFFFF);
}

TEST(CodePageStrings, GbkToUtf8CapacityAndMeasuring) {
  const std::string gbk = Bytes({0xD6, 0xD0, 0xCE, 0xC4});
  const std::string utf8 = Bytes({0xE4, 0xB8, 0xAD, 0xE6, 0x96, 0x87});
  char out[16];
  int32_t len = 6;
  EXPECT_EQ(pal_gbk_2_utf8_str(gbk.c_str(), 4, out, &len), -1) << "no room for a terminator";
  len = 7;
  ASSERT_EQ(pal_gbk_2_utf8_str(gbk.c_str(), 4, out, &len), 2);
  EXPECT_EQ(std::string(out, len), utf8);
  EXPECT_EQ(out[6], 0);
  // Measuring: no output area.
  len = 0;
  EXPECT_EQ(pal_gbk_2_utf8_str(gbk.c_str(), 4, nullptr, &len), 2);
  EXPECT_EQ(len, 6);
  // A length that is not the string's length is refused.
  len = 16;
  EXPECT_EQ(pal_gbk_2_utf8_str(gbk.c_str(), 3, out, &len), -1);
  // A lone lead byte at the end, and ASCII, pass through.
  const std::string tail = "a" + gbk + Bytes({0xD6});
  len = 16;
  ASSERT_EQ(pal_gbk_2_utf8_str(tail.c_str(), static_cast<int32_t>(tail.size()), out, &len), 2);
  EXPECT_EQ(std::string(out, len), "a" + utf8 + Bytes({0xD6}));
  // An invalid pair fails the whole string; the wrapper clears the length.
  const std::string bad = Bytes({0x81, 0x7F});
  len = 16;
  EXPECT_EQ(pal_gbk_2_utf8(bad.c_str(), 2, out, &len), -1);
  EXPECT_EQ(len, 0);
}

TEST(CodePageStrings, RoundTripsBetweenEncodings) {
  // "中文.mkv" in each encoding (python3: '中文.mkv'.encode(...)).
  const std::string gbk = Bytes({0xD6, 0xD0, 0xCE, 0xC4}) + ".mkv";
  const std::string big5 = Bytes({0xA4, 0xA4, 0xA4, 0xE5}) + ".mkv";
  const std::string utf8 = Bytes({0xE4, 0xB8, 0xAD, 0xE6, 0x96, 0x87}) + ".mkv";
  char out[64];
  int32_t len = sizeof(out);
  ASSERT_EQ(pal_utf8_2_gbk(utf8.c_str(), static_cast<int32_t>(utf8.size()), out, &len), 0);
  EXPECT_EQ(std::string(out, len), gbk);
  len = sizeof(out);
  ASSERT_EQ(pal_utf8_2_big5(utf8.c_str(), static_cast<int32_t>(utf8.size()), out, &len), 0);
  EXPECT_EQ(std::string(out, len), big5);
  len = sizeof(out);
  ASSERT_EQ(pal_big5_2_utf8(big5.c_str(), static_cast<int32_t>(big5.size()), out, &len), 0);
  EXPECT_EQ(std::string(out, len), utf8);
  len = sizeof(out);
  ASSERT_EQ(pal_big5_2_gbk(big5.c_str(), static_cast<int32_t>(big5.size()), out, &len), 0);
  EXPECT_EQ(std::string(out, len), gbk);

  uint16_t units[16];
  int32_t count = 16;
  ASSERT_EQ(pal_gbk_2_unicode(gbk.c_str(), static_cast<int32_t>(gbk.size()), units, &count), 0);
  ASSERT_EQ(count, 6);
  EXPECT_EQ(units[0], 0x4E2D);
  EXPECT_EQ(units[1], 0x6587);
  EXPECT_EQ(units[2], '.');
  count = 16;
  ASSERT_EQ(pal_big5_2_unicode(big5.c_str(), static_cast<int32_t>(big5.size()), units, &count), 0);
  EXPECT_EQ(count, 6);
  EXPECT_EQ(units[1], 0x6587);
  len = sizeof(out);
  ASSERT_EQ(pal_unicode_2_gbk_str(units, 6, out, &len), 6);
  EXPECT_EQ(std::string(out, len), gbk);
  // Two bytes of room are needed before every unit, also ASCII.
  const uint16_t ascii[] = {'a', 'b', 0};
  len = 2;
  EXPECT_EQ(pal_unicode_2_gbk_str(ascii, 2, out, &len), -1);
  len = 3;
  EXPECT_EQ(pal_unicode_2_gbk_str(ascii, 2, out, &len), 2);
  EXPECT_EQ(len, 2);
}

TEST(CodePageStrings, Utf8AndUnits) {
  const std::string text = Bytes({'a', 0xE4, 0xB8, 0xAD, 0xC2, 0xB7});
  uint16_t units[8];
  int32_t count = 8;
  ASSERT_EQ(pal_utf8_2_unicode(text.data(), static_cast<int32_t>(text.size()), units, &count), 0);
  ASSERT_EQ(count, 3);
  EXPECT_EQ(units[1], 0x4E2D);
  EXPECT_EQ(units[2], 0xB7);
  count = 0;
  EXPECT_EQ(pal_utf8_2_unicode(text.data(), static_cast<int32_t>(text.size()), nullptr, &count), 0);
  EXPECT_EQ(count, 3);
  const std::string stray = Bytes({'a', 0x80});
  count = 8;
  EXPECT_EQ(pal_utf8_2_unicode(stray.data(), 2, units, &count), -1);
  EXPECT_EQ(pal_utf8_2_unicode(stray.data(), 2, nullptr, &count), -1);

  // Units to UTF-8 stop before U+FFE6.
  const uint16_t in[] = {0x41, 0x4E2D, 0xFFE6, 0x42};
  char out[16];
  int32_t len = sizeof(out);
  ASSERT_EQ(pal_unicode_2_utf8(in, 4, out, &len), 0);
  EXPECT_EQ(std::string(out, len), Bytes({'A', 0xE4, 0xB8, 0xAD}));
  len = 0;
  ASSERT_EQ(pal_unicode_2_utf8(in, 4, nullptr, &len), 0);
  EXPECT_EQ(len, 1 + 3 + 3 + 1);

  EXPECT_EQ(pal_iconv::utf16_to_utf8(u"a\u4e2d\uffe6b"), Bytes({'a', 0xE4, 0xB8, 0xAD}));
  EXPECT_EQ(pal_iconv::utf8_to_utf16(Bytes({'a', 0xE4, 0xB8, 0xAD})), u"a\u4e2d");
  // A stray continuation byte ends the conversion.
  EXPECT_EQ(pal_iconv::utf8_to_utf16("abc\x80"
                                     "def"),
            u"abc");
  EXPECT_EQ(pal_iconv::acp_to_utf8("x\xD6"), "x\xD6");
}

TEST(CodePageSearch, BinaryAndPartialSearch) {
  const uint16_t sorted[] = {1, 3, 5, 7, 9};
  EXPECT_EQ(pal_binary_search(sorted, 7, 5), 3);
  EXPECT_EQ(pal_binary_search(sorted, 4, 5), -1);
  EXPECT_EQ(pal_binary_search(sorted, 1, 0), -1);
  const uint16_t runs[] = {10, 20, 0xFFFF, 30, 40, 0xFFFF, 0xFFFF, 50, 60, 0xFFFF};
  for (int i = 0; i < 10; ++i) {
    if (runs[i] == 0xFFFF) continue;
    EXPECT_EQ(pal_binary_search_partial(runs, runs[i], 0, 9), i) << runs[i];
  }
  EXPECT_EQ(pal_binary_search_partial(runs, 35, 0, 9), -1);
  EXPECT_EQ(pal_one_by_one_search(runs, 0xFFFF, 3, 9), 5);
  EXPECT_EQ(pal_one_by_one_search(runs, 10, 1, 9), -1);
}

TEST(CodePageRegions, TypesOfCodes) {
  EXPECT_EQ(pal_get_gbk_type(0xD6D0), GBK_CHAR_HANZI_LEVEL1);
  EXPECT_EQ(pal_get_gbk_type(0xE0A1), GBK_CHAR_HANZI_LEVEL2);
  EXPECT_EQ(pal_get_gbk_type(0x8140), GBK_CHAR_GBK3);
  EXPECT_EQ(pal_get_gbk_type(0xB040), GBK_CHAR_GBK4);
  EXPECT_EQ(pal_get_gbk_type(0xFE50), GBK_CHAR_GBK4);
  EXPECT_EQ(pal_get_gbk_type(0xA1A4), GBK_CHAR_SYMBOL);
  EXPECT_EQ(pal_get_gbk_type(0xA840), GBK_CHAR_GBK5);
  EXPECT_EQ(pal_get_gbk_type(0xA1F0), GBK_CHAR_OTHER);
  EXPECT_TRUE(pal_is_gbk_type(GBK_CHAR_HANZI_LEVEL2, GBK_CHAR_HANZI_LEVEL1));
  EXPECT_FALSE(pal_is_gbk_type(GBK_CHAR_SYMBOL, GBK_CHAR_GBK4));
}
