#include "ptl/transport/udt/udt_readable_bytes.h"

#include <algorithm>
#include <cstring>

namespace PTL {

void UdtReadableBytes::Append(PayloadSource& bytes, uint32_t n) {
  while (n > 0) {
    if (m_blocks.empty() || m_tail == kBlockBytes) {
      if (!m_spare.empty()) {
        m_blocks.push_back(std::move(m_spare.back()));
        m_spare.pop_back();
      } else {
        m_blocks.emplace_back(new uint8_t[kBlockBytes]);
        ++m_made;
      }
      if (m_blocks.size() == 1) m_head = 0;
      m_tail = 0;
    }
    const uint32_t piece = std::min(n, kBlockBytes - m_tail);
    bytes.CopyOut(m_blocks.back().get() + m_tail, piece);
    m_tail += piece;
    m_size += piece;
    n -= piece;
  }
}

uint32_t UdtReadableBytes::Take(uint8_t* out, uint32_t n) {
  uint32_t copied = 0;
  while (copied < n && m_size > 0) {
    const uint32_t end = m_blocks.size() == 1 ? m_tail : kBlockBytes;
    const uint32_t piece = std::min(n - copied, end - m_head);
    std::memcpy(out + copied, m_blocks.front().get() + m_head, piece);
    copied += piece;
    m_head += piece;
    m_size -= piece;
    if (m_head == end) {
      // The front block is read out: back to the spares (or freed), and
      // the last one starts over from its beginning.
      Block done = std::move(m_blocks.front());
      m_blocks.pop_front();
      if (m_spare.size() < kSpareBlocks) m_spare.push_back(std::move(done));
      m_head = 0;
      if (m_blocks.empty()) m_tail = 0;
    }
  }
  return copied;
}

}  // namespace PTL
