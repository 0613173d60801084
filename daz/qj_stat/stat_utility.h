// Byte packing for the kit's record encoders. Each helper takes a cursor
// (advanced on success) and the bytes left (reduced on success) and returns
// 0, or -1 when the field does not fit.
#pragma once

#include <cstddef>
#include <cstdint>

class Utility {
 public:
  static int get_int64_from_bg(const unsigned char*& cur, size_t& left, int64_t& v);
  static int set_int64_to_bg(unsigned char*& cur, size_t& left, int64_t v);
  static int get_int32_from_bg(const unsigned char*& cur, size_t& left, int32_t& v);
  static int set_int32_to_bg(unsigned char*& cur, size_t& left, int32_t v);
  static int get_int16_from_bg(const unsigned char*& cur, size_t& left, int16_t& v);
  static int set_int16_to_bg(unsigned char*& cur, size_t& left, int16_t v);
  static int get_int64_from_lt(const unsigned char*& cur, size_t& left, int64_t& v);
  static int set_int64_to_lt(unsigned char*& cur, size_t& left, int64_t v);
  static int get_int32_from_lt(const unsigned char*& cur, size_t& left, int32_t& v);
  static int set_int32_to_lt(unsigned char*& cur, size_t& left, int32_t v);
  static int get_int16_from_lt(const unsigned char*& cur, size_t& left, int16_t& v);
  static int set_int16_to_lt(unsigned char*& cur, size_t& left, int16_t v);
  static int get_int8(const unsigned char*& cur, size_t& left, int8_t& v);
  static int set_int8(unsigned char*& cur, size_t& left, int8_t v);
  static int get_bytes(const unsigned char*& cur, size_t& left, void* dst, size_t length);
  // -1 also for length 0.
  static int set_bytes(unsigned char*& cur, size_t& left, const void* src, size_t length);
  // u32 little-endian length, then the bytes. With no dst: a peek at the
  // length (nothing consumed). A length above capacity fails with nothing
  // consumed; too few bytes after the length fail with the length consumed.
  static int get_string(const unsigned char*& cur, size_t& left, char* dst, uint32_t capacity,
                        uint32_t& length);
  // Writes and consumes the length, then fails (length left written) for
  // length 0 or bytes that do not fit.
  static int set_string(unsigned char*& cur, size_t& left, const char* src, uint32_t length);

  static int64_t get_current_time_by_seconds();
  static void get_time_of_day(int64_t& seconds, int64_t& microseconds);
  static void bytebuffer_init() {}
};
