// The few pieces of the protocol-buffers wire format that hand-written
// codecs of small proto3 messages need: varints, and fields written only
// when they differ from proto3's default (0, empty), as proto3 does.
#pragma once

#include <cstddef>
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

// Walks the fields of one message. Next gives each field's number, its wire
// type and its value: a varint in `value`, length-delimited bytes in
// `bytes`/`length` (pointing into the message); fixed 32- and 64-bit fields
// are skipped. False when the bytes are not a message (a field number of 0
// or beyond 2^29 - 1, a group, or a field running past the end).
class FieldReader {
 public:
  FieldReader(const uint8_t* p, size_t n) : m_p(p), m_end(p + n) {}
  bool Done() const { return m_p == m_end; }
  bool Next(uint32_t& number, uint32_t& wire, uint64_t& value, const uint8_t*& bytes,
            size_t& length) {
    uint64_t tag = 0;
    if (!ReadVarint(m_p, m_end, tag) || tag >> 3 == 0 || tag >> 3 > 0x1fffffff) return false;
    number = static_cast<uint32_t>(tag >> 3);
    wire = static_cast<uint32_t>(tag & 7);
    switch (wire) {
      case 0:
        return ReadVarint(m_p, m_end, value);
      case 1:
        return Skip(8);
      case 5:
        return Skip(4);
      case 2: {
        uint64_t n = 0;
        if (!ReadVarint(m_p, m_end, n) || n > static_cast<uint64_t>(m_end - m_p)) return false;
        bytes = m_p;
        length = static_cast<size_t>(n);
        m_p += n;
        return true;
      }
      default:
        return false;
    }
  }

 private:
  bool Skip(size_t n) {
    if (n > static_cast<size_t>(m_end - m_p)) return false;
    m_p += n;
    return true;
  }
  const uint8_t* m_p;
  const uint8_t* m_end;
};

}  // namespace proto_wire
