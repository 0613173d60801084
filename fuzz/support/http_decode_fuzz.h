// The HttpDecode fuzz body shared by its response and request targets: the
// first byte picks the size of the pieces the rest is written in, so the
// header's end and every line break also straddle writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "download_play/http_decode.h"
#include "support/fuzz_checks.h"

inline void FuzzHttpDecode(bool isRequest, const uint8_t* data, size_t size) {
  if (size == 0) return;
  const size_t piece = data[0] % 32 + 1;
  const char* text = reinterpret_cast<const char*>(data + 1);
  size_t left = size - 1;
  HttpDecode decode(isRequest);
  int result = 0;
  while (left > 0) {
    const size_t n = left < piece ? left : piece;
    result = decode.Write(text, static_cast<int>(n));
    text += n;
    left -= n;
  }
  if (result <= 0) return;
  // An accepted header carries no lone CR, LF or NUL in any value.
  for (const char* key : {"VERSION", "STATUS-CODE", "REASON", "METHOD", "URI", "HOST", "CONTENT-LENGTH", "RANGE",
                          "LOCATION", "TRANSFER-ENCODING"}) {
    const std::string* value = decode.GetKeyValue(key);
    if (value != nullptr) FUZZ_CHECK(value->find_first_of(std::string("\r\n\0", 3)) == std::string::npos);
  }
  FUZZ_CHECK(decode.GetContentLength() >= -1);
}
