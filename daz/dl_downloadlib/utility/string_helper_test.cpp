/*
 * Checks StringHelper mostly through tables of input and expected output, where each row sits on
 * an edge: a cut length, a byte next to a range, a split limit or a unit boundary. Hex encoding is
 * also compared with Python's own result, and both hex and the exclusive-or helper are checked by
 * round trips. The local-time test depends on process-wide state, so it swaps the TZ variable
 * through a scoped guard that puts the old value back.
 */
#include "utility/string_helper.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "utility/python_oracle_test_util.h"

namespace {

using Pieces = std::vector<std::string>;

TEST(StringHelperTest, TrimStopsAtNonBlanksZeroBytesAndHighBytes) {
  // Holds blanks on both ends and one inside, so the four left/right combinations each give a
  // different result.
  const std::string mixed = " \tx y\r\n";
  struct Case {
    const char* name;
    std::string in;
    bool left;
    bool right;
    std::string out;
  } cases[] = {
      {"both sides", mixed, true, true, "x y"},
      {"right only keeps the leading blanks", mixed, false, true, " \tx y"},
      {"left only", mixed, true, false, "x y\r\n"},
      {"neither", mixed, false, false, mixed},
      {"vertical tab and form feed are blanks", "\v\fa\v\f", true, true, "a"},
      {"all blanks", " \t\r\n ", true, true, ""},
      {"empty", "", true, true, ""},
      {"a zero byte ends the trimming", std::string("\0 a \0", 5), true, true,
       std::string("\0 a \0", 5)},
      {"byte 0x7F is not blank", "\x7f a \x7f", true, true, "\x7f a \x7f"},
      {"a high byte (0xA0) is not blank", "\xa0 a \xa0", true, true, "\xa0 a \xa0"},
      {"blanks inside stay", "  a \t b  ", true, true, "a \t b"},
  };
  // The row's name is printed on failure, since the loop gives every row the same source line.
  for (const Case& c : cases) {
    EXPECT_EQ(StringHelper::Trim(c.in, c.left, c.right), c.out) << c.name;
  }
}

TEST(StringHelperTest, CaseChangesOnlyAsciiLetters) {
  // '@' and '[' are the neighbours of A-Z, '`' and '{' those of a-z, so a range that is off by one
  // shows up here. The bytes after them are a two-byte UTF-8 letter and 0xFF, which must pass
  // unchanged.
  const std::string in = "aZ09_-@[`{\xc3\xa9\xff";
  EXPECT_EQ(StringHelper::Upper(in), "AZ09_-@[`{\xc3\xa9\xff");
  EXPECT_EQ(StringHelper::Lower(in), "az09_-@[`{\xc3\xa9\xff");
  EXPECT_EQ(StringHelper::Upper(""), "");
}

TEST(StringHelperTest, FormatCutsAtItsLimits) {
  // The double minus is the separator followed by the sign of -3.
  EXPECT_EQ(StringHelper::Format("%s-%d-%llu", "a", -3, 18446744073709551615ull),
            "a--3-18446744073709551615");
  std::string long_text(5000, 'x');
  EXPECT_EQ(StringHelper::Format("%s", long_text.c_str()), std::string(4095, 'x'));

  EXPECT_EQ(StringHelper::NFormat(6, "%d", 1234567), "12345");
  EXPECT_EQ(StringHelper::NFormat(1, "%d", 7), "");
  EXPECT_EQ(StringHelper::NFormat(0, "%d", 7), "");
  // 5000 characters fit into 8000, which shows that the 4095 limit of Format does not apply to
  // NFormat.
  EXPECT_EQ(StringHelper::NFormat(8000, "%s", long_text.c_str()), long_text);
}

TEST(StringHelperTest, ErrInfoNamesTheFileLineAndCode) {
  EXPECT_EQ(StringHelper::ErrInfo("/src/daz/utility/pal_fs.cpp", 42, 13), "pal_fs.cpp-42-13");
  // A path with backslashes must also be reduced to its last component, and a negative code keeps
  // its sign after the separator.
  EXPECT_EQ(StringHelper::ErrInfo("C:\\src\\x.cpp", 7, -1, "open %s", "a.cfg"),
            "x.cpp-7--1:open a.cfg");
  // An empty formatted text still leaves the colon, unlike a call without a format.
  EXPECT_EQ(StringHelper::ErrInfo("plain.cpp", 1, 0, "%s", ""), "plain.cpp-1-0:");
  std::string long_text(5000, 'y');
  std::string cut = StringHelper::ErrInfo("f.cpp", 1, 2, "%s", long_text.c_str());
  // The limit covers prefix and text together: 10 characters of prefix leave 4085 of the 5000.
  EXPECT_EQ(cut.size(), 4095u);
  EXPECT_EQ(cut.substr(0, 10), "f.cpp-1-2:");
}

// Runs the test with the time zone set to `tz`, restored afterwards.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) {
    // The value is copied because the pointer from getenv may no longer be valid after setenv.
    if (const char* old = std::getenv("TZ")) m_old = old;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  // tzset has to follow the change to TZ so that the C library takes up the restored zone.
  ~ScopedTimeZone() {
    if (m_old)
      ::setenv("TZ", m_old->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }

 private:
  // Empty when TZ was not set at all, which is restored by unsetting it and differs from a TZ set
  // to an empty text.
  std::optional<std::string> m_old;
};

TEST(StringHelperTest, FormatTimeMSUsesLocalTimeAndAColonBeforeMilliseconds) {
  {
    ScopedTimeZone utc("UTC0");
    // 2021-01-02 03:04:05.006 UTC.
    EXPECT_EQ(StringHelper::FormatTimeMS(1609556645006ull), "2021-01-02 03:04:05:006");
  }
  {
    // A POSIX TZ offset is what must be added to local time to reach UTC, so -8 lies east:
    // 03:04:05 UTC becomes 11:04:05.
    ScopedTimeZone east("XST-8");  // eight hours ahead of UTC, no daylight saving
    EXPECT_EQ(StringHelper::FormatTimeMS(1609556645999ull), "2021-01-02 11:04:05:999");
  }
  // 0 means now: a well-formed stamp of this century.
  std::string now = StringHelper::FormatTimeMS(0);
  // 10 characters of date, a space, 8 of time, a colon and 3 digits make 23. The size is asserted
  // first because the checks below index into the text.
  ASSERT_EQ(now.size(), 23u) << now;
  EXPECT_EQ(now.substr(0, 2), "20");
  EXPECT_EQ(now[19], ':');
}

TEST(StringHelperTest, HexEncodingIsUpperCaseAndDecodingFollowsTheDigitTable) {
  // The explicit length is needed: built from the literal alone, the string would end at its
  // leading 0 byte.
  EXPECT_EQ(StringHelper::ToHex(std::string("\x00\x1f\xab\xff", 4)), "001FABFF");
  EXPECT_EQ(StringHelper::ToHex("AB", 2), "4142");
  EXPECT_EQ(StringHelper::ToHex("AB", 0), "");
  EXPECT_EQ(StringHelper::ToHex("AB", -1), "");
  EXPECT_EQ(StringHelper::ToHex(nullptr, 4), "");

  struct Case {
    const char* name;
    std::string in;
    std::string out;
  } cases[] = {
      {"upper and lower case", "4a4B00ff", std::string("JK\0\xff", 4)},
      {"g counts 16 and spills into the high half", "4g", "\x50"},
      {"x counts 33", "4x41", "\x61\x41"},
      {"odd length", "abc", ""},
      {"empty", "", ""},
      {"decoding stops at a pair without value", "41!!42", "A"},
      {"a bad second character stops too", "414-42", "A"},
      {"z is the largest digit", "zz", "\x33"},  // (35 << 4 | 35) & 0xFF
  };
  // The odd-length row expects nothing at all, although "ab" would decode, while the rows with a
  // bad pair keep the "A" decoded before it.
  for (const Case& c : cases) {
    EXPECT_EQ(StringHelper::FromHex(c.in), c.out) << c.name;
  }

  // Every byte value, 0 included, must survive encoding and decoding.
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(StringHelper::FromHex(StringHelper::ToHex(all)), all);
}

TEST(StringHelperTest, HexAgreesWithPython) {
  const std::string bytes("\x00\x01\x7f\x80\xfe\xff hello", 12);
  auto out = RunPythonOracle("print(" + PythonBytesLiteral(bytes) + ".hex().upper())");
  ASSERT_TRUE(out.has_value());
  // Python's print ends its output with a line feed, so one is added to the expected side.
  EXPECT_EQ(StringHelper::ToHex(bytes) + "\n", *out);
}

TEST(StringHelperTest, TbxEscapesAndInvertsItsPlainForm) {
  // c = 0x41 ^ 0x41 = 0 is escaped; the last byte is XORed with the closing 0.
  EXPECT_EQ(StringHelper::tbx("AA", 2, true), "\\000A");
  // 'a' ^ '=' = 0x5C, a backslash, which is doubled.
  EXPECT_EQ(StringHelper::tbx("a=", 2, true), "\\\\=");
  // A lone byte is combined only with the closing 0, so it stays 0xFF, octal 377.
  EXPECT_EQ(StringHelper::tbx("\xff", 1, true), "\\377");
  EXPECT_EQ(StringHelper::tbx("x", 0, true), "");
  EXPECT_EQ(StringHelper::tbx(nullptr, 3, false), "");

  // The plain form scrambles; the escape form of the scrambled bytes gives the
  // original text back.
  const std::string host = "cid.example.net:8080/path";
  // The round trip gives back the literal text only because `host` is printable and has no
  // backslash; other bytes would return as escapes.
  std::string scrambled = StringHelper::tbx(host.data(), static_cast<int>(host.size()), false);
  ASSERT_EQ(scrambled.size(), host.size());
  EXPECT_NE(scrambled, host);
  // The last byte has no right neighbour and is copied as it is.
  EXPECT_EQ(scrambled.back(), host.back());
  EXPECT_EQ(StringHelper::tbx(scrambled.data(), static_cast<int>(scrambled.size()), true), host);
}

TEST(StringHelperTest, SplitTable) {
  struct Case {
    const char* name;
    std::string text;
    std::string delimiters;
    int max;
    Pieces out;
  } cases[] = {
      {"empty pieces between and after delimiters", "a,,b,", ",", 10, {"a", "", "b", ""}},
      {"limit leaves the rest as the last piece", "a,b,c", ",", 1, {"a", "b,c"}},
      {"any character of the set", "a;b,c d", ",; ", 10, {"a", "b", "c", "d"}},
      {"leading delimiter", ",a", ",", 10, {"", "a"}},
      {"empty text", "", ",", 10, {""}},
      {"empty delimiter set", "a,b", "", 10, {"a,b"}},
      {"zero limit", "a,b", ",", 0, {"a,b"}},
      {"negative limit", "a,b", ",", -1, {"a,b"}},
      {"only a delimiter", ",", ",", 10, {"", ""}},
      {"limit reached exactly at the end", "a,b,", ",", 2, {"a", "b", ""}},
  };
  for (const Case& c : cases) {
    // A fresh vector for each row, since Split appends and would otherwise carry pieces over.
    Pieces out;
    StringHelper::Split(c.text, c.delimiters, out, c.max);
    EXPECT_EQ(out, c.out) << c.name;
  }

  // The existing entry must stay in front of the new pieces.
  Pieces kept = {"old"};
  StringHelper::Split("1;2;3", ";", kept);  // no limit given
  EXPECT_EQ(kept, (Pieces{"old", "1", "2", "3"}));
}

// Rows sit on a unit's upper bound and just past it. The largest count rounds to 2^64 as a double,
// and divided by 2^50 that is 16384 PB.
TEST(StringHelperTest, DataSizeStringerTable) {
  struct Case {
    uint64_t n;
    const char* out;
  } cases[] = {
      {0, "0 B"},
      {1024, "1024 B"},
      {1025, "1.001 KB"},
      {1048576, "1024.000 KB"},
      {1048577, "1.000 MB"},
      {1536ull << 20, "1.500 GB"},
      {1ull << 40, "1024.000 GB"},
      {(1ull << 40) + (1ull << 39), "1.500 TB"},
      {1ull << 50, "1024.000 TB"},
      {18446744073709551615ull, "16384.000 PB"},
  };
  // One object serves all rows, so each call overwrites the previous text; the comparison is done
  // before the next call.
  StringHelper::DataSizeStringer s;
  for (const Case& c : cases) {
    EXPECT_STREQ(s.String(c.n), c.out) << c.n;
  }
}

}  // namespace
