#include "data_pipe/http_log_text.h"

#include "data_pipe/http_response_header.h"
#include "utility/uri.h"

namespace {

bool IsOneOf(const std::string& name, std::initializer_list<const char*> names) {
  for (const char* n : names) {
    if (HttpResponseHeader::is_equalex(name, std::string(n))) return true;
  }
  return false;
}

bool IsCredentialField(const std::string& name) {
  return IsOneOf(name, {"Authorization", "Proxy-Authorization", "Cookie", "Set-Cookie"});
}

bool IsUrlField(const std::string& name) {
  return IsOneOf(name, {"Location", "Content-Location", "Referer"});
}

// The line ending of `line` ("\r\n", "\n" or none).
std::string EndingOf(const std::string& line) {
  if (line.empty() || line.back() != '\n') return "";
  return line.size() >= 2 && line[line.size() - 2] == '\r' ? "\r\n" : "\n";
}

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// A request line "METHOD target VERSION" with its target as logs show it.
std::string RequestLineForLog(const std::string& line) {
  const size_t first = line.find(' ');
  const size_t last = line.rfind(' ');
  if (first == std::string::npos || last <= first) return line;
  const std::string target = line.substr(first + 1, last - first - 1);
  return line.substr(0, first + 1) + UrlForLog(target) + line.substr(last);
}

}  // namespace

std::string RedactHeaderText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  size_t start = 0;
  bool firstLine = true;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    const size_t stop = end == std::string::npos ? text.size() : end + 1;
    std::string line = text.substr(start, stop - start);
    const size_t colon = line.find(':');
    const size_t space = line.find(' ');
    if (firstLine && space != std::string::npos && (colon == std::string::npos || space < colon)) {
      // The request line (a status line has no target and stays as it is).
      if (line.compare(0, 5, "HTTP/") != 0) line = RequestLineForLog(line);
    } else if (colon != std::string::npos) {
      std::string name = line.substr(0, colon);
      while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
      if (IsCredentialField(name)) {
        line = line.substr(0, colon + 1) + " ***" + EndingOf(line);
      } else if (IsUrlField(name)) {
        line = line.substr(0, colon + 1) + " " + UrlForLog(Trim(line.substr(colon + 1))) +
               EndingOf(line);
      }
    }
    firstLine = false;
    out += line;
    start = stop;
  }
  return out;
}

std::string PathForLog(const std::string& fullPath) { return UrlForLog(fullPath); }

std::string UrlForLog(const Uri& uri) { return UrlForLog(uri.to_noauth_string()); }
