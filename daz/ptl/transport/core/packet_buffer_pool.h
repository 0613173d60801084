// Buffers for datagrams on their way out, kept for reuse by the one loop
// that sends them: a UDT stream encodes hundreds of thousands of packets a
// second, each held only until its send completes, and the allocator's
// cost per packet showed as much as the copy of its bytes. Buffers of up
// to kSlotBytes come from the free list (refilled as sends complete, at
// most kMaxFree kept); larger ones are allocated and freed each time.
// Not thread-safe: one pool per loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace PTL {

class PacketBufferPool {
 public:
  static constexpr size_t kSlotBytes = 2048;
  static constexpr size_t kMaxFree = 1024;

  PacketBufferPool() = default;
  PacketBufferPool(const PacketBufferPool&) = delete;
  PacketBufferPool& operator=(const PacketBufferPool&) = delete;
  ~PacketBufferPool();

  // At least `size` bytes; null when memory runs out.
  uint8_t* Take(size_t size);
  // A buffer Take returned; null is ignored.
  void Give(uint8_t* buffer);
  size_t FreeCount() const { return m_free.size(); }

 private:
  std::vector<void*> m_free;
};

}  // namespace PTL
