// Request headers come from other local programs talking to the play server.
#include "support/http_decode_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzHttpDecode(true, data, size);
  return 0;
}
