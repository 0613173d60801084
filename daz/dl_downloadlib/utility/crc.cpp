#include "utility/crc.h"

#include <array>

namespace {

constexpr std::array<uint16_t, 256> MakeTable() {
  std::array<uint16_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint16_t v = static_cast<uint16_t>(i);
    for (int bit = 0; bit < 8; ++bit)
      v = static_cast<uint16_t>((v & 1) != 0 ? (v >> 1) ^ 0x8408 : v >> 1);
    table[i] = v;
  }
  return table;
}

constexpr std::array<uint16_t, 256> kTable = MakeTable();

constexpr uint16_t kGoodResidue = 0xF0B8;

inline uint16_t Step(uint16_t crc, uint8_t byte) {
  return static_cast<uint16_t>((crc >> 8) ^ kTable[(crc ^ byte) & 0xFF]);
}

}  // namespace

uint16_t CRC::AddCRC16(uint16_t crc, const void* data, uint32_t length) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  // Two bytes per loop step; an odd first byte is taken alone.
  if ((length & 1) != 0) {
    crc = Step(crc, *p++);
    --length;
  }
  for (uint32_t i = 0; i < length; i += 2) {
    crc = Step(crc, p[i]);
    crc = Step(crc, p[i + 1]);
  }
  return crc;
}

uint16_t CRC::GetCRC16(const void* data, uint32_t length) {
  return InvCRC16(AddCRC16(0xFFFF, data, length));
}

uint16_t CRC::InvCRC16(uint16_t crc) { return static_cast<uint16_t>(crc ^ 0xFFFF); }

bool CRC::IsValidCRC16(uint16_t a, uint16_t b) {
  // The residue only comes out when b is the complement of a, which makes the
  // test the same whichever value comes first.
  const uint8_t check[2] = {static_cast<uint8_t>(b & 0xFF), static_cast<uint8_t>(b >> 8)};
  return AddCRC16(a, check, 2) == kGoodResidue;
}
