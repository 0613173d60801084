// Text operations on URLs and their parts.
//
// Free functions without state; URL texts are byte strings of unknown
// encoding and are handled byte by byte.
//
// url::UrlDecode is defined in this header on purpose: the foundation layer
// (the JSON helper in utility) decodes stored texts with it, and utility must
// not link against this module, which sits above it.
#pragma once

#include <string>

namespace url {

namespace detail {

// Value of one hexadecimal digit (either case), or -1.
inline int HexDigitValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace detail

// Returns a new text in which every "+" is a space and every "%" followed by
// two hexadecimal digits (either case, both inside the text) is the byte they
// give. A "%" without two digits after it is copied as it is, as is every
// other byte. Never fails.
inline std::string UrlDecode(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    const char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < n) {
      int hi = detail::HexDigitValue(static_cast<unsigned char>(text[i + 1]));
      int lo = detail::HexDigitValue(static_cast<unsigned char>(text[i + 2]));
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>((hi << 4) | lo);
        i += 2;
      } else {
        out += c;
      }
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace url
