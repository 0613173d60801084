// The play server's byte buffer in the framework build's form: a block, its
// capacity and the bytes in use, grown by alloc.
#pragma once

#include <cstddef>

#include "utility/vod_buffer.h"

namespace corvekit {

class VodBufferData : public VodBuffer {
 public:
  // Makes the used size `size`. A block with room enough is kept (only the
  // used size changes). Otherwise a block of `size` bytes replaces it, with
  // `keep` holding the old block's bytes (all of its capacity, or for a
  // buffer without capacity the smaller of `size` and the used size). False
  // when memory runs out or the size does not fit; the buffer is then
  // unchanged.
  bool alloc(size_t size, bool keep);

  size_t capacity() const { return m_room; }
  size_t size() const { return m_length; }
  char* data() { return m_data; }
};

}  // namespace corvekit
