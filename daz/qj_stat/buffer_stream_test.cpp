/*
 * Checks BufferStream by writing into a small buffer, moving back with set_current_pos and reading
 * the same bytes again through the one cursor that both directions share. Some calls are left
 * without enough room, and the position is checked after a failure as well as after a success. The
 * steps inside a test build on each other, so a call added in the middle shifts the offsets that
 * later lines expect.
 */
#include "qj_stat/buffer_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A stream over a fresh buffer of `size` bytes (the stream keeps its own
// reference).
struct Stream {
  // create_buffer's reference is given up once s has taken its own, so the buffer stays alive
  // through s; releasing it before s exists would drop the last one.
  explicit Stream(size_t size) : buffer(QJStatBuffer::create_buffer(size)), s(buffer) {
    buffer->release();
  }
  std::vector<unsigned char> Bytes() const {
    return std::vector<unsigned char>(buffer->get_buffer(),
                                      buffer->get_buffer() + buffer->get_size());
  }
  // Declared before s because members are initialised in this order and s is built from it.
  QJStatBuffer* buffer;
  BufferStream s;
};

// Every number form writes little-endian and reads its value back; signed
// and char forms keep their sign.
TEST(BufferStreamTest, NumberFormsRoundTripLittleEndian) {
  // Sums to 30 bytes, laid out in the order of the writes: char at 0, byte 1, short 2, ushort 4,
  // int32 6, uint32 10, int64 14, uint64 22. The indexes checked below come from these offsets.
  Stream w(1 + 1 + 2 + 2 + 4 + 4 + 8 + 8);
  ASSERT_EQ(w.s.write_char(static_cast<char>(-2)), 0);
  ASSERT_EQ(w.s.write_byte(0xab), 0);
  ASSERT_EQ(w.s.write_short(-300), 0);
  ASSERT_EQ(w.s.write_ushort(0x1234), 0);
  ASSERT_EQ(w.s.write_int32(-70000), 0);
  ASSERT_EQ(w.s.write_uint32(0xdeadbeef), 0);
  ASSERT_EQ(w.s.write_int64(-5000000000LL), 0);
  ASSERT_EQ(w.s.write_uint64(0x0102030405060708ULL), 0);
  EXPECT_EQ(w.s.write_byte(1), -1);  // full
  const std::vector<unsigned char> bytes = w.Bytes();
  EXPECT_EQ(bytes[2], 0xd4);  // -300 = 0xfed4, low byte first
  EXPECT_EQ(bytes[3], 0xfe);
  EXPECT_EQ(bytes[4], 0x34);
  EXPECT_EQ(bytes[5], 0x12);
  EXPECT_EQ(bytes[22], 0x08);
  EXPECT_EQ(bytes[29], 0x01);

  ASSERT_EQ(w.s.set_current_pos(0, 0), 0);
  char c = 0;
  uint8_t b = 0;
  int16_t sh = 0;
  uint16_t us = 0;
  int32_t i = 0;
  uint32_t u = 0;
  int64_t l = 0;
  uint64_t ul = 0;
  EXPECT_EQ(w.s.read_char(c), 0);
  EXPECT_EQ(w.s.read_byte(b), 0);
  EXPECT_EQ(w.s.read_short(sh), 0);
  EXPECT_EQ(w.s.read_ushort(us), 0);
  EXPECT_EQ(w.s.read_int32(i), 0);
  EXPECT_EQ(w.s.read_uint32(u), 0);
  EXPECT_EQ(w.s.read_int64(l), 0);
  EXPECT_EQ(w.s.read_uint64(ul), 0);
  EXPECT_EQ(c, static_cast<char>(-2));
  EXPECT_EQ(b, 0xab);
  EXPECT_EQ(sh, -300);
  EXPECT_EQ(us, 0x1234);
  EXPECT_EQ(i, -70000);
  EXPECT_EQ(u, 0xdeadbeefu);
  EXPECT_EQ(l, -5000000000LL);
  EXPECT_EQ(ul, 0x0102030405060708ULL);
  EXPECT_EQ(w.s.read_byte(b), -1);
  EXPECT_EQ(w.s.get_current_pos(), 30);
}

// A number that does not fit before the end fails and does not move.
TEST(BufferStreamTest, ANumberThatDoesNotFitMovesNothing) {
  Stream w(7);
  ASSERT_EQ(w.s.write_int32(1), 0);
  // Three of the seven bytes are left after the first number, too few for eight or for four.
  EXPECT_EQ(w.s.write_int64(2), -1);
  EXPECT_EQ(w.s.write_uint32(2), -1);
  EXPECT_EQ(w.s.get_current_pos(), 4);
  ASSERT_EQ(w.s.set_current_pos(4, 0), 0);
  uint64_t v = 0;
  EXPECT_EQ(w.s.read_uint64(v), -1);
  EXPECT_EQ(w.s.get_current_pos(), 4);
}

// Compares the two length forms on empty, oversized and ordinary blocks, and where each leaves the
// cursor.
TEST(BufferStreamTest, ShortAndIntLengthForms) {
  {
    SCOPED_TRACE("short length: a zero length writes nothing");
    Stream w(16);
    EXPECT_EQ(w.s.write_bytes_with_short_length("x", 0), -1);
    EXPECT_EQ(w.s.get_current_pos(), 0);
    size_t out = 0;
    ASSERT_EQ(w.s.write_bytes_with_short_length("abcd", 4, &out), 0);
    EXPECT_EQ(out, 4u);
    // 2 + 20 bytes do not fit: the length is taken back.
    EXPECT_EQ(w.s.write_bytes_with_short_length("01234567890123456789", 20), -1);
    EXPECT_EQ(w.s.get_current_pos(), 6);
    ASSERT_EQ(w.s.set_current_pos(0, 0), 0);
    char small[3];
    EXPECT_EQ(w.s.read_bytes_with_short_length(small, sizeof small), -1);  // 4 > 3
    EXPECT_EQ(w.s.get_current_pos(), 0);
    out = 0;
    EXPECT_EQ(w.s.read_bytes_with_short_length(nullptr, 10, &out), -1);  // the length only
    EXPECT_EQ(out, 4u);
    EXPECT_EQ(w.s.get_current_pos(), 0);
    char got[10] = {};
    ASSERT_EQ(w.s.read_bytes_with_short_length(got, sizeof got, &out), 0);
    EXPECT_EQ(std::string(got, 4), "abcd");
    EXPECT_EQ(w.s.get_current_pos(), 6);
  }
  {
    SCOPED_TRACE("int length: a zero length is the length alone");
    Stream w(16);
    ASSERT_EQ(w.s.write_bytes_with_int_length("", 0), 0);
    EXPECT_EQ(w.s.get_current_pos(), 4);
    ASSERT_EQ(w.s.write_bytes_with_int_length("hello", 5), 0);
    ASSERT_EQ(w.s.set_current_pos(0, 0), 0);
    char got[8] = {};
    EXPECT_EQ(w.s.read_bytes_with_int_length(got, sizeof got), 0);  // the empty one
    EXPECT_EQ(w.s.get_current_pos(), 4);
    EXPECT_EQ(w.s.read_bytes_with_int_length(got, 3), -1);  // 5 > 3: left after the length
    // 4 for the empty block and 4 for the second length, which is why the next line goes back to 4
    // and not to 0 to read hello again.
    EXPECT_EQ(w.s.get_current_pos(), 8);
    ASSERT_EQ(w.s.set_current_pos(4, 0), 0);
    ASSERT_EQ(w.s.read_bytes_with_int_length(got, sizeof got), 0);
    EXPECT_EQ(std::string(got, 5), "hello");
  }
}

TEST(BufferStreamTest, Utf8TextForms) {
  Stream w(64);
  ASSERT_EQ(w.s.write_utf8_string("héllo"), 0);  // 6 bytes and the NUL
  EXPECT_EQ(w.s.get_current_pos(), 7);
  // Two characters of three bytes each, so 2 + 6 bytes bring the cursor from 7 to 15.
  ASSERT_EQ(w.s.write_utf8_string_with_short_length("中文"), 0);
  ASSERT_EQ(w.s.write_utf8_with_int_length("abc"), 0);
  EXPECT_EQ(w.s.write_utf8_string(nullptr), -1);
  ASSERT_EQ(w.s.set_current_pos(0, 0), 0);
  char text[16] = {};
  EXPECT_EQ(w.s.read_utf8_string(text, 0), -1);
  EXPECT_EQ(w.s.read_utf8_string(nullptr, 7), -1);
  ASSERT_EQ(w.s.read_utf8_string(text, 7), 0);
  EXPECT_STREQ(text, "héllo");
  // The readers of the length forms add no NUL, so the text is compared by n; clearing keeps bytes
  // of the earlier text from passing for new ones.
  std::memset(text, 0, sizeof text);
  size_t n = 0;
  ASSERT_EQ(w.s.read_utf8_string_with_short_length(text, sizeof text, &n), 0);
  EXPECT_EQ(std::string(text, n), "中文");
  std::memset(text, 0, sizeof text);
  ASSERT_EQ(w.s.read_utf8_with_int_length(text, sizeof text, &n), 0);
  EXPECT_EQ(std::string(text, n), "abc");
}

}  // namespace
