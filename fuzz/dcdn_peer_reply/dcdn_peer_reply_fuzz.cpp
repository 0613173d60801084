// The DCDN hub's plain reply to the DCDN peer query: the common-field check
// of framing B (command 92), then the reply parser with its edge-peer
// records.
#include <cstddef>
#include <cstdint>

#include "query/hub_package.h"
#include "query/p2sp_hub_commands.h"
#include "support/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const uint8_t* walk = data;
  int32_t remain = static_cast<int32_t>(size);
  PlainPackCommonField common;
  const int32_t ret = ParsePlainPackCommonField(walk, remain, 92, &common, kParseZeroIsOk);
  FUZZ_CHECK(remain >= 0 && walk >= data && walk + remain <= data + size);
  if (ret != 0) return 0;
  DcdnPeerQueryResponse out;
  if (ProtocolDcdnPeerQuery::ParseReply(walk, remain, out) == 0) {
    // Every record took at least its length word and its fields.
    FUZZ_CHECK(out.peers.size() * 26 <= static_cast<size_t>(remain));
    FUZZ_CHECK(out.peers.size() <= out.dcdnPeerResNum);
    for (const P2PResourceInfo& p : out.peers) FUZZ_CHECK(p.peerId.size() <= size);
  }
  return 0;
}
