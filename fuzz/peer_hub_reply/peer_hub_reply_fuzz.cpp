// The peer hub's plain reply to the peer query: the common-field check of
// framing B (command 60), then the reply parser with its peer records.
#include <cstddef>
#include <cstdint>

#include "query/hub_package.h"
#include "query/p2sp_hub_commands.h"
#include "support/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t* walk = data;
  int32_t remain = static_cast<int32_t>(size);
  PlainPackCommonField common;
  const int32_t ret = ParsePlainPackCommonField(walk, remain, 60, &common, kParseZeroIsOk);
  FUZZ_CHECK(remain >= 0 && walk >= data && walk + remain <= data + size);
  if (ret != 0) return 0;
  QueryP2pResResponse out;
  if (ProtocolQueryP2pRes::ParseReply(walk, remain, out) == 0) {
    FUZZ_CHECK(out.peerCount <= ProtocolQueryP2pRes::kMaxPeers);
    FUZZ_CHECK(out.peers.size() == out.peerCount);
    for (const P2PResourceInfo& p : out.peers) FUZZ_CHECK(p.peerId.size() <= size);
  }
  return 0;
}
