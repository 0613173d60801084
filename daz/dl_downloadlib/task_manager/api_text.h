// Texts of the C API's records: a pointer and a 32-bit length, where a null
// pointer or a length of 0 stands for no text.
#pragma once

#include <cstdint>
#include <string>

inline std::string ApiText(const char* text, uint32_t length) {
  return text != nullptr && length != 0 ? std::string(text, length) : std::string();
}

inline bool ApiTextEmpty(const char* text, uint32_t length) {
  return text == nullptr || length == 0;
}
