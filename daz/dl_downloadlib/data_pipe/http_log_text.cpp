#include "data_pipe/http_log_text.h"

#include "data_pipe/http_response_header.h"
#include "utility/uri.h"

namespace {

bool IsCredentialField(const std::string& name) {
  static const char* const kNames[] = {"Authorization", "Proxy-Authorization", "Cookie",
                                       "Set-Cookie"};
  for (const char* n : kNames) {
    if (HttpResponseHeader::is_equalex(name, std::string(n))) return true;
  }
  return false;
}

}  // namespace

std::string RedactHeaderText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    const size_t stop = end == std::string::npos ? text.size() : end + 1;
    std::string line = text.substr(start, stop - start);
    const size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::string name = line.substr(0, colon);
      while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
      if (IsCredentialField(name)) {
        std::string ending;
        if (!line.empty() && line.back() == '\n')
          ending = line.size() >= 2 && line[line.size() - 2] == '\r' ? "\r\n" : "\n";
        line = line.substr(0, colon + 1) + " ***" + ending;
      }
    }
    out += line;
    start = stop;
  }
  return out;
}

std::string PathForLog(const std::string& fullPath) {
  return fullPath.substr(0, fullPath.find_first_of("?#"));
}

std::string UrlForLog(const Uri& uri) {
  Uri copy = uri;
  copy.set_full_path(PathForLog(uri.full_path()));
  return copy.to_noauth_string();
}

std::string UrlTextForLog(const std::string& url) {
  Uri uri;
  if (Uri::ParseUrl(url, uri)) return UrlForLog(uri);
  std::string text = PathForLog(url);
  const size_t scheme = text.find("://");
  const size_t authority = scheme == std::string::npos ? 0 : scheme + 3;
  const size_t slash = text.find('/', authority);
  const size_t at = text.rfind('@', slash == std::string::npos ? std::string::npos : slash);
  if (at != std::string::npos && at >= authority) text.erase(authority, at + 1 - authority);
  return text;
}
