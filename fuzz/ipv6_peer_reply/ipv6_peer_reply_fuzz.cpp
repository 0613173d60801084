// The IPv6 peer gateway's reply: the 13-byte header and a QueryResp,
// unpacked and mapped into peer records.
#include <cstddef>
#include <cstdint>

#include "query/p2sp_hub_commands.h"
#include "support/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  QueryP2pIPv6ResResponse out;
  if (ProtocolQueryP2pIPv6Res::ParsePlainPackage(data, static_cast<uint32_t>(size), out) != 0) return 0;
  // Every peer came from a record of the reply, each at least 16 address
  // bytes long.
  FUZZ_CHECK(out.peers.size() * 16 <= size);
  FUZZ_CHECK(out.interval <= out.queryInterval || out.queryInterval > 0xFFFF);
  return 0;
}
