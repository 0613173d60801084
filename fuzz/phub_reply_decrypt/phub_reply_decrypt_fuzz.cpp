// The PHUB IPv6 client's reply decryption: the first byte picks the header
// size (even: 13 bytes, odd: 20), the rest is the reply as received.
#include <cstddef>
#include <cstdint>
#include <string>

#include "hub_client/hub_client_phub_ipv6.h"
#include "support/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  const bool longHeader = (data[0] & 1) != 0;
  std::string reply(reinterpret_cast<const char*>(data + 1), size - 1);
  uint32_t n = static_cast<uint32_t>(reply.size());
  if (HubClientPHubIPv6::DecryptPlainPack(n, reinterpret_cast<uint8_t*>(reply.data()), longHeader) != 0) return 0;
  const uint32_t h = longHeader ? HubClientPHubIPv6::kLongHeader : HubClientPHubIPv6::kShortHeader;
  FUZZ_CHECK(n >= h && n < reply.size());
  const uint8_t* word = reinterpret_cast<const uint8_t*>(reply.data()) + (longHeader ? 16 : 9);
  const uint32_t length = static_cast<uint32_t>(word[0]) | static_cast<uint32_t>(word[1]) << 8 |
                          static_cast<uint32_t>(word[2]) << 16 | static_cast<uint32_t>(word[3]) << 24;
  FUZZ_CHECK(length == n - h);
  return 0;
}
