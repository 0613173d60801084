#include "ptl/ptl_stat_copy.h"

#include <cstring>

namespace {

// Six words: family, the 16 address bytes, scope id.
uint32_t* PutNetIP(uint32_t* w, const PTL::NetIP& ip) {
  w[0] = ip.family;
  std::memcpy(w + 1, ip.address, 16);
  w[5] = ip.scopeId;
  return w + 6;
}

void PutPingSN(uint32_t* w, const PTL::PtlPingSNStat& s) {
  const uint32_t counters[7] = {s.resolutions,      s.getMySNRequests, s.getMySNResponses,
                                s.getMySNSuccesses, s.pingSNRequests,  s.pingSNResponses,
                                s.pingSNTimeouts};
  std::memcpy(w, counters, sizeof(counters));
  w = PutNetIP(w + 7, s.natServer);
  *w++ = s.natServerPort;
  PutNetIP(w, s.external);
}

template <class Block>
void PutWords(uint32_t* w, const Block& b) {
  static_assert(sizeof(Block) % 4 == 0, "a block of whole words");
  std::memcpy(w, &b, sizeof(Block));
}

}  // namespace

void PtlCopyTransportStat(const PTL::PtlGlobalStat& live, PtlGlobalStat* out) {
  static_assert(kPtlBlockSizes[0] == 7 && kPtlBlockSizes[4] == 20 && kPtlBlockSizes[5] == 20,
                "the address blocks' layout");
  static_assert(sizeof(PTL::PtlNatCheckStat) == kPtlBlockSizes[1] * 4, "NAT check words");
  static_assert(sizeof(PTL::PtlUPnPStat) == kPtlBlockSizes[2] * 4, "UPnP words");
  static_assert(sizeof(PTL::PtlPingServerStat) == kPtlBlockSizes[3] * 4, "ping server words");
  if (out == nullptr) return;
  out->local[0] = live.netInfo->localIPv4;
  PutNetIP(out->local + 1, live.netInfo->localIPv6);
  PutWords(out->natCheck, *live.natCheck);
  PutWords(out->upnp, *live.upnp);
  PutWords(out->pingServer, *live.pingServer);
  PutPingSN(out->snV4, *live.ipv4PingSN);
  PutPingSN(out->snV6, *live.ipv6PingSN);
}
