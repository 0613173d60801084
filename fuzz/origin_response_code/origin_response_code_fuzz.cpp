// An origin's HTTP answer: the status and the values of the headers
// "x-qos-err-desc" and "x-qos-storage-class" as the server sent them. The
// input is two status bytes, then the two values separated by a newline.
#include <cstddef>
#include <cstdint>
#include <string>

#include "download_dispatcher/origin_response_code.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int status = data[0] << 8 | data[1];
  const std::string rest(reinterpret_cast<const char*>(data + 2), size - 2);
  const size_t cut = rest.find('\n');
  const std::string desc = rest.substr(0, cut);
  const std::string storage = cut == std::string::npos ? std::string() : rest.substr(cut + 1);
  (void)OriginResponseCode(status, desc, storage);
  return 0;
}
