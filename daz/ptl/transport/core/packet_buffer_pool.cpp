#include "ptl/transport/core/packet_buffer_pool.h"

#include <cstdlib>

namespace PTL {

namespace {

// Each buffer starts with a header that says whether it is a pool slot;
// the caller's bytes follow, aligned as malloc aligns.
constexpr size_t kHeader = alignof(std::max_align_t);
constexpr uint64_t kSlot = 0x736c6f74;   // "slot"
constexpr uint64_t kLarge = 0x6c617267;  // "larg"

void* Block(uint8_t* buffer) { return buffer - kHeader; }

}  // namespace

PacketBufferPool::~PacketBufferPool() {
  for (void* block : m_free) std::free(block);
}

uint8_t* PacketBufferPool::Take(size_t size) {
  void* block = nullptr;
  uint64_t tag = kLarge;
  if (size <= kSlotBytes) {
    tag = kSlot;
    if (!m_free.empty()) {
      block = m_free.back();
      m_free.pop_back();
    } else {
      block = std::malloc(kHeader + kSlotBytes);
    }
  } else {
    block = std::malloc(kHeader + size);
  }
  if (block == nullptr) return nullptr;
  *static_cast<uint64_t*>(block) = tag;
  return static_cast<uint8_t*>(block) + kHeader;
}

void PacketBufferPool::Give(uint8_t* buffer) {
  if (buffer == nullptr) return;
  void* block = Block(buffer);
  if (*static_cast<uint64_t*>(block) == kSlot && m_free.size() < kMaxFree) {
    m_free.push_back(block);
    return;
  }
  std::free(block);
}

}  // namespace PTL
