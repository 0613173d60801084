/*
 * Push gathers datagrams in sending order, TakeAll moves them all out, and RunLength tells the
 * sender how many entries from an index can share one segmented message. Entries copy the piece
 * descriptors only, so the bytes behind them must stay valid until sent.
 */
#include "ptl/transport/core/udp_send_batch.h"

namespace PTL {

bool UdpSendBatch::Push(const NetAddr& to, const uv_buf_t* bufs, size_t count, unsigned long user) {
  if (count > UdpPendingSend::kMaxBufs) return false;
  UdpPendingSend& item = m_items.emplace_back();
  item.to = to;
  item.count = static_cast<uint8_t>(count);
  item.user = user;
  for (size_t i = 0; i < count; ++i) {
    item.bufs[i] = bufs[i];
    item.length += static_cast<uint32_t>(bufs[i].len);
  }
  return true;
}

void UdpSendBatch::TakeAll(std::vector<UdpPendingSend>& out) {
  out.clear();
  out.swap(m_items);
}

size_t UdpSendBatch::RunLength(const std::vector<UdpPendingSend>& items, size_t first, bool segment,
                               uint32_t segmentLimit) {
  const UdpPendingSend& head = items[first];
  if (!segment || head.length == 0 || head.length >= segmentLimit) return 1;
  size_t n = 1;
  size_t bytes = head.length;
  while (first + n < items.size() && n < kMaxSegments) {
    const UdpPendingSend& next = items[first + n];
    if (next.to != head.to || next.length == 0 || next.length > head.length) break;
    // With 1472-byte datagrams 44 fit (64768 bytes), since a 45th would make 66240.
    if (bytes + next.length > kMaxRunBytes) break;
    bytes += next.length;
    ++n;
    if (next.length < head.length) break;  // only the last may be short
  }
  return n;
}

}  // namespace PTL
