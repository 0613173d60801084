/*
 * Runs the number, hex, cid, random and time helpers on edge-case inputs and compares results,
 * return codes and buffer bytes with literal expectations. The larger formatting tests are tables
 * of lambdas run by one loop, which hands each lambda a guard-filled buffer one byte longer than
 * the capacity it reports. Descriptor output goes through a pipe and is read back. Calendar
 * conversion is checked against Python's own time module, so that test needs python3 on the
 * machine.
 */
#include "utility/pal_number_hex.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "utility/python_oracle_test_util.h"
#include "utility/qj_errno.h"

namespace {

// Filler for buffers before a call. No expected text contains it, so a surviving Z marks a byte
// the helper left alone.
constexpr char kGuard = 'Z';

// One row of the formatter table. The wanted text also supplies the wanted return value, through
// its length.
struct FormatCase {
  const char* name;
  // Counts the terminator too, so 8 leaves room for seven characters.
  int32_t capacity;
  std::function<int32_t(char*, int32_t)> format;
  const char* want;
};

// Pins down how the formatter differs from the standard one: text loses its tail when space runs
// out, while a number loses its leading digits.
TEST(PalFormatTest, MinimalFormatterDirectivesAndCaps) {
  // With capacity 4 three characters fit, so 12345 becomes "345"; with capacity 6 and "ab" already
  // written, three are left again and the result is "ab345". A negative number needs room for its
  // sign and at least one digit: -42 yields nothing at capacity 2 and "-2" at capacity 3. The %lu
  // row passes 2^32 + 5, which needs a 64-bit long, and expects only the low 32 bits, 5.
  const std::vector<FormatCase> cases = {
      {"string cut at capacity", 8,
       [](char* b, int32_t c) { return pal_snprintf(b, c, "%s", "abcdefghij"); }, "abcdefg"},
      {"number keeps its low-order digits", 4,
       [](char* b, int32_t c) { return pal_snprintf(b, c, "%u", 12345u); }, "345"},
      {"number cut after text", 6,
       [](char* b, int32_t c) { return pal_snprintf(b, c, "ab%u", 12345u); }, "ab345"},
      {"long unsigned read as 32 bits", 32,
       [](char* b, int32_t c) { return pal_snprintf(b, c, "%lu", (1UL << 32) + 5); }, "5"},
      {"long signed read as 32 bits", 32,
       [](char* b, int32_t c) { return pal_snprintf(b, c, "%ld", -1L); }, "-1"},
      {"64-bit signed minimum", 32,
       [](char* b, int32_t c) {
         // int64_t may be plain long on a 64-bit platform, so the cast gives the argument the long
         // long type that %lld names.
         return pal_snprintf(b, c, "%lld", static_cast<long long>(INT64_MIN));
       },
       "-9223372036854775808"},
      {"64-bit unsigned maximum", 32,
       [](char* b, int32_t c) {
         // Cast for the same reason as in the signed row: uint64_t may be unsigned long.
         return pal_snprintf(b, c, "%llu", static_cast<unsigned long long>(UINT64_MAX));
       },
       "18446744073709551615"},
      {"32-bit signed minimum", 32,
       [](char* b, int32_t c) { return pal_snprintf(b, c, "%d", INT32_MIN); }, "-2147483648"},
      {"lower x prints upper-case hex", 32,
       [](char* b, int32_t c) { return pal_snprintf(b, c, "%x|%X", 255u, 0xdeadbeefu); },
       "FF|DEADBEEF"},
      {"null string prints nothing", 32,
       [](char* b, int32_t c) {
         // The cast turns the null into a const char*, the argument type that %s reads.
         return pal_snprintf(b, c, "[%s]", static_cast<const char*>(nullptr));
       },
       "[]"},
      {"double percent stays double", 32,
       [](char* b, int32_t c) { return pal_snprintf(b, c, "100%%"); }, "100%%"},
      {"second percent starts a directive", 32,
       [](char* b, int32_t c) { return pal_snprintf(b, c, "%%d", 7); }, "%7"},
      {"trailing percent", 32, [](char* b, int32_t c) { return pal_snprintf(b, c, "50%"); }, "50%"},
      {"unknown directive writes the percent", 32,
       [](char* b, int32_t c) { return pal_snprintf(b, c, "%q%d", 3); }, "%q3"},
      {"lone l consumes no argument", 32,
       [](char* b, int32_t c) { return pal_snprintf(b, c, "%lx %d", 5); }, "%lx 5"},
      {"mixed", 32, [](char* b, int32_t c) { return pal_snprintf(b, c, "%s=%d;%u", "k", -3, 7u); },
       "k=-3;7"},
      {"negative number in two bytes of space is dropped", 2,
       [](char* b, int32_t c) { return pal_snprintf(b, c, "%d", -42); }, ""},
      {"negative number keeps sign and low digit", 3,
       [](char* b, int32_t c) { return pal_snprintf(b, c, "%d", -42); }, "-2"},
      {"output stops at capacity - 1", 5,
       [](char* b, int32_t c) { return pal_snprintf(b, c, "abcd%u", 9u); }, "abcd"},
      {"capacity one gives the empty string", 1,
       [](char* b, int32_t c) { return pal_snprintf(b, c, "abc"); }, ""},
  };
  for (const FormatCase& c : cases) {
    // The extra byte at index capacity lies outside what the formatter is told about; for capacity
    // 8 the vector has nine bytes and index 8 must stay Z.
    std::vector<char> buf(static_cast<size_t>(c.capacity) + 1, kGuard);
    int32_t n = c.format(buf.data(), c.capacity);
    EXPECT_STREQ(buf.data(), c.want) << c.name;
    // The return value is the length actually stored. Cutting "abcdefghij" at capacity 8 returns
    // 7, where the standard snprintf would return 10, so callers can't detect truncation by
    // comparing the result with the capacity.
    EXPECT_EQ(n, static_cast<int32_t>(std::strlen(c.want))) << c.name;
    EXPECT_EQ(buf[static_cast<size_t>(c.capacity)], kGuard) << c.name << ": wrote past capacity";
  }
}

TEST(PalFormatTest, DecimalToStrReturnsTheLength) {
  char buf[8];
  // Eight bytes hold seven digits and a terminator, so the thirteen-digit value loses its first
  // six digits and the result is 7.
  EXPECT_EQ(pal_u64_to_str(1234567890123ULL, buf, sizeof(buf)), 7);
  EXPECT_STREQ(buf, "7890123");  // low-order digits kept
  EXPECT_EQ(pal_u32_to_str(42, buf, sizeof(buf)), 2);
  EXPECT_STREQ(buf, "42");
  // The largest 32-bit value, ten digits long, shows that the string-returning variant doesn't
  // cut.
  EXPECT_EQ(uint32_to_string(4294967295u), "4294967295");
}

// Default stream output keeps six significant digits and drops trailing zeros. 1234.567 is
// therefore rounded to 1234.57, and 1234567.0, with seven digits before the point, switches to
// exponent form.
TEST(PalFormatTest, DoubleToStringUsesStreamFormatting) {
  struct Case {
    double value;
    const char* want;
  } cases[] = {{0.5, "0.5"}, {1234.567, "1234.57"}, {1234567.0, "1.23457e+06"},
               {10.0, "10"}, {9.009, "9.009"},      {-0.25, "-0.25"}};
  for (const Case& c : cases) EXPECT_EQ(double_to_string(c.value), c.want);
}

// Gives each test a fresh pipe: the code under test writes to fds_[1] and ReadAll collects the
// bytes from fds_[0]. Writing and reading happen on one thread, so the text must fit in the pipe's
// buffer or the write would block.
class PalFprintfTest : public ::testing::Test {
 protected:
  // A fatal assertion here keeps the test body from running with unusable descriptors.
  void SetUp() override { ASSERT_EQ(::pipe(fds_), 0); }
  void TearDown() override {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  // Can be used once per test, after all writing is done, because it closes the write end.
  std::string ReadAll() {
    ::close(fds_[1]);
    // Marks the end as closed, so TearDown doesn't close the same number again after it may have
    // been reused for another file.
    fds_[1] = -1;
    std::string out;
    char chunk[1024];
    ssize_t n;
    // read returns 0 only when no write end is open; without the close above, this loop would wait
    // forever once the pipe was drained.
    while ((n = ::read(fds_[0], chunk, sizeof(chunk))) > 0)
      out.append(chunk, static_cast<size_t>(n));
    return out;
  }
  int fds_[2] = {-1, -1};
};

TEST_F(PalFprintfTest, WritesTheFormattedTextToTheDescriptor) {
  // Success is reported as 0, unlike the standard fprintf, which returns the number of characters.
  EXPECT_EQ(pal_fprintf(static_cast<uint32_t>(fds_[1]), "n=%d s=%s\n", -5, "ok"), 0);
  EXPECT_EQ(ReadAll(), "n=-5 s=ok\n");
}

TEST_F(PalFprintfTest, TextIsCutTo511Characters) {
  std::string long_text(600, 'q');
  // Cutting the 600 characters to 511 still counts as success. With a terminator, 511 characters
  // fill 512 bytes.
  EXPECT_EQ(pal_fprintf(static_cast<uint32_t>(fds_[1]), "%s", long_text.c_str()), 0);
  EXPECT_EQ(ReadAll(), std::string(511, 'q'));
}

TEST(PalFprintfErrorTest, BadDescriptorReturnsTheSystemError) {
  // The cast turns -1 into 4294967295, which is no open descriptor. The errno value itself comes
  // back, not -1.
  EXPECT_EQ(pal_fprintf(static_cast<uint32_t>(-1), "x"), EBADF);
}

// One row for the integer-to-text functions, which return a status instead of a length and are
// therefore compared byte by byte.
struct ToTextCase {
  const char* name;
  std::function<int32_t(char*, int32_t)> convert;
  int32_t capacity;
  // 0 for success, also when leading digits were dropped; otherwise the error code.
  int32_t want_result;
  std::string want;  // compared up to and including the terminator
};

// Covers bases 1, 2, 10 and 16, the refusal of bases 0, 17 and 20, and buffers too small for the
// whole number.
TEST(PalIntegerTextTest, BasesCapacitiesAndSigns) {
  using std::string;
  // The wanted strings pass an explicit length because a plain literal would stop at its first
  // zero byte. Base 1 is accepted: dividing by 1 never shrinks the 3, so the capacity must end the
  // digits, giving three zeros and a terminator in four bytes. In base 20 the sign of -1 is
  // already in the buffer when the error is returned, so a failed call can leave partial text.
  const std::vector<ToTextCase> cases = {
      {"negative in two bytes is zero-filled",
       [](char* b, int32_t c) { return pal_i64toa(-42, b, c, 10); }, 2, 0, string("\0\0", 2)},
      {"negative fits", [](char* b, int32_t c) { return pal_i64toa(-42, b, c, 10); }, 4, 0,
       string("-42\0", 4)},
      {"negative keeps low digit", [](char* b, int32_t c) { return pal_i64toa(-42, b, c, 10); }, 3,
       0, string("-2\0", 3)},
      {"zero", [](char* b, int32_t c) { return pal_i64toa(0, b, c, 10); }, 2, 0, string("0\0", 2)},
      {"zero in one byte", [](char* b, int32_t c) { return pal_u64toa(0, b, c, 10); }, 1, 0,
       string("\0", 1)},
      {"positive keeps low digits", [](char* b, int32_t c) { return pal_u32toa(12345, b, c, 10); },
       3, 0, string("45\0", 3)},
      {"hex upper-case", [](char* b, int32_t c) { return pal_u32toa(255, b, c, 16); }, 8, 0,
       string("FF\0", 3)},
      {"negative hex", [](char* b, int32_t c) { return pal_i32toa(-255, b, c, 16); }, 8, 0,
       string("-FF\0", 4)},
      {"binary", [](char* b, int32_t c) { return pal_u32toa(5, b, c, 2); }, 8, 0,
       string("101\0", 4)},
      {"int64 minimum", [](char* b, int32_t c) { return pal_i64toa(INT64_MIN, b, c, 10); }, 24, 0,
       string("-9223372036854775808\0", 21)},
      {"int32 minimum widened", [](char* b, int32_t c) { return pal_i32toa(INT32_MIN, b, c, 10); },
       16, 0, string("-2147483648\0", 12)},
      {"uint64 maximum in hex", [](char* b, int32_t c) { return pal_u64toa(UINT64_MAX, b, c, 16); },
       17, 0, string("FFFFFFFFFFFFFFFF\0", 17)},
      {"base 1 stays inside the buffer", [](char* b, int32_t c) { return pal_u32toa(3, b, c, 1); },
       4, 0, string("000\0", 4)},
      {"base 17 is refused", [](char* b, int32_t c) { return pal_u32toa(255, b, c, 17); }, 8,
       QJ_ERR_INVALID_ARG, ""},
      {"base 0 is refused", [](char* b, int32_t c) { return pal_u64toa(1, b, c, 0); }, 8,
       QJ_ERR_INVALID_ARG, ""},
      {"refused negative has its sign written",
       [](char* b, int32_t c) { return pal_i64toa(-1, b, c, 20); }, 8, QJ_ERR_INVALID_ARG, "-"},
  };
  for (const ToTextCase& c : cases) {
    std::vector<char> buf(static_cast<size_t>(c.capacity) + 1, kGuard);
    EXPECT_EQ(c.convert(buf.data(), c.capacity), c.want_result) << c.name;
    // Compares exactly as many bytes as the row lists, including zeros. A row with an empty wanted
    // string compares nothing here and relies on the result code and the guard.
    EXPECT_EQ(string(buf.data(), c.want.size()), c.want) << c.name;
    EXPECT_EQ(buf[static_cast<size_t>(c.capacity)], kGuard) << c.name << ": wrote past capacity";
  }
}

TEST(PalIntegerTextTest, StrToU64AcceptsOnlyDigits) {
  uint64_t out = 99;
  // Twenty digits, the longest a 64-bit value can have, and exactly the maximum.
  EXPECT_EQ(pal_str_to_u64("18446744073709551615", 20, out), 0);
  EXPECT_EQ(out, UINT64_MAX);
  EXPECT_EQ(pal_str_to_u64("1234", 2, out), 0);  // only `length` characters count
  EXPECT_EQ(out, 12u);
  // Restores a recognisable value, so the check after the four refused calls can show that none of
  // them wrote to it.
  out = 99;
  EXPECT_EQ(pal_str_to_u64("12a", 3, out), QJ_ERR_INVALID_ARG);
  EXPECT_EQ(pal_str_to_u64("-1", 2, out), QJ_ERR_INVALID_ARG);
  EXPECT_EQ(pal_str_to_u64(nullptr, 3, out), QJ_ERR_INVALID_ARG);
  EXPECT_EQ(pal_str_to_u64("1", 0, out), QJ_ERR_INVALID_ARG);
  EXPECT_EQ(out, 99u);  // untouched by failures
}

// Unlike the unsigned parser, this one writes its output on failure too, so the result code must
// be checked before the number is used.
TEST(PalIntegerTextTest, StrToI64TakesAnOptionalSign) {
  struct Case {
    const char* name;
    const char* text;
    int32_t want_result;
    int64_t want;
  } cases[] = {
      {"negative", "-42", 0, -42},
      {"plus sign", "+7", 0, 7},
      {"plain", "123", 0, 123},
      {"minimum", "-9223372036854775808", 0, INT64_MIN},
      {"trailing garbage leaves the partial number", "42x", QJ_ERR_INVALID_ARG, 42},
      {"sign alone is no number", "-", QJ_ERR_INVALID_ARG, 0},
      {"empty", "", QJ_ERR_INVALID_ARG, 0},
      {"inner sign", "4-2", QJ_ERR_INVALID_ARG, 4},
  };
  // "42x" fails but leaves 42, and "4-2" leaves 4, the digits read before the bad character.
  for (const Case& c : cases) {
    // 555 is no row's wanted value, so every row, failing ones included, proves that the output
    // was written.
    int64_t out = 555;
    EXPECT_EQ(pal_str_to_i64_v2(c.text, static_cast<int32_t>(std::strlen(c.text)), out),
              c.want_result)
        << c.name;
    EXPECT_EQ(out, c.want) << c.name;
  }
}

TEST(PalIntegerTextTest, SmallNumberHelpers) {
  // The count is of decimal digits: zero has one, 10 has two and the 64-bit maximum has twenty.
  EXPECT_EQ(pal_digit_bit_count(0), 1);
  EXPECT_EQ(pal_digit_bit_count(9), 1);
  EXPECT_EQ(pal_digit_bit_count(10), 2);
  EXPECT_EQ(pal_digit_bit_count(UINT64_MAX), 20);
  EXPECT_EQ(pal_abs(-5), 5);
  // +2147483648 doesn't fit in 32 bits, so the minimum comes back unchanged and a caller can still
  // receive a negative number.
  EXPECT_EQ(pal_abs(INT32_MIN), INT32_MIN);
  uint32_t word = 0xFFFFFFFFu;
  // Clearing bits 0 and 31 turns 0xFFFFFFFF into 0x7FFFFFFE; the call with 32, one past the top
  // bit, changes nothing further.
  pal_reset_bit(&word, 0);
  pal_reset_bit(&word, 31);
  pal_reset_bit(&word, 32);
  EXPECT_EQ(word, 0x7FFFFFFEu);
  // Leading spaces are skipped and parsing ends at the first non-digit without an error.
  EXPECT_EQ(pal_atoi("  -17abc"), -17);
  EXPECT_EQ(pal_atoi(nullptr), 0);
}

TEST(PalHexTest, ByteToHexText) {
  char out[4] = {kGuard, kGuard, kGuard, kGuard};
  // One byte needs two digits and a terminator, so capacity 2 is refused and 3 is enough.
  EXPECT_EQ(char2hex(0xAB, out, 2), -1);
  EXPECT_EQ(char2hex(0xAB, out, 3), 0);
  EXPECT_STREQ(out, "AB");

  const unsigned char cid[20] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0,    0,
                                 0,    0,    0,    0,    0,    0,    0,    0,    0xFE, 0xFF};
  char text[41];
  // Zeroing the 41 bytes guarantees a terminator after the 40 digits, whether or not str2hex
  // writes one.
  std::memset(text, 0, sizeof(text));
  EXPECT_EQ(str2hex(cid, 20, text, sizeof(text)), 0);
  EXPECT_STREQ(text, "0123456789ABCDEF00000000000000000000FEFF");

  // An odd capacity takes only the bytes whose two digits both fit.
  char small[4] = {kGuard, kGuard, kGuard, kGuard};
  // 0x23 fills two bytes; the single byte left can't hold both digits of 0x45, so it stays Z and
  // no terminator is added.
  str2hex(cid + 1, 2, small, 3);
  EXPECT_EQ(std::string(small, 4), "23ZZ");
}

TEST(PalHexTest, HexTextToBytes) {
  unsigned char out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  // Digits of either case are accepted, and four characters make two bytes.
  hex2str("0aFf", 4, out, 4);
  EXPECT_EQ(out[0], 0x0A);
  EXPECT_EQ(out[1], 0xFF);
  EXPECT_EQ(out[2], 0xEE);  // no terminator

  unsigned char capped[2] = {0xEE, 0xEE};
  // The last argument counts output bytes: with 1, conversion stops after 0x11 although two more
  // pairs follow.
  hex2str("112233", 6, capped, 1);
  EXPECT_EQ(capped[0], 0x11);
  EXPECT_EQ(capped[1], 0xEE);

  unsigned char junk[1] = {0xEE};
  hex2str("zz", 2, junk, 1);
  EXPECT_EQ(junk[0], 0x00);  // non-digits count as 0
  hex2str("7", 1, junk, 1);
  EXPECT_EQ(junk[0], 0x00);  // too short: untouched

  struct Case {
    char c;
    int32_t want;
  } digits[] = {{'0', 0}, {'9', 9}, {'a', 10}, {'F', 15}, {'g', 0}, {' ', 0}};
  // 'g' and ' ' give 0, just like '0', so a caller that must tell them apart has to check the
  // character first.
  for (const Case& d : digits) EXPECT_EQ(pal_hex_2_int(d.c), d.want) << d.c;
}

// Ten characters are accepted with a 0x or 0X prefix, while nine without one give 0, as do eleven
// with one. Since 0 is also a legitimate value, the result doesn't reveal a refusal. In "12g" the
// bad digit still takes a place: 1*256 + 2*16 + 0 = 0x120.
TEST(PalHexTest, HexStringToIntPrefixRules) {
  struct Case {
    const char* name;
    const char* text;
    uint32_t want;
  } cases[] = {
      {"ten characters with prefix", "0x7fffffff", 0x7FFFFFFF},
      {"nine characters without prefix", "7fffffff0", 0},
      {"upper-case prefix", "0XfF", 0xFF},
      {"short without prefix", "ff", 0xFF},
      {"eleven characters", "0x123456789", 0},
      {"maximum", "0xFFFFFFFF", 0xFFFFFFFF},
      {"non-digit counts as zero", "12g", 0x120},
      {"empty", "", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pal_hexstr_2_int(c.text, static_cast<int32_t>(std::strlen(c.text))), c.want)
        << c.name;
}

TEST(PalCidTest, CidTextConversions) {
  const unsigned char bytes[3] = {0x0F, 0xA0, 0x5c};
  char out[7] = {kGuard, kGuard, kGuard, kGuard, kGuard, kGuard, kGuard};
  // Three bytes need six characters; 5 is refused, and 6 suffices because no room is needed for a
  // terminator.
  EXPECT_EQ(pal_cid_to_hex_string(bytes, 3, out, 5), -1);
  EXPECT_EQ(pal_cid_to_hex_string(bytes, 3, out, 6), 0);
  EXPECT_EQ(std::string(out, 7), "0FA05CZ");  // no terminator
  EXPECT_EQ(cid_to_hex_string(bytes, 3), "0FA05C");
  EXPECT_EQ(cid_to_hex_string_lc(bytes, 3), "0fa05c");
  // 0xff is negative where char is signed, yet it must print as two digits without sign extension.
  EXPECT_EQ(cid_to_hex_string(std::string("\x01\xff", 2)), "01FF");
}

// Distinguishes three results: 0 for a usable cid, 1 for text that parses to all zeros, and -1 for
// text that is null, too short or not hex.
TEST(PalCidTest, StringToCid) {
  unsigned char cid[20];
  std::string zeros(40, '0');
  EXPECT_EQ(pal_string_to_cid(zeros.c_str(), cid), 1);

  std::string with_x = zeros;
  with_x[17] = 'x';
  EXPECT_EQ(pal_string_to_cid(with_x.c_str(), cid), -1);
  EXPECT_EQ(pal_string_to_cid(zeros.substr(0, 39).c_str(), cid), -1);
  EXPECT_EQ(pal_string_to_cid(nullptr, cid), -1);

  std::string text = "0123456789abcdefABCDEF0123456789abcdef01";
  // The text has exactly 40 digits; whatever follows them is ignored.
  EXPECT_EQ(pal_string_to_cid((text + "trailing").c_str(), cid), 0);
  EXPECT_EQ(cid_to_hex_string_lc(cid, 20), "0123456789abcdefabcdef0123456789abcdef01");
  EXPECT_TRUE(pal_is_cid_valid(cid));
}

// Takes its length from the terminator, so an odd count such as "abc" is an error, as are empty
// and null text. All zeros again gives 1.
TEST(PalCidTest, StringToHex) {
  unsigned char out[4];
  EXPECT_EQ(pal_string_to_hex("00ff", out), 0);
  EXPECT_EQ(out[1], 0xFF);
  EXPECT_EQ(pal_string_to_hex("0000", out), 1);
  EXPECT_EQ(pal_string_to_hex("abc", out), -1);
  EXPECT_EQ(pal_string_to_hex("", out), -1);
  EXPECT_EQ(pal_string_to_hex("zz", out), -1);
  EXPECT_EQ(pal_string_to_hex(nullptr, out), -1);
}

TEST(PalCidTest, EqualityAndValidity) {
  unsigned char a[20] = {0};
  unsigned char b[20] = {0};
  EXPECT_FALSE(pal_is_cid_valid(a));
  EXPECT_FALSE(pal_is_cid_valid(nullptr));
  // Two all-zero cids are equal even though neither is valid.
  EXPECT_TRUE(pal_is_cid_equal(a, b));
  // Changing only the last of the 20 bytes shows that the comparison and the validity check both
  // reach the end.
  b[19] = 1;
  EXPECT_FALSE(pal_is_cid_equal(a, b));
  EXPECT_TRUE(pal_is_cid_valid(b));
  EXPECT_FALSE(pal_is_cid_equal(a, nullptr));

  EXPECT_TRUE(pal_is_bcid_equal("abc", 3, "abc", 3));
  EXPECT_FALSE(pal_is_bcid_equal("abc", 3, "abc", 2));
  EXPECT_FALSE(pal_is_bcid_equal("abc", 3, "abd", 3));
  // Null is unequal even to an empty value of the same zero length.
  EXPECT_FALSE(pal_is_bcid_equal(nullptr, 0, "", 0));

  // The second argument must equal the first divided by the third, rounded up: 10 / 4 gives 3 and
  // 8 / 4 gives 2.
  EXPECT_TRUE(pal_is_bcid_valid(10, 3, 4));
  EXPECT_TRUE(pal_is_bcid_valid(8, 2, 4));
  EXPECT_FALSE(pal_is_bcid_valid(8, 3, 4));
  EXPECT_TRUE(pal_is_bcid_valid(0, 0, 4));
  // Rounding up by first adding 0x7FFFFFFF would wrap to 0x7FFFFFFE, divide to 0 and wrongly match
  // the count of 0.
  EXPECT_FALSE(pal_is_bcid_valid(UINT64_MAX, 0, 0x80000000u));  // no wrap-around in the rounding
  // A zero divisor is answered with false, not divided by.
  EXPECT_FALSE(pal_is_bcid_valid(8, 0, 0));
}

TEST(PalRandomTest, SameSeedSameSequence) {
  // Seeding again with the same number must restart the sequence, so the second pair repeats the
  // first.
  pal_srand(1234);
  int32_t a = pal_rand();
  int32_t b = pal_rand();
  pal_srand(1234);
  EXPECT_EQ(pal_rand(), a);
  EXPECT_EQ(pal_rand(), b);
}

// Joins the eight fields in the order the Python script prints them, so one string comparison
// covers them all.
std::string TimeFields(const tagTIME_t& t) {
  // Eight ints of at most 11 characters, seven spaces and a terminator come to exactly 96 bytes.
  char text[96];
  std::snprintf(text, sizeof(text), "%d %d %d %d %d %d %d %d", t.year, t.mon, t.mday, t.hour, t.min,
                t.sec, t.wday, t.yday);
  return text;
}

TEST(PalGmTimeTest, EpochAndRefusals) {
  tagTIME_t t;
  ASSERT_EQ(pal_gm_time(0, &t), 0);
  // Month and day of year count from 0, the day of the month from 1, and weekdays from Sunday as
  // 0, so Thursday is 4.
  EXPECT_EQ(TimeFields(t), "1970 0 1 0 0 0 4 0");  // a Thursday

  // Non-zero filler makes it visible that the refused call clears the structure.
  std::memset(&t, 0x55, sizeof(t));
  // The all-ones value is refused, while the value one below it is converted in the next test.
  EXPECT_EQ(pal_gm_time(0xFFFFFFFFu, &t), 1);
  EXPECT_EQ(TimeFields(t), "0 0 0 0 0 0 0 0");  // zeroed first
  EXPECT_EQ(pal_gm_time(0, nullptr), 1);
}

TEST(PalGmTimeTest, MatchesPythonAcrossLeapYearsAndTheUnsignedRange) {
  // Picks seconds on both sides of day, year and leap-day boundaries, for example 86399 and 86400,
  // and goes past 2147483647, where a signed 32-bit count would turn negative.
  const std::vector<uint32_t> times = {
      1,          59,          86399,       86400,       951782400,   // 2000-02-29 (leap century)
      951868799,  978307199,   1078012800,  1704067199,  1709164800,  // 2024-02-29
      2147483647, 2147483648u, 4107542399u, 4107542400u,  // around 2100-03-01 (no leap day)
      4294967294u};
  std::string list;
  // The trailing comma this leaves is legal in a Python list.
  for (uint32_t t : times) list += std::to_string(t) + ",";
  // The script shifts Python's fields to the conventions of tagTIME_t: month and day of year drop
  // by one, and Monday-based weekdays become Sunday-based, so Sunday, 6, becomes (6 + 1) % 7 = 0.
  std::string script =
      "import time\n"
      "for s in [" +
      list +
      "]:\n"
      "    g = time.gmtime(s)\n"
      "    print(g.tm_year, g.tm_mon - 1, g.tm_mday, g.tm_hour, g.tm_min, g.tm_sec,\n"
      "          (g.tm_wday + 1) % 7, g.tm_yday - 1)\n";
  std::optional<std::string> out = RunPythonOracle(script);
  // Without python3 the test fails instead of being skipped.
  ASSERT_TRUE(out.has_value()) << "python3 is needed for this test";
  std::vector<std::string> lines = SplitOracleLines(*out);
  // Must be fatal, since the loop indexes lines by the position in times.
  ASSERT_EQ(lines.size(), times.size());
  for (size_t i = 0; i < times.size(); ++i) {
    tagTIME_t t;
    ASSERT_EQ(pal_gm_time(times[i], &t), 0) << times[i];
    EXPECT_EQ(TimeFields(t), lines[i]) << "seconds " << times[i];
  }
}

}  // namespace
