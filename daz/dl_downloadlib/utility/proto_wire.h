// The few pieces of the protocol-buffers wire format that hand-written
// codecs of small proto3 messages need: varints, and fields written only
// when they differ from proto3's default (0, empty), as proto3 does.
#pragma once

#include <cstdint>
#include <string>

namespace proto_wire {

inline void Varint(std::string& out, uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<char>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}

// Field `number` as a varint (wire type 0); nothing for 0.
inline void VarintField(std::string& out, uint32_t number, uint64_t v) {
  if (v == 0) return;
  Varint(out, number << 3);
  Varint(out, v);
}

// Field `number` as length-delimited bytes (wire type 2); nothing when empty.
inline void BytesField(std::string& out, uint32_t number, const std::string& bytes) {
  if (bytes.empty()) return;
  Varint(out, number << 3 | 2);
  Varint(out, bytes.size());
  out += bytes;
}

// Reads one varint at `p` (advanced past it); false when it runs past `end`
// or over ten bytes.
inline bool ReadVarint(const uint8_t*& p, const uint8_t* end, uint64_t& v) {
  v = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    if (p == end) return false;
    const uint8_t b = *p++;
    v |= static_cast<uint64_t>(b & 0x7f) << shift;
    if ((b & 0x80) == 0) return true;
  }
  return false;
}

}  // namespace proto_wire
