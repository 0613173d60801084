#include "ptl/transport/core/key_random.h"

#include <random>

namespace PTL {
namespace {

struct State {
  uint64_t s[4];
  bool seeded = false;
};
thread_local State t_state;

uint64_t SplitMix(uint64_t& x) {
  uint64_t z = (x += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

void SeedWith(uint64_t seed) {
  for (auto& w : t_state.s) w = SplitMix(seed);
  t_state.seeded = true;
}

uint64_t Rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

}  // namespace

uint32_t KeyRandom::Next32() {
  if (!t_state.seeded) {
    std::random_device rd;
    SeedWith((static_cast<uint64_t>(rd()) << 32) ^ rd());
  }
  uint64_t* s = t_state.s;
  uint64_t result = Rotl(s[1] * 5, 7) * 9;
  uint64_t t = s[1] << 17;
  s[2] ^= s[0];
  s[3] ^= s[1];
  s[1] ^= s[2];
  s[0] ^= s[3];
  s[2] ^= t;
  s[3] = Rotl(s[3], 45);
  return static_cast<uint32_t>(result >> 32);
}

void KeyRandom::SeedForTest(uint64_t seed) { SeedWith(seed); }

}  // namespace PTL
