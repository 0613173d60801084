// The framework library's reading of an HLS play URL: a URL whose query
// carries the playlist URL and its request texts, each Base64-encoded:
// "ur" (the playlist URL, 1 to 2048 bytes as written), "us" (user), "ps"
// (password), "ck" (cookie) and "ru" (referrer). The task's key is the MD5
// digest of the decoded playlist URL, as 32 lowercase hex digits. The URL
// comes from the host's player: everything in it is outside input.
#pragma once

#include <cstdint>
#include <string>

namespace corvekit {

struct ParsePlayUrlInfo {
  std::string url, user, password, cookie, refUrl;
  std::string key;
  uint32_t concurrency = 3;
};

class HlsPlayUrl {
 public:
  static constexpr size_t kMaxUrlParam = 2048;
  // Longest decoded text.
  static constexpr size_t kMaxDecoded = 10240;

  // False when the URL does not parse, "ur" is empty or longer than 2048
  // bytes, or a present parameter does not decode to 1 to 10240 bytes.
  // The concurrency is the setting "uint32_hls_vod_concurrency" of "hls"
  // (default 3).
  static bool ParseVodPlayUrl(const std::string& playUrl, ParsePlayUrlInfo& out);
};

}  // namespace corvekit
