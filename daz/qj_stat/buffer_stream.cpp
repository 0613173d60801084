/*
 * Moves numbers, raw bytes and length-prefixed blocks between the caller and one buffer at a
 * single cursor, m_pos. The typed calls of the header end in put and get, and the block and text
 * forms build on those and on write_bytes and read_bytes. The forms with a length save the cursor
 * before moving it, which lets a failing call go back to where it began.
 */
#include "qj_stat/buffer_stream.h"

#include <cstring>

// Low byte first whatever the host's own byte order: v = 0x1234 with n = 2 stores 0x34, then 0x12.
// n must be at most 8, since a wider shift of v is undefined.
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
  // Cleared only once the bytes are known to fit, as the loop merely ORs into v; a failed read
  // leaves v alone.
  v = 0;
  for (size_t i = 0; i < n; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
  m_pos += static_cast<int64_t>(n);
  return 0;
}

int BufferStream::write_bytes(const void* src, size_t n, size_t* out) {
  // A cursor at the very end is not usable, so there even n = 0 fails.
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
  // Has to come before write_bytes, which would refuse a null src, or a length that filled the
  // last four bytes, and so take a valid empty block back.
  if (n == 0) return 0;
  // The end of the buffer right after the length also counts as no room.
  if (write_bytes(src, n, out) != 0) {
    m_pos = start;
    return -1;
  }
  return 0;
}

int BufferStream::write_bytes_with_short_length(const void* src, uint16_t n, size_t* out) {
  if (n == 0) return -1;
  const int64_t start = m_pos;
  if (write_ushort(n) != 0) return -1;
  if (write_bytes(src, n, out) != 0) {
    m_pos = start;
    return -1;
  }
  return 0;
}

int BufferStream::read_bytes_with_short_length(void* dst, size_t capacity, size_t* out) {
  const int64_t start = m_pos;
  uint16_t n = 0;
  if (read_ushort(n) != 0) return -1;
  if (dst == nullptr) {
    if (out != nullptr) *out = n;
    m_pos = start;
    return -1;
  }
  if (n > capacity) {
    m_pos = start;
    return -1;
  }
  // Leaves the cursor after the length and *out untouched; read_bytes would fail here if the
  // length were the buffer's last two bytes.
  if (n == 0) return 0;
  if (read_bytes(dst, n, out) != 0) {
    m_pos = start;
    return -1;
  }
  return 0;
}

int BufferStream::read_bytes_with_int_length(void* dst, size_t capacity, size_t* out) {
  const int64_t start = m_pos;
  uint32_t n = 0;
  if (read_uint32(n) != 0) return -1;
  if (dst == nullptr) {
    if (out != nullptr) *out = n;
    m_pos = start;
    return -1;
  }
  if (n > capacity) return -1;
  if (n == 0) return 0;
  return read_bytes(dst, n, out);
}

int BufferStream::write_utf8_string(const char* text, size_t* out) {
  if (text == nullptr) return -1;
  return write_bytes(text, std::strlen(text) + 1, out);
}

int BufferStream::read_utf8_string(char* dst, size_t n, size_t* out) {
  if (dst == nullptr || n == 0) return -1;
  return read_bytes(dst, n, out);
}

int BufferStream::write_utf8_string_with_short_length(const char* text, size_t* out) {
  if (text == nullptr) return -1;
  const size_t n = std::strlen(text);
  if (n > UINT16_MAX) return -1;
  return write_bytes_with_short_length(text, static_cast<uint16_t>(n), out);
}

int BufferStream::read_utf8_string_with_short_length(char* dst, size_t capacity, size_t* out) {
  return read_bytes_with_short_length(dst, capacity, out);
}

int BufferStream::write_utf8_with_int_length(const char* text, size_t* out) {
  if (text == nullptr) return -1;
  const size_t n = std::strlen(text);
  if (n > UINT32_MAX) return -1;
  return write_bytes_with_int_length(text, static_cast<uint32_t>(n), out);
}

int BufferStream::read_utf8_with_int_length(char* dst, size_t capacity, size_t* out) {
  return read_bytes_with_int_length(dst, capacity, out);
}

// With 10 bytes, whence 0 takes 0 to 9, while whence 1 and 2 can also reach 10, the end, where
// reads and writes fail.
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
