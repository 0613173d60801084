// Reno-style congestion control of one UDT send buffer: a window in bytes
// that grows by a segment per acknowledged segment in slow start and by about a
// segment per window after it, and the retransmission timeout with the
// back-off factor the retransmission scan multiplies it by. No timers, no
// I/O: the send buffer feeds it and reads cwnd, rto and rtoMultiplier.
#pragma once

#include <cstdint>
#include <string>

namespace PTL {

class UdtSocketRenoCC {
 public:
  explicit UdtSocketRenoCC(uint32_t maxPacketSize);

  void HandlePacketAck();
  // timeout false: a fast retransmit; true: a retransmission scan that sent
  // at least one segment again.
  void HandlePacketLost(bool timeout);
  void UpdateRTT(uint32_t sampleMs);
  std::string ToString() const;

  uint32_t maxPacketSize;
  uint32_t cwnd;
  uint32_t minCwnd;
  uint32_t ssthresh;
  uint32_t minSsthresh;
  uint32_t maxCwnd;
  uint32_t srtt = 0;
  uint32_t rttVar = 3000;
  uint32_t rto = 3000;
  uint32_t lossCount = 0;
  uint32_t rtoMultiplier = 2;
  bool firstRttSample = true;
};

}  // namespace PTL
