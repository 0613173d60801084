// Response headers come from any server a download or the hub talks to.
#include "support/http_decode_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzHttpDecode(false, data, size);
  return 0;
}
