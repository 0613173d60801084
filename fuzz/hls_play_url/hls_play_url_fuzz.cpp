// An HLS play URL comes from the host's player. Whatever it holds, the
// reading either fails or gives a playlist URL of at most 10240 bytes with
// a 32-digit key, and the same text reads the same twice.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Corvekit/framework/hls_play_url.h"
#include "support/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  corvekit::ParsePlayUrlInfo a, b;
  const bool ok = corvekit::HlsPlayUrl::ParseVodPlayUrl(text, a);
  FUZZ_CHECK(corvekit::HlsPlayUrl::ParseVodPlayUrl(text, b) == ok);
  if (ok) {
    FUZZ_CHECK(!a.url.empty() && a.url.size() <= corvekit::HlsPlayUrl::kMaxDecoded);
    FUZZ_CHECK(a.key.size() == 32 && a.key == b.key && a.url == b.url);
  }
  return 0;
}
