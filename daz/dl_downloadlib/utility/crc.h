// CRC-16/X-25 (the HDLC frame check sequence of RFC 1662): reflected
// polynomial 0x8408, initial value 0xFFFF, final XOR 0xFFFF. The check value
// of "123456789" is 0x906E.
//
// A writer runs AddCRC16 from 0xFFFF over its data and stores InvCRC16 of the
// result; a reader runs AddCRC16 from 0xFFFF over the same data and accepts
// the data when IsValidCRC16(its running value, the stored value) is true.
#pragma once

#include <cstdint>

class CRC {
 public:
  // The CRC-16/X-25 of the bytes (0 for no bytes).
  static uint16_t GetCRC16(const void* data, uint32_t length);

  // The running CRC continued over the bytes; start with 0xFFFF.
  static uint16_t AddCRC16(uint16_t crc, const void* data, uint32_t length);

  // The final check value of a running CRC: crc XOR 0xFFFF.
  static uint16_t InvCRC16(uint16_t crc);

  // True when continuing the running CRC over the check value's two bytes,
  // low byte first, gives the good-FCS residue 0xF0B8. The two values may be
  // given in either order.
  static bool IsValidCRC16(uint16_t a, uint16_t b);
};
