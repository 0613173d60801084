// Cookie texts come from servers (Set-Cookie) and from the task's user: parse
// one and match it against a host taken from the same bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "data_pipe/http_cookie.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  HttpCookie cookie("site.test", "");
  if (HttpCookie::ConvertStringToCookie(text, cookie)) {
    (void)cookie.DomainMatch(text.substr(size / 2));
    (void)cookie.DomainMatch("img.site.test");
    HttpCookie copy = cookie;
    (void)(copy == cookie);
  }
  return 0;
}
