// Growable byte buffer of the local play server, also the output buffer of
// the compressed log blocks.
//
// Header-only on purpose: the foundation layer (log blocks) uses it, and that
// layer must not link against the play server it sits below.
//
// The buffer owns its bytes; it is neither copyable nor movable. Memory comes
// from the engine allocator, so running out is reported, never thrown.
#pragma once

#include <cstdint>
#include <cstring>

#include "utility/mempool.h"

class VodBuffer {
 public:
  VodBuffer() = default;
  ~VodBuffer() { pal_free(m_data); }

  VodBuffer(const VodBuffer&) = delete;
  VodBuffer& operator=(const VodBuffer&) = delete;

  // Makes the length `size`. When the room is smaller a new block of `size`
  // bytes replaces the old one, keeping the old bytes only when `keep` is
  // true. Shrinking keeps the room. False when memory runs out; the buffer is
  // then unchanged.
  bool resize(uint32_t size, bool keep) {
    if (size > m_room) {
      void* block = nullptr;
      if (pal_malloc(size, &block) != 0 || block == nullptr) return false;
      if (keep && m_length > 0) std::memcpy(block, m_data, m_length);
      pal_free(m_data);
      m_data = static_cast<char*>(block);
      m_room = size;
    }
    m_length = size;
    return true;
  }

  // Writable bytes (null for a buffer never sized).
  char* buff() { return m_data; }
  // The bytes for reading.
  const char* cstr() const { return m_data; }
  // Current length (0 for a buffer never sized).
  uint32_t length() const { return m_length; }
  // Bytes available without reallocating.
  uint32_t room() const { return m_room; }

 protected:
  char* m_data = nullptr;
  uint32_t m_length = 0;
  uint32_t m_room = 0;
};
