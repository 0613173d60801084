// Detection descriptions come from the host through the engine's API: read
// them as the HTTP bandwidth probe does.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bwe_http/bwe_http.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string id;
  std::vector<std::string> urls;
  (void)BWEBasedHttp::ParseDetectionInfo(std::string(reinterpret_cast<const char*>(data), size), &id,
                                         &urls);
  return 0;
}
