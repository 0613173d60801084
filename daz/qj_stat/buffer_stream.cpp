#include "qj_stat/buffer_stream.h"

#include <cstring>

int BufferStream::put(uint64_t v, size_t n) {
  if (!fits(n)) return -1;
  unsigned char* p = m_buffer->get_buffer() + m_pos;
  for (size_t i = 0; i < n; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
  m_pos += static_cast<int64_t>(n);
  return 0;
}

int BufferStream::get(uint64_t& v, size_t n) {
  if (!fits(n)) return -1;
  const unsigned char* p = m_buffer->get_buffer() + m_pos;
  v = 0;
  for (size_t i = 0; i < n; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
  m_pos += static_cast<int64_t>(n);
  return 0;
}

int BufferStream::read_ushort(uint16_t& v) {
  uint64_t u = 0;
  if (get(u, 2) != 0) return -1;
  v = static_cast<uint16_t>(u);
  return 0;
}

int BufferStream::read_uint32(uint32_t& v) {
  uint64_t u = 0;
  if (get(u, 4) != 0) return -1;
  v = static_cast<uint32_t>(u);
  return 0;
}

int BufferStream::write_bytes(const void* src, size_t n, size_t* out) {
  if (!usable() || src == nullptr) return -1;
  if (n == 0) return 0;
  if (!fits(n)) return -1;
  std::memcpy(m_buffer->get_buffer() + m_pos, src, n);
  m_pos += static_cast<int64_t>(n);
  if (out != nullptr) *out = n;
  return 0;
}

int BufferStream::read_bytes(void* dst, size_t n, size_t* out) {
  if (!usable() || dst == nullptr) return -1;
  if (n == 0) return 0;
  if (!fits(n)) return -1;
  std::memcpy(dst, m_buffer->get_buffer() + m_pos, n);
  m_pos += static_cast<int64_t>(n);
  if (out != nullptr) *out = n;
  return 0;
}

int BufferStream::write_bytes_with_int_length(const void* src, uint32_t n, size_t* out) {
  const int64_t start = m_pos;
  if (write_uint32(n) != 0) return -1;
  if (n == 0) return 0;
  // The end of the buffer right after the length also counts as no room.
  if (write_bytes(src, n, out) != 0) {
    m_pos = start;
    return -1;
  }
  return 0;
}

int BufferStream::set_current_pos(int64_t offset, int whence) {
  if (m_buffer == nullptr) return -1;
  const auto size = static_cast<int64_t>(m_buffer->get_size());
  switch (whence) {
    case 0:
      if (offset < 0 || offset >= size) return -1;
      m_pos = offset;
      return 0;
    case 1:
      if (m_pos + offset < 0 || m_pos + offset > size) return -1;
      m_pos += offset;
      return 0;
    case 2:
      if (offset > 0 || -offset > size) return -1;
      m_pos = size + offset;
      return 0;
    default:
      return 0;
  }
}
