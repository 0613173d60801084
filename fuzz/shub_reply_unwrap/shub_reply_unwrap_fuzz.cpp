// The SHUB client's unwrapping of a reply body: gateway status, the
// per-query key's length-prefixed ciphertext, the package key. The first
// byte picks the forms, the next 16 are the per-query key, the rest is the
// body as the hub sent it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "hub_client/hub_client_shub.h"
#include "support/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 17) return 0;
  const uint8_t forms = data[0];
  const uint8_t* key = data + 1;
  const uint8_t* body = data + 17;
  const size_t length = size - 17;
  std::string plain;
  const int ret = HubClientSHUB::UnwrapReply(body, length, (forms & 1) != 0, (forms & 2) != 0, (forms & 4) != 0,
                                             key, plain);
  if (ret == 0) {
    FUZZ_CHECK(plain.size() <= length);
    if (forms & 4) FUZZ_CHECK(plain.size() >= 12);
  }
  return 0;
}
