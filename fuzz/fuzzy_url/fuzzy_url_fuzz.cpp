// Fuzzy download URLs come from the host, which takes them from web pages
// and links; an SBase64 link inside is decoded before the kind is chosen.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

#include "support/fuzz_checks.h"
#include "task_manager/fuzzy_task.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const int32_t type = FuzzyTask::GetTaskTypeFromUrl(text);
  FUZZ_CHECK(type == 0 || type == 1 || type == 16);
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // A plain (not SBase64) URL is HLS exactly when it names a playlist.
  if (lower.compare(0, 10, "sbase64://") != 0 && type != 0) {
    const bool m3u8 = (lower.size() >= 5 && lower.compare(lower.size() - 5, 5, ".m3u8") == 0) ||
                      lower.find("m3u8?") != std::string::npos;
    FUZZ_CHECK((type == 16) == m3u8);
  }
  const bool plain = FuzzyTask::IsPlainName(text);
  if (plain) FUZZ_CHECK(text.find('/') == std::string::npos && text != "." && text != "..");
  return 0;
}
