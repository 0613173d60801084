// A little-endian write and read cursor over one QJStatBuffer, holding a
// reference to it. Each operation returns 0, or -1 without effect when the
// bytes do not fit before the end.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qj_stat/stat_buffer.h"

class BufferStream {
 public:
  explicit BufferStream(QJStatBuffer* buffer) : m_buffer(buffer) {
    if (m_buffer != nullptr) m_buffer->add_ref();
  }
  ~BufferStream() {
    if (m_buffer != nullptr) m_buffer->release();
  }
  BufferStream(const BufferStream&) = delete;
  BufferStream& operator=(const BufferStream&) = delete;

  int write_byte(uint8_t v) { return put(v, 1); }
  int write_char(char v) { return put(static_cast<uint8_t>(v), 1); }
  int write_ushort(uint16_t v) { return put(v, 2); }
  int write_short(int16_t v) { return put(static_cast<uint16_t>(v), 2); }
  int write_uint32(uint32_t v) { return put(v, 4); }
  int write_int32(int32_t v) { return put(static_cast<uint32_t>(v), 4); }
  int write_uint64(uint64_t v) { return put(v, 8); }
  int write_int64(int64_t v) { return put(static_cast<uint64_t>(v), 8); }
  int read_byte(uint8_t& v) { return read_as(v); }
  int read_char(char& v) { return read_as(v); }
  int read_ushort(uint16_t& v) { return read_as(v); }
  int read_short(int16_t& v) { return read_as(v); }
  int read_uint32(uint32_t& v) { return read_as(v); }
  int read_int32(int32_t& v) { return read_as(v); }
  int read_uint64(uint64_t& v) { return read_as(v); }
  int read_int64(int64_t& v) { return read_as(v); }
  // n = 0 succeeds without moving.
  int write_bytes(const void* src, size_t n, size_t* out = nullptr);
  int read_bytes(void* dst, size_t n, size_t* out = nullptr);
  // u16 n, then the bytes; n = 0 fails without writing; bytes that do not
  // fit take the length back.
  int write_bytes_with_short_length(const void* src, uint16_t n, size_t* out = nullptr);
  // u16 n, then n bytes into dst: n above capacity fails with the position
  // restored; without dst, *out receives n, the position is restored and
  // the call fails.
  int read_bytes_with_short_length(void* dst, size_t capacity, size_t* out = nullptr);
  // u32 n, then the bytes; n = 0 writes the length alone.
  int write_bytes_with_int_length(const void* src, uint32_t n, size_t* out = nullptr);
  // u32 n, then n bytes into dst: n above capacity fails with the position
  // after the length; without dst as the short form.
  int read_bytes_with_int_length(void* dst, size_t capacity, size_t* out = nullptr);
  // The text and its terminating NUL.
  int write_utf8_string(const char* text, size_t* out = nullptr);
  // Exactly n bytes; no destination or n = 0 fails.
  int read_utf8_string(char* dst, size_t n, size_t* out = nullptr);
  // The length forms for texts (the text's bytes without a NUL).
  int write_utf8_string_with_short_length(const char* text, size_t* out = nullptr);
  int read_utf8_string_with_short_length(char* dst, size_t capacity, size_t* out = nullptr);
  int write_utf8_with_int_length(const char* text, size_t* out = nullptr);
  int read_utf8_with_int_length(char* dst, size_t capacity, size_t* out = nullptr);

  int64_t get_current_pos() const { return m_pos; }
  // whence 0 from the start, 1 from the position, 2 from the end.
  int set_current_pos(int64_t offset, int whence);

 private:
  bool usable() const {
    return m_buffer != nullptr && m_pos >= 0 && static_cast<size_t>(m_pos) < m_buffer->get_size();
  }
  bool fits(size_t n) const {
    return usable() && n <= m_buffer->get_size() - static_cast<size_t>(m_pos);
  }
  int put(uint64_t v, size_t n);
  int get(uint64_t& v, size_t n);
  template <class T>
  int read_as(T& v) {
    uint64_t u = 0;
    if (get(u, sizeof(T)) != 0) return -1;
    v = static_cast<T>(u);
    return 0;
  }

  QJStatBuffer* m_buffer;
  int64_t m_pos = 0;
};
