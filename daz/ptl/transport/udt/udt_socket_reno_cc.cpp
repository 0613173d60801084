#include "ptl/transport/udt/udt_socket_reno_cc.h"

#include <algorithm>
#include <cstdlib>

namespace PTL {

namespace {
// Four times the handshake's 327680 bytes, in whole segments: half the
// window a receiver of this engine advertises. The congestion window
// counts the segments still on the path (not those the bitmap has
// acknowledged), the receiver's window everything from the first missing
// byte; with a loss holding that edge for two round trips, the path stays
// full at this rate without the stream reaching the receiver's edge, and
// so without the burst that the edge's release would send. A receiver that
// advertises less (older engines) limits the flight by its window.
constexpr uint32_t kMaxCwndBytes = 4 * 327680;

uint32_t CapFor(uint32_t m) {
  if (m == 0 || m >= kMaxCwndBytes) return m;
  return kMaxCwndBytes / m * m;
}
}  // namespace

UdtSocketRenoCC::UdtSocketRenoCC(uint32_t m)
    : maxPacketSize(m),
      cwnd(m),
      minCwnd(m),
      ssthresh(CapFor(m)),
      minSsthresh(16 * m),
      maxCwnd(CapFor(m)) {}

void UdtSocketRenoCC::HandlePacketAck() {
  uint32_t increment = cwnd < ssthresh
                           ? maxPacketSize
                           : (cwnd == 0 ? maxPacketSize : maxPacketSize * maxPacketSize / cwnd);
  cwnd = std::min(cwnd + increment, maxCwnd);
  if (lossCount != 0) {
    lossCount = 0;
    rtoMultiplier = 2;
  }
}

void UdtSocketRenoCC::HandlePacketLost(bool timeout) {
  ssthresh = std::max(static_cast<uint32_t>(static_cast<uint64_t>(cwnd) * 7 / 8), minSsthresh);
  if (timeout)
    cwnd = std::max(static_cast<uint32_t>(static_cast<uint64_t>(cwnd) * 3 / 4), minCwnd);
  else
    cwnd = ssthresh;
  ++lossCount;
  if (lossCount > 10) rtoMultiplier = std::min<uint32_t>(rtoMultiplier * 2, 1024);
}

void UdtSocketRenoCC::UpdateRTT(uint32_t sample) {
  uint32_t r = sample == 0 ? 1 : sample;
  if (firstRttSample) {
    firstRttSample = false;
    rttVar = r;
    rto = sample >= 31 ? sample : 30;
    return;
  }
  int32_t err = static_cast<int32_t>(r) - static_cast<int32_t>(srtt);
  srtt = static_cast<uint32_t>(static_cast<int32_t>(srtt) + err / 8);
  int32_t absErr = err < 0 ? -err : err;
  rttVar = static_cast<uint32_t>(static_cast<int32_t>(rttVar) +
                                 (absErr - static_cast<int32_t>(rttVar)) / 4);
  rto = std::min<uint32_t>(srtt + 4 * rttVar, 15000);
}

std::string UdtSocketRenoCC::ToString() const {
  return "cwnd:" + std::to_string(cwnd) + ", ssthresh:" + std::to_string(ssthresh) +
         ", srtt:" + std::to_string(srtt) + ", rttVar:" + std::to_string(rttVar) +
         ", rto:" + std::to_string(rto) + ", rtoMultiplier:" + std::to_string(rtoMultiplier) +
         ", lossCount:" + std::to_string(lossCount);
}

}  // namespace PTL
