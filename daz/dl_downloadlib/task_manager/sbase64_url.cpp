/*
 * Parses and builds sbase64 links as two inverse operations. The parser strips the scheme, undoes
 * the optional trailing forms, decodes, then checks the markers and the characters of the URL; the
 * record is written only after every check has passed.
 */
#include "task_manager/sbase64_url.h"

#include <strings.h>

#include "task_manager/qj_download_lib.h"
#include "utility/base64.h"

namespace {

constexpr char kScheme[] = "sbase64://";
constexpr size_t kSchemeLen = sizeof(kScheme) - 1;

bool IsBase64Char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/' || c == '-' || c == '_';
}

}  // namespace

int32_t GetReallyUrlFromSBase64Url(const char* text, uint32_t length, TAG_SBASE64_URL_INFO* info) {
  if (text == nullptr || length < kSchemeLen || info == nullptr) return QJ_API_PARAM_ERROR;
  if (strncasecmp(text, kScheme, kSchemeLen) != 0) return QJ_API_PARAM_ERROR;
  std::string payload(text + kSchemeLen, length - kSchemeLen);
  // The slash goes before the padding, so "...bw==/" loses both. No Base64 data is lost: text
  // ending in "ZZ" encodes to a last character of "a", "o" or "g".
  if (!payload.empty() && payload.back() == '/') payload.pop_back();
  while (!payload.empty() && payload.back() == '=') payload.pop_back();
  if (payload.empty()) return QJ_API_SBASE64_PARSE_FAILED;
  for (char& c : payload) {
    if (!IsBase64Char(c)) return QJ_API_SBASE64_PARSE_FAILED;
    if (c == '-') c = '+';
    if (c == '_') c = '/';
  }
  // One leftover character holds 6 bits, less than a byte, so such a length cannot be Base64.
  if (payload.size() % 4 == 1) return QJ_API_SBASE64_PARSE_FAILED;
  const std::string decoded = Base64Decode(payload);
  if (decoded.size() <= 4 || decoded.compare(0, 2, "AA") != 0 ||
      decoded.compare(decoded.size() - 2, 2, "ZZ") != 0) {
    return QJ_API_SBASE64_PARSE_FAILED;
  }
  std::string url = decoded.substr(2, decoded.size() - 4);
  for (unsigned char c : url) {
    if (c <= 0x20 || c == 0x7f) return QJ_API_SBASE64_PARSE_FAILED;
  }
  info->strRealUrl = std::move(url);
  return QJ_API_SUCCESS;
}

std::string MakeSBase64Url(const std::string& url) {
  return std::string(kScheme) + Base64Encode("AA" + url + "ZZ");
}
