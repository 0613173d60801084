// A growable byte buffer of the play server, also the disk-read buffer of the
// stored data file.
//
// Alloc only grows: when the capacity is smaller than asked the old block is
// freed (its bytes are not kept) and a new one allocated; otherwise only the
// size in use changes. Memory comes from the engine allocator (pal_malloc),
// so a block the buffer forgot with Clear() is freed with pal_free by whoever
// took it over.
#pragma once

#include <cstdint>

#include "utility/mempool.h"

class BufferHelper {
 public:
  BufferHelper() = default;
  ~BufferHelper() { Release(); }
  BufferHelper(const BufferHelper&) = delete;
  BufferHelper& operator=(const BufferHelper&) = delete;

  // At least n bytes; the data pointer, null when allocation fails (the
  // buffer is then empty).
  char* Alloc(int64_t n) {
    if (n < 0) return nullptr;
    if (m_capacity < n) {
      Release();
      void* block = nullptr;
      if (n > UINT32_MAX || pal_malloc(static_cast<uint32_t>(n), &block) != 0 || block == nullptr) {
        return nullptr;
      }
      m_data = static_cast<char*>(block);
      m_capacity = n;
    }
    m_size = n;
    return m_data;
  }

  char* GetData() const { return m_data; }
  int64_t GetSize() const { return m_size; }
  int64_t GetCapacity() const { return m_capacity; }

  // Frees the block.
  void Release() {
    if (m_data != nullptr) pal_free(m_data);
    Clear();
  }

  // Forgets the block without freeing it (someone else frees it).
  void Clear() {
    m_data = nullptr;
    m_size = 0;
    m_capacity = 0;
  }

 private:
  char* m_data = nullptr;
  int64_t m_size = 0;
  int64_t m_capacity = 0;
};
