// The scrambling keys' random source: a generator of the transport's own
// (xoshiro256**), one per thread, seeded from the system's entropy on first
// use. The C library's process-wide generator is left alone. Tests seed the
// calling thread's generator to make keys repeatable.
#pragma once

#include <cstdint>

namespace PTL {

class KeyRandom {
 public:
  static uint32_t Next32();
  static uint8_t NextByte() { return static_cast<uint8_t>(Next32() >> 24); }
  static void SeedForTest(uint64_t seed);
};

}  // namespace PTL
