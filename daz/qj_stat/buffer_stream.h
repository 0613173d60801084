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
  int write_ushort(uint16_t v) { return put(v, 2); }
  int write_uint32(uint32_t v) { return put(v, 4); }
  int write_uint64(uint64_t v) { return put(v, 8); }
  int read_ushort(uint16_t& v);
  int read_uint32(uint32_t& v);
  // n = 0 succeeds without moving.
  int write_bytes(const void* src, size_t n, size_t* out = nullptr);
  int read_bytes(void* dst, size_t n, size_t* out = nullptr);
  // u32 n, then the bytes; n = 0 writes the length alone.
  int write_bytes_with_int_length(const void* src, uint32_t n, size_t* out = nullptr);

  int64_t get_current_pos() const { return m_pos; }
  // whence 0 from the start, 1 from the position, 2 from the end.
  int set_current_pos(int64_t offset, int whence);

 private:
  bool usable() const { return m_buffer != nullptr && m_pos >= 0 && static_cast<size_t>(m_pos) < m_buffer->get_size(); }
  bool fits(size_t n) const { return usable() && n <= m_buffer->get_size() - static_cast<size_t>(m_pos); }
  int put(uint64_t v, size_t n);
  int get(uint64_t& v, size_t n);

  QJStatBuffer* m_buffer;
  int64_t m_pos = 0;
};
