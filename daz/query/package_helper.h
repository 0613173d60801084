// PackageHelper: the bounded little-endian writer and reader of hub packages.
//
// A cursor over a byte buffer that the caller owns. Every operation that
// cannot complete puts the cursor in its sticky error state (remaining -1)
// and touches nothing more; from then on every push and pop fails. A builder
// may therefore push a whole body and test once at the end: a remaining
// count of zero or more means every step succeeded.
//
// Integers are little-endian; a string is a uint32 length and its bytes, no
// terminating zero; bytes travel alone, their length known to both sides.
#pragma once

#include <cstdint>
#include <string>

class PackageHelper {
 public:
  PackageHelper(void* buffer, int32_t length)
      : m_pos(static_cast<uint8_t*>(buffer)), m_remaining(buffer != nullptr ? length : -1) {}

  bool PushValue(uint8_t v) { return PushLe(v, 1); }
  bool PushValue(uint16_t v) { return PushLe(v, 2); }
  bool PushValue(uint32_t v) { return PushLe(v, 4); }
  bool PushValue(int32_t v) { return PushLe(static_cast<uint32_t>(v), 4); }
  bool PushValue(uint64_t v) { return PushLe(v, 8); }
  bool PushString(const std::string& s) {
    return PushCStr(s.data(), static_cast<int32_t>(s.size()));
  }
  // A negative len takes the text up to its terminating zero.
  bool PushCStr(const char* text, int32_t len);
  // False for a negative len, leaving the cursor usable; a zero len fails
  // and poisons the cursor (a caller that meant to write nothing has a bug).
  bool PushBytes(const void* data, int32_t len);

  bool PopValue(uint8_t& v) { return PopLe(v); }
  bool PopValue(uint16_t& v) { return PopLe(v); }
  bool PopValue(uint32_t& v) { return PopLe(v); }
  bool PopValue(int32_t& v);
  bool PopValue(uint64_t& v) { return PopLe(v); }
  // Clears s, then reads a length-prefixed string that lies within the
  // buffer.
  bool PopString(std::string& s);
  // Reads a length-prefixed string into buffer, which holds capacity bytes;
  // capacity becomes the string's length. No zero is added.
  bool PopCStr(char* buffer, int32_t& capacity);
  // Copies exactly len bytes.
  bool PopBytes(void* buffer, int32_t len);
  // Skips n bytes; false for a negative n (cursor untouched) or past the end.
  bool IgnoreByte(int32_t n);
  // Skips one length-prefixed string.
  bool IgnoreString();
  // Moves the cursor so that exactly n bytes remain, to step back to a
  // position recorded earlier as a remaining count.
  bool Retreat(int32_t n);

  bool ErrorOccur() const { return m_remaining < 0; }
  int32_t Remaining() const { return m_remaining; }
  uint8_t* Position() const { return m_pos; }

 private:
  bool Fail() {
    m_remaining = -1;
    return false;
  }
  bool PushLe(uint64_t v, int32_t width);
  template <class T>
  bool PopLe(T& v) {
    v = 0;
    if (m_remaining < static_cast<int32_t>(sizeof(T))) return Fail();
    uint64_t out = 0;
    for (size_t i = 0; i < sizeof(T); ++i) out |= static_cast<uint64_t>(m_pos[i]) << (8 * i);
    v = static_cast<T>(out);
    m_pos += sizeof(T);
    m_remaining -= static_cast<int32_t>(sizeof(T));
    return true;
  }
  // Reads a string length that must lie within the rest of the buffer.
  bool PopLength(int32_t& n);

  uint8_t* m_pos;
  int32_t m_remaining;
};
