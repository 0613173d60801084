#include "utility/bytebuffer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "utility/qj_errno.h"

namespace {

// Every cursor call seen through one shape: (cursor, count) -> result. The
// pal_ readers take a constant cursor; the wrapper hands them one and copies
// the advanced position back.
using CursorCall = std::function<int32_t(char**, int32_t*)>;

template <typename T>
CursorCall PalGet(int32_t (*get)(const char**, int32_t*, T*), T* out) {
  return [get, out](char** cursor, int32_t* count) {
    const char* c = *cursor;
    int32_t r = get(&c, count, out);
    *cursor = const_cast<char*>(c);
    return r;
  };
}

template <typename T>
CursorCall VodGet(int32_t (*get)(char**, int32_t*, T*), T* out) {
  return [get, out](char** cursor, int32_t* count) { return get(cursor, count, out); };
}

template <typename T>
CursorCall Put(int32_t (*set)(char**, int32_t*, T), T value) {
  return [set, value](char** cursor, int32_t* count) { return set(cursor, count, value); };
}

std::string Hex(const char* p, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    unsigned char b = static_cast<unsigned char>(p[i]);
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
  }
  return out;
}

struct WidthCase {
  const char* name;
  int32_t width;
  CursorCall call;
};

TEST(ByteCursorTest, FixedWidthCallsNeedTheirWholeWidth) {
  int64_t i64;
  int32_t i32;
  int16_t i16;
  int8_t i8;
  const std::vector<WidthCase> cases = {
      {"pal_get_int64_from_bg", 8, PalGet(pal_get_int64_from_bg, &i64)},
      {"pal_get_int64_from_lt", 8, PalGet(pal_get_int64_from_lt, &i64)},
      {"pal_get_int32_from_bg", 4, PalGet(pal_get_int32_from_bg, &i32)},
      {"pal_get_int32_from_lt", 4, PalGet(pal_get_int32_from_lt, &i32)},
      {"pal_get_int16_from_bg", 2, PalGet(pal_get_int16_from_bg, &i16)},
      {"pal_get_int16_from_lt", 2, PalGet(pal_get_int16_from_lt, &i16)},
      {"pal_get_int8", 1, PalGet(pal_get_int8, &i8)},
      {"pal_set_int64_to_bg", 8, Put(pal_set_int64_to_bg, int64_t{1})},
      {"pal_set_int64_to_lt", 8, Put(pal_set_int64_to_lt, int64_t{1})},
      {"pal_set_int32_to_bg", 4, Put(pal_set_int32_to_bg, int32_t{1})},
      {"pal_set_int32_to_lt", 4, Put(pal_set_int32_to_lt, int32_t{1})},
      {"pal_set_int16_to_bg", 2, Put(pal_set_int16_to_bg, int16_t{1})},
      {"pal_set_int16_to_lt", 2, Put(pal_set_int16_to_lt, int16_t{1})},
      {"pal_set_int8", 1, Put(pal_set_int8, int8_t{1})},
      {"VodNewByteBuffer_get_int64_from_bg", 8, VodGet(VodNewByteBuffer_get_int64_from_bg, &i64)},
      {"VodNewByteBuffer_get_int64_from_lt", 8, VodGet(VodNewByteBuffer_get_int64_from_lt, &i64)},
      {"VodNewByteBuffer_get_int32_from_bg", 4, VodGet(VodNewByteBuffer_get_int32_from_bg, &i32)},
      {"VodNewByteBuffer_get_int32_from_lt", 4, VodGet(VodNewByteBuffer_get_int32_from_lt, &i32)},
      {"VodNewByteBuffer_get_int16_from_bg", 2, VodGet(VodNewByteBuffer_get_int16_from_bg, &i16)},
      {"VodNewByteBuffer_get_int16_from_lt", 2, VodGet(VodNewByteBuffer_get_int16_from_lt, &i16)},
      {"VodNewByteBuffer_get_int8", 1, VodGet(VodNewByteBuffer_get_int8, &i8)},
      {"VodNewByteBuffer_set_int64_to_bg", 8, Put(VodNewByteBuffer_set_int64_to_bg, int64_t{1})},
      {"VodNewByteBuffer_set_int64_to_lt", 8, Put(VodNewByteBuffer_set_int64_to_lt, int64_t{1})},
      {"VodNewByteBuffer_set_int32_to_bg", 4, Put(VodNewByteBuffer_set_int32_to_bg, int32_t{1})},
      {"VodNewByteBuffer_set_int32_to_lt", 4, Put(VodNewByteBuffer_set_int32_to_lt, int32_t{1})},
      {"VodNewByteBuffer_set_int16_to_bg", 2, Put(VodNewByteBuffer_set_int16_to_bg, int16_t{1})},
      {"VodNewByteBuffer_set_int16_to_lt", 2, Put(VodNewByteBuffer_set_int16_to_lt, int16_t{1})},
      {"VodNewByteBuffer_set_int8", 1, Put(VodNewByteBuffer_set_int8, int8_t{1})},
  };
  for (const WidthCase& c : cases) {
    char buf[8] = {};
    for (int32_t short_count : {c.width - 1, -1}) {
      char* cursor = buf;
      int32_t count = short_count;
      EXPECT_EQ(c.call(&cursor, &count), QJ_ERR_BUFFER_TOO_SMALL)
          << c.name << " count " << short_count;
      EXPECT_EQ(cursor, buf) << c.name;
      EXPECT_EQ(count, short_count) << c.name;
    }
    char* cursor = buf;
    int32_t count = c.width;
    EXPECT_EQ(c.call(&cursor, &count), 0) << c.name;
    EXPECT_EQ(cursor, buf + c.width) << c.name;
    EXPECT_EQ(count, 0) << c.name;
  }
}

struct OrderCase {
  const char* name;
  CursorCall write;
  const char* want_hex;
};

TEST(ByteCursorTest, ByteOrdersDoNotDependOnTheHost) {
  const std::vector<OrderCase> cases = {
      {"int32 big-endian", Put(pal_set_int32_to_bg, int32_t{0x01020304}), "01020304"},
      {"int32 little-endian", Put(pal_set_int32_to_lt, int32_t{0x01020304}), "04030201"},
      {"int64 big-endian", Put(pal_set_int64_to_bg, int64_t{0x0102030405060708}),
       "0102030405060708"},
      {"int64 little-endian", Put(pal_set_int64_to_lt, int64_t{0x0102030405060708}),
       "0807060504030201"},
      {"int16 big-endian", Put(pal_set_int16_to_bg, int16_t{0x0102}), "0102"},
      {"int16 little-endian", Put(pal_set_int16_to_lt, int16_t{0x0102}), "0201"},
      {"int8 negative", Put(pal_set_int8, int8_t{-1}), "ff"},
      {"negative int32 big-endian", Put(pal_set_int32_to_bg, int32_t{-2}), "fffffffe"},
      {"vod int32 big-endian", Put(VodNewByteBuffer_set_int32_to_bg, int32_t{0x01020304}),
       "01020304"},
      {"vod int64 little-endian",
       Put(VodNewByteBuffer_set_int64_to_lt, int64_t{0x0102030405060708}), "0807060504030201"},
      {"vod int16 big-endian", Put(VodNewByteBuffer_set_int16_to_bg, int16_t{0x0102}), "0102"},
  };
  for (const OrderCase& c : cases) {
    char buf[8] = {};
    char* cursor = buf;
    int32_t count = sizeof(buf);
    ASSERT_EQ(c.write(&cursor, &count), 0) << c.name;
    EXPECT_EQ(Hex(buf, static_cast<size_t>(cursor - buf)), c.want_hex) << c.name;
  }
}

TEST(ByteCursorTest, PacketWrittenWithOneFamilyReadsBackWithTheOther) {
  char packet[64];
  char* w = packet;
  int32_t room = sizeof(packet);
  ASSERT_EQ(pal_set_int8(&w, &room, -7), 0);
  ASSERT_EQ(pal_set_int16_to_lt(&w, &room, -300), 0);
  ASSERT_EQ(pal_set_int32_to_bg(&w, &room, INT32_MIN), 0);
  ASSERT_EQ(pal_set_int64_to_lt(&w, &room, -1234567890123LL), 0);
  ASSERT_EQ(pal_set_int64_to_bg(&w, &room, INT64_MAX), 0);
  ASSERT_EQ(pal_set_bytes(&w, &room, "raw", 3), 0);
  const int32_t used = static_cast<int32_t>(w - packet);
  EXPECT_EQ(room, static_cast<int32_t>(sizeof(packet)) - used);

  char* r = packet;
  int32_t left = used;
  int8_t a;
  int16_t b;
  int32_t c;
  int64_t d, e;
  char raw[3];
  ASSERT_EQ(VodNewByteBuffer_get_int8(&r, &left, &a), 0);
  ASSERT_EQ(VodNewByteBuffer_get_int16_from_lt(&r, &left, &b), 0);
  ASSERT_EQ(VodNewByteBuffer_get_int32_from_bg(&r, &left, &c), 0);
  ASSERT_EQ(VodNewByteBuffer_get_int64_from_lt(&r, &left, &d), 0);
  ASSERT_EQ(VodNewByteBuffer_get_int64_from_bg(&r, &left, &e), 0);
  ASSERT_EQ(VodNewByteBuffer_get_bytes(&r, &left, raw, 3), 0);
  EXPECT_EQ(a, -7);
  EXPECT_EQ(b, -300);
  EXPECT_EQ(c, INT32_MIN);
  EXPECT_EQ(d, -1234567890123LL);
  EXPECT_EQ(e, INT64_MAX);
  EXPECT_EQ(std::string(raw, 3), "raw");
  EXPECT_EQ(left, 0);
}

TEST(ByteCursorTest, ByteCopiesCheckLengths) {
  char data[8] = "abcdefg";
  char out[8];
  // Reads and writes share the rules: negative or over-long lengths fail
  // with nothing changed; an empty write has nothing to write.
  struct Rule {
    const char* name;
    int32_t length;
    int32_t count;
    int32_t want_get;
    int32_t want_set;
  } rules[] = {
      {"fits exactly", 4, 4, 0, 0},
      {"too long", 5, 4, QJ_ERR_BUFFER_TOO_SMALL, QJ_ERR_BUFFER_TOO_SMALL},
      {"negative", -1, 4, QJ_ERR_BUFFER_TOO_SMALL, QJ_ERR_BUFFER_TOO_SMALL},
      {"empty", 0, 4, 0, QJ_ERR_INVALID_ARG},
      {"empty into no room", 0, 0, 0, QJ_ERR_INVALID_ARG},
  };
  for (const Rule& rule : rules) {
    for (bool vod : {false, true}) {
      std::string family = vod ? "vod " : "pal ";
      char* cursor = data;
      int32_t count = rule.count;
      int32_t got;
      if (vod) {
        got = VodNewByteBuffer_get_bytes(&cursor, &count, out, rule.length);
      } else {
        const char* c = cursor;
        got = pal_get_bytes(&c, &count, out, rule.length);
        cursor = const_cast<char*>(c);
      }
      EXPECT_EQ(got, rule.want_get) << family << "get " << rule.name;
      int32_t moved = got == 0 ? rule.length : 0;
      EXPECT_EQ(cursor, data + moved) << family << "get " << rule.name;
      EXPECT_EQ(count, rule.count - moved) << family << "get " << rule.name;

      char target[8] = {};
      cursor = target;
      count = rule.count;
      int32_t set = vod ? VodNewByteBuffer_set_bytes(&cursor, &count, data, rule.length)
                        : pal_set_bytes(&cursor, &count, data, rule.length);
      EXPECT_EQ(set, rule.want_set) << family << "set " << rule.name;
      moved = set == 0 ? rule.length : 0;
      EXPECT_EQ(cursor, target + moved) << family << "set " << rule.name;
      EXPECT_EQ(count, rule.count - moved) << family << "set " << rule.name;
    }
  }
}

class StringCursorTest : public ::testing::Test {
 protected:
  // A buffer holding the prefix `length` followed by `body`.
  void Load(int32_t length, const std::string& body) {
    char* w = buf_;
    int32_t room = sizeof(buf_);
    ASSERT_EQ(pal_set_int32_to_lt(&w, &room, length), 0);
    if (!body.empty()) {
      ASSERT_EQ(pal_set_bytes(&w, &room, body.data(), static_cast<int32_t>(body.size())), 0);
    }
    cursor_ = buf_;
    count_ = static_cast<int32_t>(w - buf_);
  }

  char buf_[32] = {};
  const char* cursor_ = nullptr;
  int32_t count_ = 0;
};

TEST_F(StringCursorTest, NullDestinationPeeksAtTheLength) {
  Load(5, "hello");
  int32_t length = -1;
  EXPECT_EQ(pal_get_string(&cursor_, &count_, nullptr, 0, &length), 0);
  EXPECT_EQ(length, 5);
  EXPECT_EQ(cursor_, buf_);
  EXPECT_EQ(count_, 9);
}

TEST_F(StringCursorTest, ReadsTheBytesWithoutATerminator) {
  Load(5, "hello");
  char out[8];
  std::memset(out, 'Z', sizeof(out));
  int32_t length = 0;
  EXPECT_EQ(pal_get_string(&cursor_, &count_, out, sizeof(out), &length), 0);
  EXPECT_EQ(length, 5);
  EXPECT_EQ(std::string(out, 6), "helloZ");
  EXPECT_EQ(cursor_, buf_ + 9);
  EXPECT_EQ(count_, 0);
}

TEST_F(StringCursorTest, LengthAboveCapacityOrNegativeLeavesTheCursor) {
  char out[4];
  int32_t length = 0;
  for (int32_t prefix : {5, -1}) {
    Load(prefix, "hello");
    const int32_t before = count_;
    EXPECT_EQ(pal_get_string(&cursor_, &count_, out, sizeof(out), &length), QJ_ERR_BUFFER_TOO_SMALL)
        << prefix;
    EXPECT_EQ(length, prefix);
    EXPECT_EQ(cursor_, buf_) << prefix;
    EXPECT_EQ(count_, before) << prefix;
  }
}

TEST_F(StringCursorTest, TooFewBytesAfterThePrefixLeavesTheCursorAfterIt) {
  Load(10, "hel");
  char out[16];
  int32_t length = 0;
  EXPECT_EQ(pal_get_string(&cursor_, &count_, out, sizeof(out), &length), QJ_ERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(cursor_, buf_ + 4);
  EXPECT_EQ(count_, 3);
}

TEST_F(StringCursorTest, NoRoomForThePrefix) {
  char out[4];
  int32_t length = 77;
  cursor_ = buf_;
  count_ = 3;
  EXPECT_EQ(pal_get_string(&cursor_, &count_, out, sizeof(out), &length), QJ_ERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(cursor_, buf_);
  EXPECT_EQ(count_, 3);

  char* w = buf_;
  int32_t room = 3;
  EXPECT_EQ(pal_set_string(&w, &room, "ab", 2), QJ_ERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(w, buf_);
  EXPECT_EQ(room, 3);
}

TEST_F(StringCursorTest, WriteKeepsThePrefixWhenTheBodyFails) {
  std::memset(buf_, 0x55, sizeof(buf_));
  char* w = buf_;
  int32_t room = sizeof(buf_);
  EXPECT_EQ(pal_set_string(&w, &room, "", 0), QJ_ERR_INVALID_ARG);
  EXPECT_EQ(Hex(buf_, 4), "00000000");
  EXPECT_EQ(w, buf_ + 4);
  EXPECT_EQ(room, static_cast<int32_t>(sizeof(buf_)) - 4);

  w = buf_;
  room = 6;
  EXPECT_EQ(pal_set_string(&w, &room, "abc", 3), QJ_ERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(Hex(buf_, 5), "0300000055");  // the prefix only
  EXPECT_EQ(w, buf_ + 4);
  EXPECT_EQ(room, 2);
}

TEST_F(StringCursorTest, WrittenStringReadsBack) {
  char* w = buf_;
  int32_t room = sizeof(buf_);
  ASSERT_EQ(pal_set_string(&w, &room, "peer-id", 7), 0);
  ASSERT_EQ(pal_set_string(&w, &room, "x", 1), 0);
  cursor_ = buf_;
  count_ = static_cast<int32_t>(w - buf_);
  char first[7], second[1];
  int32_t length = 0;
  ASSERT_EQ(pal_get_string(&cursor_, &count_, first, sizeof(first), &length), 0);
  EXPECT_EQ(std::string(first, static_cast<size_t>(length)), "peer-id");
  ASSERT_EQ(pal_get_string(&cursor_, &count_, second, sizeof(second), &length), 0);
  EXPECT_EQ(std::string(second, static_cast<size_t>(length)), "x");
  EXPECT_EQ(count_, 0);
}

}  // namespace
