// The peer-query service's reply to the all-peer query: the 20-byte header
// and a QueryPeerResp, unpacked and mapped into peers, level strategies and
// relay peers.
#include <cstddef>
#include <cstdint>
#include <set>

#include "query/p2sp_hub_commands.h"
#include "support/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  QueryAllPeerResponse out;
  if (ProtocolQueryAllPeer::ParsePlainPackage(data, static_cast<uint32_t>(size), out) != 0)
    return 0;
  const QueryAllPeerResp& r = out.resp;
  FUZZ_CHECK(r.result == 0);
  FUZZ_CHECK(r.peers.size() == out.peerStore.size());
  std::set<uint32_t> flags;
  for (const QueryAllPeerLevelStrategy& s : r.levelStrategies) {
    FUZZ_CHECK(flags.insert(s.strategyFlag).second);  // one per flag
    FUZZ_CHECK(s.globalThreshold % 1024 == 0 && s.globalThreshold <= 0xFFFFFFFFull * 1024);
  }
  for (size_t i = 0; i < r.peers.size(); ++i) {
    FUZZ_CHECK(r.peers[i] == &out.peerStore[i]);
    // An address is one of the two lengths the reply may carry.
    FUZZ_CHECK(r.peers[i]->tcpPortV4 == 0 || r.peers[i]->tcpPortV6 == 0);
  }
  return 0;
}
