// A bit array (the bits of UDT acknowledgements). Bit i lies in byte i / 8
// under the mask 0x80 >> (i % 8): the top bit of byte 0 is bit 0.
#pragma once

#include <cstddef>

namespace PTL {

class Bitmap {
 public:
  Bitmap() = default;
  explicit Bitmap(size_t bits);
  Bitmap(const Bitmap& other);
  Bitmap& operator=(const Bitmap& other);
  virtual ~Bitmap();

  static size_t CalculateBytesByBitsCount(size_t bits) { return (bits + 7) / 8; }

  // Sets the bit count and clears every bit; keeps the array when its byte
  // count does not change.
  void Resize(size_t bits);
  // Set bits over every byte of the array, the spare bits of the last byte
  // included.
  size_t CountOfSet() const;
  void Set(size_t i, bool value);
  bool operator[](size_t i) const;
  // 1 (nothing changed) unless bits <= bytes * 8 <= bits + 7; else loads the
  // bytes as they are and returns 0.
  int FromBits(const unsigned char* data, size_t bytes, size_t bits);

  const unsigned char* GetBits() const { return m_bytes; }
  size_t GetBytesCount() const { return m_byteCount; }
  size_t GetBitsCount() const { return m_bitCount; }

  static const unsigned char byteIndexValue[8];
  static const unsigned char byteNoIndexValue[8];
  static const unsigned char CountOfByte[256];

 private:
  bool Consistent() const {
    return m_byteCount * 8 >= m_bitCount && m_byteCount * 8 <= m_bitCount + 7;
  }

  unsigned char* m_bytes = nullptr;
  size_t m_bitCount = 0;
  size_t m_byteCount = 0;
};

}  // namespace PTL
