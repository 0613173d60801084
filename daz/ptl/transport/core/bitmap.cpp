#include "ptl/transport/core/bitmap.h"

#include <cstring>

namespace PTL {

const unsigned char Bitmap::byteIndexValue[8] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};
const unsigned char Bitmap::byteNoIndexValue[8] = {0x7F, 0xBF, 0xDF, 0xEF, 0xF7, 0xFB, 0xFD, 0xFE};
const unsigned char Bitmap::CountOfByte[256] = {
#define B2(n) n, n + 1, n + 1, n + 2
#define B4(n) B2(n), B2(n + 1), B2(n + 1), B2(n + 2)
#define B6(n) B4(n), B4(n + 1), B4(n + 1), B4(n + 2)
    B6(0), B6(1), B6(1), B6(2)
#undef B6
#undef B4
#undef B2
};

Bitmap::Bitmap(size_t bits) { Resize(bits); }

Bitmap::Bitmap(const Bitmap& other) {
  if (!other.Consistent()) return;
  Resize(other.m_bitCount);
  if (m_byteCount) std::memcpy(m_bytes, other.m_bytes, m_byteCount);
}

Bitmap& Bitmap::operator=(const Bitmap& other) {
  if (this == &other || !other.Consistent()) return *this;
  Resize(other.m_bitCount);
  if (m_byteCount) std::memcpy(m_bytes, other.m_bytes, m_byteCount);
  return *this;
}

Bitmap::~Bitmap() { delete[] m_bytes; }

void Bitmap::Resize(size_t bits) {
  size_t bytes = CalculateBytesByBitsCount(bits);
  m_bitCount = bits;
  if (bytes != m_byteCount || (bytes != 0 && m_bytes == nullptr)) {
    delete[] m_bytes;
    m_bytes = bytes ? new unsigned char[bytes]() : nullptr;
    m_byteCount = bytes;
  } else if (m_bytes != nullptr) {
    std::memset(m_bytes, 0, m_byteCount);
  }
}

size_t Bitmap::CountOfSet() const {
  if (m_bytes == nullptr || m_bitCount == 0) return 0;
  size_t n = 0;
  for (size_t i = 0; i < m_byteCount; ++i) n += CountOfByte[m_bytes[i]];
  return n;
}

void Bitmap::Set(size_t i, bool value) {
  if (m_bytes == nullptr || i >= m_bitCount) return;
  if (value) {
    m_bytes[i / 8] |= byteIndexValue[i % 8];
  } else {
    m_bytes[i / 8] &= byteNoIndexValue[i % 8];
  }
}

bool Bitmap::operator[](size_t i) const {
  if (m_bytes == nullptr || i >= m_bitCount) return false;
  return (m_bytes[i / 8] & byteIndexValue[i % 8]) != 0;
}

int Bitmap::FromBits(const unsigned char* data, size_t bytes, size_t bits) {
  if (bytes * 8 < bits || bytes * 8 > bits + 7) return 1;
  Resize(bits);
  if (bytes) std::memcpy(m_bytes, data, bytes);
  return 0;
}

}  // namespace PTL
