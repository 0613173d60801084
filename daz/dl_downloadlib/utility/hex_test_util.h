// Test support: bytes written as lowercase hex, two digits a byte, the form
// the python oracles and the expected values of the tests are written in.
#pragma once

#include <string>

inline std::string HexOf(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}
