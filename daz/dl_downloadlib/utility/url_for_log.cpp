#include "utility/url_for_log.h"

std::string UrlForLog(const std::string& url) {
  // The authority starts after "scheme://" (or "//" of a target without a
  // scheme, or at the start of a text without either) and ends where the
  // path, the query or the fragment begins (RFC 3986 3.2).
  const size_t scheme = url.find("://");
  size_t authority = 0;
  if (scheme != std::string::npos) {
    authority = scheme + 3;
  } else if (url.compare(0, 2, "//") == 0) {
    authority = 2;
  }
  const size_t end = url.find_first_of("/?#", authority);
  std::string text = url;
  const size_t at = text.rfind('@', end == std::string::npos ? std::string::npos : end);
  if (at != std::string::npos && at >= authority) text.erase(authority, at + 1 - authority);
  return text.substr(0, text.find_first_of("?#", authority));
}
