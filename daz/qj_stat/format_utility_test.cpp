#include "qj_stat/format_utility.h"

#include <gtest/gtest.h>

namespace {

using Narrow = qj::crypto::format_utility_t<char>;
using Wide = qj::crypto::format_utility_t<wchar_t>;

TEST(FormatUtilityTest, KiloFormat) {
  struct Case {
    int64_t bytes;
    const char* text;
  } cases[] = {{-1, ""},
               {0, "0B"},
               {1024, "1024B"},
               {1536, "1.50KB"},
               {1 << 20, "1024.00KB"},
               {(1 << 20) + (1 << 19), "1.50MB"},
               {int64_t{3} << 30, "3.00GB"},
               {int64_t{1} << 40, "1024.00GB"},
               {(int64_t{5} << 40) + 1, "5.00TB"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(Narrow().kilo_format(c.bytes).str(), c.text);
    EXPECT_EQ(Wide().kilo_format(c.bytes).str(), std::wstring(c.text, c.text + strlen(c.text)));
  }
}

TEST(FormatUtilityTest, ToString) {
  EXPECT_EQ(Narrow().to_string(uint32_t{4000000000u}).str(), "4000000000");
  EXPECT_EQ(Narrow().to_string(int32_t{-7}).str(), "-7");
  EXPECT_EQ(Narrow().to_string(uint64_t{18446744073709551615ull}).str(), "18446744073709551615");
  EXPECT_EQ(Wide().to_string(int64_t{-9000000000}).str(), L"-9000000000");
  EXPECT_EQ(Narrow().to_string(1.5).str(), "1.500000");
  EXPECT_EQ(Wide().to_string(0.25f).str(), L"0.250000");
}

TEST(FormatUtilityTest, TextToValue) {
  struct Case {
    const char* text;
    int32_t narrow_s32;
    int32_t wide_s32;
    uint32_t u32;
    bool narrow_bool;
    bool wide_bool;
  } cases[] = {
      {"0x10", 0, 16, 0, false, false},
      {"010", 10, 8, 10, false, false},
      {"  -42abc", -42, -42, 0, false, false},
      {"abc", 0, 0, 0, false, false},
      {"1", 1, 1, 1, true, true},
      {"true", 0, 0, 0, true, true},
      {"TRUE", 0, 0, 0, true, true},
      {"True", 0, 0, 0, true, false},
      {"yes", 0, 0, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::wstring w(c.text, c.text + strlen(c.text));
    EXPECT_EQ(Narrow::str_to_sint32(c.text), c.narrow_s32);
    EXPECT_EQ(Wide::str_to_sint32(w.c_str()), c.wide_s32);
    if (c.text[0] != ' ') {
      EXPECT_EQ(Narrow::str_to_uint32(c.text), c.u32);
    }
    EXPECT_EQ(Narrow::str_to_bool(c.text), c.narrow_bool);
    EXPECT_EQ(Wide::str_to_bool(w.c_str()), c.wide_bool);
  }
  EXPECT_EQ(Narrow::str_to_uint64("18446744073709551615"), 18446744073709551615ull);
  EXPECT_EQ(Narrow::str_to_sint64("-9000000000"), -9000000000);
  EXPECT_EQ(Wide::str_to_sint64(L"-5"), -5);
  EXPECT_DOUBLE_EQ(Narrow::str_to_float64("2.5x"), 2.5);
  EXPECT_FLOAT_EQ(Wide::str_to_float32(L"none"), 0.0f);
  EXPECT_EQ(Narrow::str_to_sint32(nullptr), 0);
}

}  // namespace
