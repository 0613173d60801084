// URLs come from users, servers (redirects) and the hub: parse them, compose
// them again and resolve a redirect of the same text against them.
#include <cstddef>
#include <cstdint>
#include <string>

#include "utility/uri.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  Uri uri;
  if (Uri::ParseUrl(text, uri)) {
    (void)uri.to_string();
    Uri redirected;
    Uri::RedirectTo(uri, text, redirected);
    (void)redirected.to_string();
  }
  (void)Uri::get_file_pos(text);
  return 0;
}
