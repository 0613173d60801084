// The in-order bytes of a UDT stream that arrived before a read wanted
// them: kept in fixed-size blocks, filled at the back and read out at the
// front, so that a datagram costs a copy into a block and no allocation of
// its own. Emptied blocks are kept for reuse, a few of them, so a stream
// that keeps moving settles on the same blocks; what is held never exceeds
// what the receive window let in plus one block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "ptl/transport/protocol/ptl_cmd_udt.h"

namespace PTL {

class UdtReadableBytes {
 public:
  static constexpr uint32_t kBlockBytes = 64 * 1024;
  // Emptied blocks kept beyond those in use; the rest are freed.
  static constexpr size_t kSpareBlocks = 4;

  uint32_t Size() const { return m_size; }
  bool Empty() const { return m_size == 0; }
  // Takes the next n bytes of `bytes` (in pieces that fit the blocks).
  void Append(PayloadSource& bytes, uint32_t n);
  // Moves up to n bytes from the front into out; returns how many.
  uint32_t Take(uint8_t* out, uint32_t n);
  // Blocks made so far, for the record (reuse keeps this small).
  uint64_t BlocksMade() const { return m_made; }
  size_t BlocksHeld() const { return m_blocks.size() + m_spare.size(); }

 private:
  using Block = std::unique_ptr<uint8_t[]>;
  std::deque<Block> m_blocks;
  std::vector<Block> m_spare;
  // Where the bytes start in the front block and end in the back one.
  uint32_t m_head = 0;
  uint32_t m_tail = 0;
  uint32_t m_size = 0;
  uint64_t m_made = 0;
};

}  // namespace PTL
