// Standard Base64 (RFC 4648 alphabet ending in "+/", '=' padding).
#pragma once

#include <cstdint>
#include <string>

// Encodes `bytes`, the last group filled with '='.
std::string Base64Encode(const std::string& bytes);

// Decodes `text`. Trailing '=' are optional: a text of length 2 or 3 modulo 4
// is read as if padded, and one stray character at the end (length 1 modulo
// 4) is dropped. Decoding stops at the first '=' or character outside the
// alphabet; what was decoded before it is the result.
std::string Base64Decode(const std::string& text);
