/*
 * Builds two HTTP header texts in a caller's string and recognises a gateway page in raw received
 * bytes. Both builders empty the output before they read their other arguments, so those must not
 * refer to the same string.
 */
#include "utility/pal_http_text.h"

#include <cstring>
#include <string_view>

void make_http_respone(std::string& out, uint64_t content_length,
                       const std::string& resource_line) {
  out.clear();
  out += "HTTP/1.1 200 OK\r\n";
  out += "Server: nginx\r\n";
  out += "Content-Length: ";
  out += std::to_string(content_length);
  out += "\r\n";
  out += "Connection: close\r\n";
  if (!resource_line.empty()) {
    out += "ResourceLine: ";
    out += resource_line;
    out += "\r\n";
  }
  out += "\r\n";
}

void make_error_http_header(std::string& out, const std::string& status_line,
                            const std::string& extra_header) {
  out.clear();
  if (status_line.empty() || extra_header.empty()) return;
  out += status_line;
  out += "\r\n";
  out += extra_header;
  out += "\r\n";
}

bool is_cmwap_prompt_page(const char* data, int32_t length) {
  if (data == nullptr || length <= 0) return false;
  // The received bytes need not be terminated: every search stays inside them.
  std::string_view page(data, static_cast<size_t>(length));
  if (page.find("HTTP/1.1 200 ") == std::string_view::npos) return false;
  constexpr std::string_view kContentType = "Content-Type:";
  // Matching is case-sensitive and takes the first occurrence only, so a second Content-Type
  // header is not looked at.
  size_t name = page.find(kContentType);
  if (name == std::string_view::npos) return false;
  size_t value_start = name + kContentType.size();
  size_t line_end = page.find("\r\n", value_start);
  if (line_end == std::string_view::npos) return false;
  std::string_view value = page.substr(value_start, line_end - value_start);
  // The value still includes the space after the colon. A marker starting at offset 55 ends at
  // byte 63 and is found; one starting at 56 loses its last byte to the cut.
  if (value.size() > 63) value = value.substr(0, 63);
  return value.find("vnd.wap.") != std::string_view::npos;
}
