// A player's request to the play server comes from any local program: the
// play URL's path and the Range header are read from it. Input: the path,
// a newline, the Range value, a newline, the file size in decimal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "vod_play/vod_request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  size_t a = text.find('\n');
  std::string uri = text.substr(0, a);
  std::string rangeValue, sizeText;
  if (a != std::string::npos) {
    size_t b = text.find('\n', a + 1);
    rangeValue = text.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
    if (b != std::string::npos) sizeText = text.substr(b + 1, 19);
  }
  vod::PlayPath parts;
  (void)vod::SplitPlayPath(uri, parts);
  (void)vod::UriForLog(uri);
  const uint64_t fileSize = std::strtoull(sizeText.c_str(), nullptr, 10);
  vod::ByteRange r;
  if (vod::ParseRange(&rangeValue, fileSize, r) == vod::RangeAnswer::kPartial) {
    // A partial answer always lies inside the file and is not empty.
    if (r.length == 0 || r.first >= fileSize || r.length > fileSize - r.first) std::abort();
  }
  return 0;
}
