#include "qj_stat/stat_utility.h"

#include <sys/time.h>

#include <cstring>
#include <ctime>

namespace {

template <typename T>
int Get(const unsigned char*& cur, size_t& left, T& v, bool big_endian) {
  if (left < sizeof(T)) return -1;
  uint64_t u = 0;
  for (size_t i = 0; i < sizeof(T); ++i) {
    const size_t at = big_endian ? i : sizeof(T) - 1 - i;
    u = (u << 8) | cur[at];
  }
  v = static_cast<T>(u);
  cur += sizeof(T);
  left -= sizeof(T);
  return 0;
}

template <typename T>
int Set(unsigned char*& cur, size_t& left, T v, bool big_endian) {
  if (left < sizeof(T)) return -1;
  auto u = static_cast<uint64_t>(v);
  for (size_t i = 0; i < sizeof(T); ++i) {
    const size_t at = big_endian ? sizeof(T) - 1 - i : i;
    cur[at] = static_cast<unsigned char>(u >> (8 * i));
  }
  cur += sizeof(T);
  left -= sizeof(T);
  return 0;
}

}  // namespace

int Utility::get_int64_from_bg(const unsigned char*& c, size_t& l, int64_t& v) {
  return Get(c, l, v, true);
}
int Utility::set_int64_to_bg(unsigned char*& c, size_t& l, int64_t v) { return Set(c, l, v, true); }
int Utility::get_int32_from_bg(const unsigned char*& c, size_t& l, int32_t& v) {
  return Get(c, l, v, true);
}
int Utility::set_int32_to_bg(unsigned char*& c, size_t& l, int32_t v) { return Set(c, l, v, true); }
int Utility::get_int16_from_bg(const unsigned char*& c, size_t& l, int16_t& v) {
  return Get(c, l, v, true);
}
int Utility::set_int16_to_bg(unsigned char*& c, size_t& l, int16_t v) { return Set(c, l, v, true); }
int Utility::get_int64_from_lt(const unsigned char*& c, size_t& l, int64_t& v) {
  return Get(c, l, v, false);
}
int Utility::set_int64_to_lt(unsigned char*& c, size_t& l, int64_t v) {
  return Set(c, l, v, false);
}
int Utility::get_int32_from_lt(const unsigned char*& c, size_t& l, int32_t& v) {
  return Get(c, l, v, false);
}
int Utility::set_int32_to_lt(unsigned char*& c, size_t& l, int32_t v) {
  return Set(c, l, v, false);
}
int Utility::get_int16_from_lt(const unsigned char*& c, size_t& l, int16_t& v) {
  return Get(c, l, v, false);
}
int Utility::set_int16_to_lt(unsigned char*& c, size_t& l, int16_t v) {
  return Set(c, l, v, false);
}
int Utility::get_int8(const unsigned char*& c, size_t& l, int8_t& v) { return Get(c, l, v, true); }
int Utility::set_int8(unsigned char*& c, size_t& l, int8_t v) { return Set(c, l, v, true); }

int Utility::get_bytes(const unsigned char*& cur, size_t& left, void* dst, size_t length) {
  if (left < length || (dst == nullptr && length > 0)) return -1;
  if (length > 0) std::memcpy(dst, cur, length);
  cur += length;
  left -= length;
  return 0;
}

int Utility::set_bytes(unsigned char*& cur, size_t& left, const void* src, size_t length) {
  if (length == 0 || src == nullptr || left < length) return -1;
  std::memcpy(cur, src, length);
  cur += length;
  left -= length;
  return 0;
}

int Utility::get_string(const unsigned char*& cur, size_t& left, char* dst, uint32_t capacity,
                        uint32_t& length) {
  int32_t n = 0;
  if (get_int32_from_lt(cur, left, n) != 0) return -1;
  length = static_cast<uint32_t>(n);
  if (dst == nullptr || length > capacity) {  // a peek, or no room: put the length back
    cur -= 4;
    left += 4;
    return dst == nullptr ? 0 : -1;
  }
  return get_bytes(cur, left, dst, length);
}

int Utility::set_string(unsigned char*& cur, size_t& left, const char* src, uint32_t length) {
  if (set_int32_to_lt(cur, left, static_cast<int32_t>(length)) != 0) return -1;
  return set_bytes(cur, left, src, length);
}

int64_t Utility::get_current_time_by_seconds() { return static_cast<int64_t>(std::time(nullptr)); }

void Utility::get_time_of_day(int64_t& seconds, int64_t& microseconds) {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  seconds = tv.tv_sec;
  microseconds = tv.tv_usec;
}
