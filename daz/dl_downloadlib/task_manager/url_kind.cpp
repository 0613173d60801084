#include "task_manager/url_kind.h"

#include <algorithm>
#include <cctype>

UrlKind GuessUrlKind(const std::string& url) {
  std::string lower(url);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const auto starts = [&](const char* prefix) { return lower.rfind(prefix, 0) == 0; };
  if (!starts("http://") && !starts("https://") && !starts("ftp://") && !starts("qstp://") &&
      !starts("jvn://")) {
    return UrlKind::kUnsupported;
  }
  const bool m3u8 = (lower.size() >= 5 && lower.compare(lower.size() - 5, 5, ".m3u8") == 0) ||
                    lower.find("m3u8?") != std::string::npos;
  return m3u8 ? UrlKind::kPlaylist : UrlKind::kFile;
}
