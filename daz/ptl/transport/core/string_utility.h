// Hex, number and address text.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ptl/transport/core/net_addr.h"

namespace PTL {

class StringUtility {
 public:
  static std::string ToHex(const unsigned char* data, size_t n);
  static std::string ToHex(const std::string& s);
  static std::string ToHexLower(const unsigned char* data, size_t n);
  static std::string ToHexLower(const std::string& s);
  static bool IsValidHex(char c);
  static bool IsValidHex(const char* text, size_t n);
  static bool IsValidHex(const std::string& s);
  static unsigned char FromHex(char c);  // 255 for no hex digit
  static unsigned char FromHex(char hi, char lo);
  // (n + 1) / 2 bytes; an odd count lets the first character alone make the
  // first byte.
  static std::string FromHex(const char* text, size_t n);
  static std::string FromHex(const std::string& s);

  static std::string Int64ToString(long long v);
  static std::string Uint64ToString(unsigned long long v);
  static int64_t Int64FromString(const char* text);
  static uint64_t Uint64FromString(const char* text);
  static int32_t Int32FromString(const char* text);
  static uint32_t Uint32FromString(const char* text);
  static int16_t Int16FromString(const char* text);
  static uint16_t Uint16FromString(const char* text);
  static int8_t Int8FromString(const char* text);
  static uint8_t Uint8FromString(const char* text);

  static std::string IPToString(unsigned ip);
  static std::string IPToString(const in_addr& ip);
  static std::string IPToString(const in6_addr& ip);
  static std::string IPToString(const NetIP& ip);
  // Network order; 0 for text that is no IPv4 address.
  static unsigned IPv4FromString(const char* text);

  // Appends the fields between delimiter characters: consecutive delimiters
  // give empty fields, and an empty text one empty field.
  static void Split(const std::string& text, const std::string& delimiters,
                    std::vector<std::string>& out);
};

}  // namespace PTL
