#include "Corvekit/framework/hls_play_url.h"

#include <cstdio>
#include <map>

#include "utility/uri.h"
#include "utility/setting.h"
#include "utility/dl_crypto.h"
#include "utility/base64.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"

namespace corvekit {
namespace {

SLogId g_log("hls_task");

// An absent or empty parameter stays empty; a present one must decode.
bool Decode(const std::map<std::string, std::string>& query, const char* name, std::string& out) {
  auto it = query.find(name);
  if (it == query.end() || it->second.empty()) return true;
  out = Base64Decode(it->second);
  if (out.empty() || out.size() > HlsPlayUrl::kMaxDecoded) {
    SLOG_ERROR(g_log, "base64 decode err");
    out.clear();
    return false;
  }
  return true;
}

std::string Md5LowerHex(const std::string& text) {
  DlCrypto::MD5 md5;
  md5.update(text.data(), text.size());
  unsigned char digest[DlCrypto::MD5::kDigestLength];
  md5.finish(digest);
  std::string out;
  char hex[3];
  for (unsigned char c : digest) {
    std::snprintf(hex, sizeof hex, "%02x", c);
    out += hex;
  }
  return out;
}

}  // namespace

bool HlsPlayUrl::ParseVodPlayUrl(const std::string& playUrl, ParsePlayUrlInfo& out) {
  Uri uri;
  if (!Uri::ParseUrl(playUrl, uri)) return false;
  std::map<std::string, std::string> query;
  uri.query(query);
  auto ur = query.find("ur");
  if (ur == query.end() || ur->second.empty() || ur->second.size() > kMaxUrlParam) return false;
  ParsePlayUrlInfo info;
  if (const Setting* setting = SingletonEx<Setting>::GetInstance()) {
    info.concurrency = setting->GetUInt32("hls", "uint32_hls_vod_concurrency", 3);
  }
  if (!Decode(query, "ur", info.url) || info.url.empty()) return false;
  if (!Decode(query, "us", info.user) || !Decode(query, "ps", info.password) ||
      !Decode(query, "ck", info.cookie) || !Decode(query, "ru", info.refUrl)) {
    return false;
  }
  info.key = Md5LowerHex(info.url);
  out = std::move(info);
  return true;
}

}  // namespace corvekit
