#include "utility/basic_type_conversion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using BTC = BasicTypeConversion;
using Pieces = std::vector<std::string>;

TEST(BasicTypeConversionTest, NumbersToText) {
  EXPECT_EQ(BTC::Long2Str(-1), "18446744073709551615");
  EXPECT_EQ(BTC::LongLong2Str(-1), "-1");
  EXPECT_EQ(BTC::Char2Str(static_cast<char>(-2)), "18446744073709551614");
  EXPECT_EQ(BTC::Short2Str(-1), "18446744073709551615");
  EXPECT_EQ(BTC::UChar2Str(255), "255");
  EXPECT_EQ(BTC::UShort2Str(65535), "65535");
  EXPECT_EQ(BTC::ULong2Str(static_cast<unsigned long>(static_cast<long>(-1))),
            "18446744073709551615");
  EXPECT_EQ(BTC::ULongLong2Str(0), "0");
  EXPECT_EQ(BTC::LongLong2Str(INT64_MIN), "-9223372036854775808");
}

TEST(BasicTypeConversionTest, TextToNumbersReadsLikeAtol) {
  struct Case {
    const char* text;
    long long value;
  } cases[] = {
      {"42", 42}, {"  \t-17xyz", -17}, {"+8", 8},   {"abc", 0},
      {"", 0},    {"12 34", 12},       {"0x1F", 0}, {"99999999999999999999", INT64_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(BTC::Str2LongLong(c.text), c.value);
    EXPECT_EQ(BTC::Str2Long(c.text), static_cast<long>(c.value));
  }
  EXPECT_EQ(BTC::Str2UShort("65537"), 1);  // narrowed to 16 bits
  EXPECT_EQ(BTC::Str2Short("40000"), -25536);
  EXPECT_EQ(BTC::Str2UChar("258"), 2);
  EXPECT_EQ(BTC::Str2Char("65"), 'A');
  EXPECT_EQ(BTC::Str2ULong("-1"), static_cast<unsigned long>(-1L));
  EXPECT_EQ(BTC::Str2ULongLong("123456789012"), 123456789012ull);
}

TEST(BasicTypeConversionTest, HexDigitsAndNumbers) {
  EXPECT_TRUE(BTC::IsHexCharVaild('f'));
  EXPECT_TRUE(BTC::IsHexCharVaild('F'));
  EXPECT_FALSE(BTC::IsHexCharVaild('g'));
  EXPECT_EQ(BTC::ConvertHexDigit('b'), 11);
  EXPECT_TRUE(BTC::IsHexStringVaild(""));
  EXPECT_FALSE(BTC::IsHexStringVaild("12 "));

  struct Case {
    const char* name;
    const char* text;
    bool ok;
    int value;
  } cases[] = {
      {"TwoDigits", "1A", true, 26},
      {"BadDigit", "1G", false, 555},
      {"Empty", "", true, 0},
      {"Largest31Bit", "7fffffff", true, 0x7FFFFFFF},
      {"Full32BitPattern", "FFFFFFFF", true, -1},
      {"HighBitSet", "80000000", true, INT32_MIN},
      // Past 32 bits the value must not wrap into a small chunk size.
      {"NineDigitsWouldWrapToOne", "100000001", true, -1},
      {"ManyDigits", "000000000000000000000010", true, 16},
      {"Huge", "ffffffffffffffffffff0", true, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int v = 555;
    EXPECT_EQ(BTC::HexStringToInt(c.text, &v), c.ok);
    EXPECT_EQ(v, c.value);
  }

  char out = 'x';
  EXPECT_TRUE(BTC::IsHexNumValid("aF"));
  EXPECT_FALSE(BTC::IsHexNumValid("a-"));
  EXPECT_TRUE(BTC::HexToChar("4a", &out));
  EXPECT_EQ(out, 'J');
  EXPECT_FALSE(BTC::HexToChar("4z", &out));
  EXPECT_EQ(out, 'J');
  EXPECT_EQ(BTC::CharToHex(0x0F), "0F");
  EXPECT_EQ(BTC::CharToHex(0xA5), "A5");
}

TEST(BasicTypeConversionTest, TrimCaseAndSuffix) {
  const std::string text = " \t\r\nab \x01 \n";
  EXPECT_EQ(BTC::TrimHelper(0, text), "ab \x01 \n");
  EXPECT_EQ(BTC::TrimHelper(1, text), " \t\r\nab \x01");
  EXPECT_EQ(BTC::TrimHelper(2, text), "ab \x01");
  EXPECT_EQ(BTC::Trim("   "), "");
  EXPECT_EQ(BTC::Trim("\vx\v"), "\vx\v");  // only the four blanks are trimmed

  std::string mixed = "HeLLo-\xC3\x84Z";
  EXPECT_EQ(BTC::ToLower(mixed), 9u);
  EXPECT_EQ(mixed, "hello-\xC3\x84z");

  EXPECT_TRUE(BTC::IsSuffix("movie.mp4", ".mp4"));
  EXPECT_TRUE(BTC::IsSuffix("movie.mp4", ""));
  EXPECT_FALSE(BTC::IsSuffix("movie.mp4", ".MP4"));
  EXPECT_FALSE(BTC::IsSuffix("mp4", "a.mp4"));
}

TEST(BasicTypeConversionTest, SplittingAndPairs) {
  Pieces out{"stale"};
  BTC::DivideString(",a,,b,", ',', out);
  EXPECT_EQ(out, (Pieces{"a", "b"}));
  BTC::DivideString("", ',', out);
  EXPECT_TRUE(out.empty());
  BTC::DivideString("abc", ',', out);
  EXPECT_EQ(out, (Pieces{"abc"}));
  BTC::DivideStringTrim(" a , b ", ',', out);
  EXPECT_EQ(out, (Pieces{"a", "b"}));
  BTC::DivideStringTrim("a,  ,b", ',', out);
  EXPECT_EQ(out, (Pieces{"a", "", "b"}));

  std::string name = "n";
  std::string value = "v";
  EXPECT_TRUE(BTC::NameValueParse("k=", 2, '=', name, value));
  EXPECT_EQ(name, "k");
  EXPECT_EQ(value, "");
  EXPECT_TRUE(BTC::NameValueParse("key=a=b;rest", 7, '=', name, value));
  EXPECT_EQ(name, "key");
  EXPECT_EQ(value, "a=b");
  EXPECT_FALSE(BTC::NameValueParse("key=value", 3, '=', name, value));  // separator past n
  EXPECT_FALSE(BTC::NameValueParse("k=v", 0, '=', name, value));
}

}  // namespace
