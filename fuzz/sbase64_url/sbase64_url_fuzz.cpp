// SBase64 links come from users and web pages: decode them through the C
// API's parser (its 2048-byte buffer must never overflow) and send every
// decoded URL through the log helper.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "data_pipe/http_log_text.h"
#include "task_manager/qj_download_lib.h"
#include "task_manager/sbase64_url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  const char* text = reinterpret_cast<const char*>(data);
  TAG_SBASE64_URL_INFO info;
  if (GetReallyUrlFromSBase64Url(text, static_cast<uint32_t>(size), &info) == QJ_API_SUCCESS) {
    (void)UrlForLog(info.strRealUrl);
  }
  char buffer[2048];
  if (QJParserSBase64Url(text, static_cast<int32_t>(size), buffer) == QJ_API_SUCCESS) {
    if (std::memchr(buffer, '\0', sizeof(buffer)) == nullptr) __builtin_trap();
  }
  (void)UrlForLog(std::string(text, size));
  return 0;
}
