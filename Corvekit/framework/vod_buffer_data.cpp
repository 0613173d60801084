/*
 * Resizes the buffer in place when its capacity suffices, otherwise moves it to a new pal_malloc
 * block.
 */
#include "Corvekit/framework/vod_buffer_data.h"

#include <cstdint>
#include <cstring>

#include "utility/mempool.h"

namespace corvekit {

bool VodBufferData::alloc(size_t size, bool keep) {
  if (size > UINT32_MAX) return false;
  const uint32_t n = static_cast<uint32_t>(size);
  if (m_room >= n) {
    m_length = n;
    return true;
  }
  void* block = nullptr;
  if (pal_malloc(n, &block) != 0 || block == nullptr) return false;
  if (keep && m_data != nullptr) {
    // Growing to 16 after alloc(8) and alloc(3) copies 8 bytes, not 3.
    const uint32_t old = m_room != 0 ? m_room : (n < m_length ? n : m_length);
    std::memcpy(block, m_data, old);
  }
  pal_free(m_data);
  m_data = static_cast<char*>(block);
  m_room = n;
  m_length = n;
  return true;
}

}  // namespace corvekit
