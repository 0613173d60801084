// The IPv6 ping hub's reply: the 13-byte header and a PingResp, whose
// ClientIP becomes an address text only when it holds exactly 16 bytes.
#include <cstddef>
#include <cstdint>

#include "query/ping_ipv6_protocols.h"
#include "support/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  PingIPv6Response out;
  const int32_t ret = ProtocolPingIPv6::ParsePlainPackage(data, static_cast<uint32_t>(size), out);
  FUZZ_CHECK(ret == 0 || ret == 115010);
  FUZZ_CHECK(out.clientIP.size() <= 39);
  FUZZ_CHECK(out.clientIP.empty() || size >= 13 + 18);
  return 0;
}
