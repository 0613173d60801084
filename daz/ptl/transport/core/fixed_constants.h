// The fixed constants that every peer of this transport shares: the
// multipliers, addends and shift of the traffic scrambling, and the start
// value, shift, mask, addend base and step of the transfer-layer control
// digest. They are this system's own choice; peers interoperate only when
// all of them agree, so they never change. The golden vectors in
// obscure_algorithm_test.cpp and transfer_layer_control_test.cpp pin them.
#pragma once

#include <cstdint>

namespace PTL {
namespace FixedConstants {

// Scrambling versions 1 to 3: the check bytes of the prefix.
constexpr uint8_t kA = 0x5D;
constexpr uint8_t kB = 0x3B;
constexpr uint8_t kC = 0x71;
// Version 4: the selector multipliers.
constexpr uint8_t kS1 = 0x2F;
constexpr uint8_t kS2 = 0x65;
// Variant 41: check bytes D x (byte before) XOR (E x byte 3 + F).
constexpr uint8_t kD = 0x1D;
constexpr uint8_t kE = 0x83;
constexpr uint8_t kF = 0x47;
// Variant 42: check bytes G, H (the first) and J, K (the last).
constexpr uint8_t kG = 0x95;
constexpr uint8_t kH = 0x29;
constexpr uint8_t kJ = 0xC5;
constexpr uint8_t kK = 0x4B;
// Keystream addends U: one for versions 1 to 3, one each for 42 and 43.
constexpr uint8_t kU123 = 0x3C;
constexpr uint8_t kU42 = 0x5A;
constexpr uint8_t kU43 = 0x96;
// Variant 41: the keystream's shift count R.
constexpr uint8_t kR = 3;

// Transfer-layer control digest.
constexpr uint64_t kDigestStart = 0x5B;
constexpr unsigned kDigestShift = 5;
constexpr uint64_t kDigestMask = 0x3F;
constexpr uint64_t kDigestBase = 0x11;
constexpr uint64_t kDigestStep = 0x07;

}  // namespace FixedConstants
}  // namespace PTL
