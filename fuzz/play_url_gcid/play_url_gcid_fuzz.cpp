// Play URLs reach the video controller from the playback engine, which takes
// them from the host; the GCID found in one names files in the play cache.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Corvekit/play_cache_mark.h"
#include "support/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string url(reinterpret_cast<const char*>(data), size);
  std::string gcid = "untouched";
  if (corvekit::ParseUrlGcid(url, &gcid)) {
    FUZZ_CHECK(gcid.size() < url.size());
    FUZZ_CHECK(url.find(gcid) != std::string::npos);
    if (corvekit::IsSafeGcid(gcid)) {
      FUZZ_CHECK(gcid.find('/') == std::string::npos && gcid.find('.') == std::string::npos);
      FUZZ_CHECK(corvekit::MarkPath("/c", gcid).size() == 45);
    }
  } else {
    FUZZ_CHECK(gcid == "untouched");
  }
  return 0;
}
