/*
 * Turns bytes, integers and addresses into text and back, and splits text at delimiter characters.
 * The functions keep no state. The std::string overloads hand their data and size to the pointer
 * versions, both hex cases share one encoder, and the 8-bit and 16-bit parsers narrow the result
 * of the 32-bit ones. Decoding hex does not report bad characters; IsValidHex is the separate test
 * for them.
 */
#include "ptl/transport/core/string_utility.h"

#include <arpa/inet.h>
#include <uv.h>

#include <cstdio>
#include <cstdlib>

namespace PTL {
namespace {

// digits holds the 16 characters for the values 0 to 15. The high half of a byte comes first, so
// 0xAF gives "AF" or "af".
std::string Hex(const unsigned char* data, size_t n, const char* digits) {
  std::string out;
  out.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 0x0F];
  }
  return out;
}

}  // namespace

std::string StringUtility::ToHex(const unsigned char* data, size_t n) {
  return Hex(data, n, "0123456789ABCDEF");
}
std::string StringUtility::ToHex(const std::string& s) {
  return ToHex(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}
std::string StringUtility::ToHexLower(const unsigned char* data, size_t n) {
  return Hex(data, n, "0123456789abcdef");
}
std::string StringUtility::ToHexLower(const std::string& s) {
  return ToHexLower(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

// 255 can serve as the mark for no digit because real digits stop at 15.
bool StringUtility::IsValidHex(char c) { return FromHex(c) != 255; }
bool StringUtility::IsValidHex(const char* text, size_t n) {
  // An empty text passes as valid.
  for (size_t i = 0; i < n; ++i)
    if (!IsValidHex(text[i])) return false;
  return true;
}
bool StringUtility::IsValidHex(const std::string& s) { return IsValidHex(s.data(), s.size()); }

unsigned char StringUtility::FromHex(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned char>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<unsigned char>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<unsigned char>(c - 'a' + 10);
  return 255;
}

unsigned char StringUtility::FromHex(char hi, char lo) {
  // '4' and 'F' give 4 * 16 + 15 = 79. The result is cut to one byte, so the 255 of a bad
  // character does not show: 'G' and '0' give 4080, cut to 240.
  return static_cast<unsigned char>(FromHex(hi) * 16 + FromHex(lo));
}

std::string StringUtility::FromHex(const char* text, size_t n) {
  std::string out;
  size_t i = 0;
  // "ABC" becomes 0x0A, 0xBC. Taking one character first leaves an even count, which keeps text[i
  // + 1] inside the text in the loop below.
  if (n % 2 == 1) {
    out += static_cast<char>(FromHex(text[0]));
    i = 1;
  }
  for (; i < n; i += 2) out += static_cast<char>(FromHex(text[i], text[i + 1]));
  return out;
}
std::string StringUtility::FromHex(const std::string& s) { return FromHex(s.data(), s.size()); }

std::string StringUtility::Int64ToString(long long v) {
  // The longest 64-bit value takes 20 characters with its sign, so 32 bytes are enough.
  char buf[32];
  std::snprintf(buf, sizeof(buf), "%lld", v);
  return buf;
}
std::string StringUtility::Uint64ToString(unsigned long long v) {
  char buf[32];
  std::snprintf(buf, sizeof(buf), "%llu", v);
  return buf;
}
int64_t StringUtility::Int64FromString(const char* t) {
  // Null gives 0, as does text that does not start with a number. Characters after the number are
  // ignored, and a value out of range is clamped to the nearest limit.
  return t ? std::strtoll(t, nullptr, 10) : 0;
}
uint64_t StringUtility::Uint64FromString(const char* t) {
  return t ? std::strtoull(t, nullptr, 10) : 0;
}
int32_t StringUtility::Int32FromString(const char* t) {
  return static_cast<int32_t>(t ? std::strtol(t, nullptr, 10) : 0);
}
uint32_t StringUtility::Uint32FromString(const char* t) {
  return static_cast<uint32_t>(t ? std::strtoul(t, nullptr, 10) : 0);
}
int16_t StringUtility::Int16FromString(const char* t) {
  return static_cast<int16_t>(Int32FromString(t));
}
uint16_t StringUtility::Uint16FromString(const char* t) {
  // Keeps the low 16 bits: "70000" gives 4464.
  return static_cast<uint16_t>(Uint32FromString(t));
}
int8_t StringUtility::Int8FromString(const char* t) {
  return static_cast<int8_t>(Int32FromString(t));
}
uint8_t StringUtility::Uint8FromString(const char* t) {
  return static_cast<uint8_t>(Uint32FromString(t));
}

std::string StringUtility::IPToString(unsigned ip) {
  in_addr a;
  // The value is taken as it stands, in network order, which is also what IPv4FromString returns.
  a.s_addr = ip;
  return IPToString(a);
}
std::string StringUtility::IPToString(const in_addr& ip) { return INETToString(AF_INET, &ip); }
std::string StringUtility::IPToString(const in6_addr& ip) { return INETToString(AF_INET6, &ip); }
std::string StringUtility::IPToString(const NetIP& ip) {
  // A family other than AF_INET is formatted as IPv6.
  return INETToString(ip.family == AF_INET ? AF_INET : AF_INET6, ip.address);
}

unsigned StringUtility::IPv4FromString(const char* text) {
  in_addr a{};
  if (text == nullptr || uv_inet_pton(AF_INET, text, &a) != 0) return 0;
  return a.s_addr;
}

void StringUtility::Split(const std::string& text, const std::string& delimiters,
                          std::vector<std::string>& out) {
  if (delimiters.empty()) {
    out.push_back(text);
    return;
  }
  size_t start = 0;
  for (;;) {
    // delimiters is a set of characters, not one separator string: "a,;b" split at ",;" gives "a",
    // "" and "b".
    size_t at = text.find_first_of(delimiters, start);
    if (at == std::string::npos) {
      // After a trailing delimiter start equals the text's size, which substr accepts, so "a,"
      // ends with an empty field.
      out.push_back(text.substr(start));
      return;
    }
    out.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

}  // namespace PTL
