// The datagrams one UDP socket was asked to send during one loop turn, and
// how they leave together: consecutive datagrams of one length to one
// address form a run that the kernel cuts into datagrams itself (UDP
// segmentation offload), the rest go one message each, all messages of a
// turn in one sendmmsg call. A run's last datagram may be shorter.
#pragma once

#include <uv.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ptl/transport/core/net_addr.h"

namespace PTL {

struct UdpPendingSend {
  static constexpr size_t kMaxBufs = 4;
  NetAddr to;
  uv_buf_t bufs[kMaxBufs];
  uint8_t count = 0;
  uint32_t length = 0;
  unsigned long user = 0;
  // Set once the datagram has left (0) or failed (< 0); kQueued while
  // libuv's queue holds it and reports it itself.
  static constexpr int kQueued = 1;
  int status = kQueued;
};

class UdpSendBatch {
 public:
  // Kernel limits of one segmented message.
  static constexpr size_t kMaxSegments = 64;
  static constexpr size_t kMaxRunBytes = 65000;

  // False when the datagram has more pieces than an entry holds; the caller
  // sends it on its own.
  bool Push(const NetAddr& to, const uv_buf_t* bufs, size_t count, unsigned long user);
  bool Empty() const { return m_items.empty(); }
  size_t Size() const { return m_items.size(); }
  // Hands the queued datagrams over and leaves the batch empty.
  void TakeAll(std::vector<UdpPendingSend>& out);

  // How many datagrams from `first` on leave as one message: 1 when
  // segmentation is off, otherwise the run of equal lengths to the same
  // address (a shorter one may end it) within the kernel's limits, and no
  // datagram of `segmentLimit` bytes or more goes segmented.
  static size_t RunLength(const std::vector<UdpPendingSend>& items, size_t first, bool segment,
                          uint32_t segmentLimit);

 private:
  std::vector<UdpPendingSend> m_items;
};

}  // namespace PTL
