#include "qj_stat/stat_utility.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::string Hex(const unsigned char* p, size_t n) {
  std::string s;
  char b[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof(b), "%02x", p[i]);
    s += b;
  }
  return s;
}

// Each field written into exactly its size, read back, and refused one byte
// short with cursor and count unchanged.
TEST(UtilityTest, IntegerFieldsByteOrderAndShortRoom) {
  struct Row {
    const char* name;
    size_t size;
    std::string bytes;  // what 0x0102030405060708 (cut to size) writes
    int (*set)(unsigned char*&, size_t&, int64_t);
    int64_t (*get)(const unsigned char*&, size_t&, int&);
  };
#define ROW(name, T, size, bytes, setter, getter)          \
  Row {                                                    \
    name, size, bytes,                                     \
        [](unsigned char*& c, size_t& l, int64_t v) {      \
          return Utility::setter(c, l, static_cast<T>(v)); \
        },                                                 \
        [](const unsigned char*& c, size_t& l, int& rc) {  \
          T v = 0;                                         \
          rc = Utility::getter(c, l, v);                   \
          return static_cast<int64_t>(v);                  \
        }                                                  \
  }
  const Row rows[] = {
      ROW("bg64", int64_t, 8, "0102030405060708", set_int64_to_bg, get_int64_from_bg),
      ROW("lt64", int64_t, 8, "0807060504030201", set_int64_to_lt, get_int64_from_lt),
      ROW("bg32", int32_t, 4, "05060708", set_int32_to_bg, get_int32_from_bg),
      ROW("lt32", int32_t, 4, "08070605", set_int32_to_lt, get_int32_from_lt),
      ROW("bg16", int16_t, 2, "0708", set_int16_to_bg, get_int16_from_bg),
      ROW("lt16", int16_t, 2, "0807", set_int16_to_lt, get_int16_from_lt),
      ROW("int8", int8_t, 1, "08", set_int8, get_int8),
  };
#undef ROW
  const int64_t value = 0x0102030405060708;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    unsigned char buf[8] = {};
    unsigned char* w = buf;
    size_t left = r.size - 1;
    EXPECT_EQ(r.set(w, left, value), -1);
    EXPECT_EQ(w, buf);
    EXPECT_EQ(left, r.size - 1);
    left = r.size;
    ASSERT_EQ(r.set(w, left, value), 0);
    EXPECT_EQ(w, buf + r.size);
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(Hex(buf, r.size), r.bytes);
    const unsigned char* rd = buf;
    left = r.size - 1;
    int rc = 0;
    r.get(rd, left, rc);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(rd, buf);
    left = r.size;
    const int64_t back = r.get(rd, left, rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(rd, buf + r.size);
    const int64_t mask = r.size == 8 ? -1 : (int64_t{1} << (8 * r.size)) - 1;
    EXPECT_EQ(back & mask, value & mask);
  }
}

TEST(UtilityTest, StringsAndBytes) {
  unsigned char buf[16] = {};
  unsigned char* w = buf;
  size_t left = sizeof(buf);
  // Length 0: the zero length word is written and consumed, and -1.
  EXPECT_EQ(Utility::set_string(w, left, "", 0), -1);
  EXPECT_EQ(w, buf + 4);
  EXPECT_EQ(left, 12u);
  EXPECT_EQ(Hex(buf, 4), "00000000");
  EXPECT_EQ(Utility::set_string(w, left, "abcd", 4), 0);
  EXPECT_EQ(Hex(buf + 4, 8), "0400000061626364");
  // Too long for the rest: the length stays written.
  EXPECT_EQ(Utility::set_string(w, left, "abcde", 5), -1);
  EXPECT_EQ(left, 0u);
  EXPECT_EQ(Utility::set_bytes(w, left, "x", 0), -1);

  const unsigned char* r = buf + 4;
  size_t rleft = 8;
  uint32_t len = 0;
  char out[8] = {};
  EXPECT_EQ(Utility::get_string(r, rleft, nullptr, 0, len), 0);  // a peek
  EXPECT_EQ(len, 4u);
  EXPECT_EQ(rleft, 8u);
  EXPECT_EQ(Utility::get_string(r, rleft, out, 3, len), -1);  // no room: nothing consumed
  EXPECT_EQ(rleft, 8u);
  EXPECT_EQ(Utility::get_string(r, rleft, out, 8, len), 0);
  EXPECT_STREQ(out, "abcd");
  EXPECT_EQ(rleft, 0u);
  // The length says more than is left: fails with the length consumed.
  const unsigned char* t = buf + 4;
  size_t tleft = 6;
  EXPECT_EQ(Utility::get_string(t, tleft, out, 8, len), -1);
  EXPECT_EQ(tleft, 2u);
  EXPECT_EQ(Utility::get_string(t, tleft, out, 8, len), -1);  // fewer than 4 bytes
  EXPECT_EQ(tleft, 2u);
}

}  // namespace
