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
  // Bounded, whatever the reply claims.
  FUZZ_CHECK(r.peers.size() <= ProtocolQueryAllPeer::kMaxPeers);
  FUZZ_CHECK(r.levelStrategies.size() <= ProtocolQueryAllPeer::kMaxLevelStrategies);
  FUZZ_CHECK(r.relayPeers.size() <= ProtocolQueryAllPeer::kMaxSuperNodes);
  // Enum fields hold only values their schema names.
  for (const RelayPeerInfo& relay : r.relayPeers) FUZZ_CHECK(relay.hubType <= 6);
  std::set<uint32_t> flags;
  for (const QueryAllPeerLevelStrategy& s : r.levelStrategies) {
    FUZZ_CHECK(flags.insert(s.strategyFlag).second);  // one per flag
    FUZZ_CHECK(s.globalThreshold % 1024 == 0 && s.globalThreshold <= 0xFFFFFFFFull * 1024);
    FUZZ_CHECK(s.strategyMode <= 1 && s.peerPriority <= 0x7FFFFFFF);
  }
  for (size_t i = 0; i < r.peers.size(); ++i) {
    FUZZ_CHECK(r.peers[i] == &out.peerStore[i]);
    // An address is one of the two lengths the reply may carry.
    FUZZ_CHECK(r.peers[i]->tcpPortV4 == 0 || r.peers[i]->tcpPortV6 == 0);
    FUZZ_CHECK(r.peers[i]->hubType <= 6 && r.peers[i]->peerFlag <= 2);
  }
  return 0;
}
