#include "ptl/transport/core/obscure_algorithm.h"

#include <cstring>

#include "ptl/transport/core/fixed_constants.h"
#include "ptl/transport/core/key_random.h"

namespace PTL {
namespace {

using namespace FixedConstants;

inline uint8_t M(uint8_t a, uint8_t b) { return static_cast<uint8_t>(a * b); }

// The first word: the version over 13 and 16 random bits, little-endian.
void WriteWord(unsigned char* key, unsigned version) {
  uint32_t word = (version << 29) | ((KeyRandom::Next32() & 0x1FFFu) << 16) | (KeyRandom::Next32() >> 16);
  for (int i = 0; i < 4; ++i) key[i] = static_cast<unsigned char>(word >> (8 * i));
}

enum class Combine { kXor, kAdd, kSub };

// The ring shared by every version; the subclasses give the layout, the
// key update and the combination.
template <class Layout>
class RingAlgorithm : public ObscureAlgorithm::Algorithm {
 public:
  bool CreateKey(const unsigned char* data, unsigned len, void* out, unsigned& length) override {
    unsigned char key[12];
    size_t L = 0;
    if (len == 0) {
      L = Layout::Build(key);
      std::memcpy(out, key, L);
    } else {
      if (len < 5) return false;
      L = Layout::Length(data);
      if (len < L) return false;
      std::memcpy(key, data, L);
      if (!Layout::Check(key, L)) return false;
    }
    std::memcpy(m_key, key, L);
    m_length = L;
    m_position = 0;
    length = static_cast<unsigned>(L);
    return true;
  }

  void Encrypt(const unsigned char* in, unsigned char* out, unsigned n) override { Run(in, out, n, true); }
  void Decrypt(const unsigned char* in, unsigned char* out, unsigned n) override { Run(in, out, n, false); }
  int GetObscureVersion() const override { return Layout::kVersion; }

 private:
  void Run(const unsigned char* in, unsigned char* out, unsigned n, bool scramble) {
    if (m_length == 0) return;
    for (unsigned i = 0; i < n; ++i) {
      size_t p = m_position;
      size_t next = p + 1 == m_length ? 0 : p + 1;
      m_key[p] = Layout::Update(m_key[p], m_key[next]);
      uint8_t k = m_key[p];
      uint8_t v = in[i];
      switch (Layout::kCombine) {
        case Combine::kXor:
          out[i] = static_cast<uint8_t>(k ^ v);
          break;
        case Combine::kAdd:  // c = k + p, p = c - k
          out[i] = scramble ? static_cast<uint8_t>(k + v) : static_cast<uint8_t>(v - k);
          break;
        case Combine::kSub:  // c = k - p, p = k - c
          out[i] = static_cast<uint8_t>(k - v);
          break;
      }
      m_position = next;
    }
  }

  unsigned char m_key[12] = {};
  size_t m_length = 0;
  size_t m_position = 0;
};

// Versions 1 to 3: L from byte 4, two check bytes at the end.
template <int V, Combine C>
struct Layout123 {
  static constexpr int kVersion = V;
  static constexpr Combine kCombine = C;
  static size_t Length(const unsigned char* d) { return (d[4] % 4) + 9; }
  static uint8_t Check1(const unsigned char* k, size_t L) {
    return static_cast<uint8_t>(M(kA, k[L - 3]) ^ M(kB, static_cast<uint8_t>(L)));
  }
  static uint8_t Check2(const unsigned char* k, size_t L) {
    return static_cast<uint8_t>(M(kA, k[L - 2]) ^ static_cast<uint8_t>(M(kB, static_cast<uint8_t>(L)) + kC));
  }
  static size_t Build(unsigned char* k) {
    WriteWord(k, V);
    k[4] = KeyRandom::NextByte();
    size_t L = Length(k);
    for (size_t i = 5; i + 2 < L; ++i) k[i] = KeyRandom::NextByte();
    k[L - 2] = Check1(k, L);
    k[L - 1] = Check2(k, L);
    return L;
  }
  static bool Check(const unsigned char* k, size_t L) { return k[L - 2] == Check1(k, L) && k[L - 1] == Check2(k, L); }
  static uint8_t Update(uint8_t kp, uint8_t kn) { return static_cast<uint8_t>(kp ^ static_cast<uint8_t>(kn + kU123)); }
};

// Version 4: the selector gives the variant and, with it, the length.
template <int Variant>
struct Layout4Base {
  static size_t Length(const unsigned char* d) {
    return ObscureAlgorithm::getAlgorithm4KeyLen(static_cast<unsigned char>(40 + Variant), ObscureAlgorithm::Selector(d));
  }
  static size_t BuildHead(unsigned char* k) {
    WriteWord(k, 4);
    uint8_t r = static_cast<uint8_t>(KeyRandom::Next32() % 64);
    uint8_t s = static_cast<uint8_t>(4 * r + Variant);
    k[4] = static_cast<uint8_t>(s ^ M(kS1, k[2]) ^ M(kS2, k[1]));
    return Length(k);
  }
};

struct Layout41 : Layout4Base<1> {
  static constexpr int kVersion = 41;
  static constexpr Combine kCombine = Combine::kSub;
  static uint8_t T(const unsigned char* k) { return static_cast<uint8_t>(M(kE, k[3]) + kF); }
  static size_t Build(unsigned char* k) {
    size_t L = BuildHead(k);
    for (size_t i = 5; i + 2 < L; ++i) k[i] = KeyRandom::NextByte();
    k[L - 2] = static_cast<uint8_t>(M(kD, k[L - 3]) ^ T(k));
    k[L - 1] = static_cast<uint8_t>(M(kD, k[L - 2]) ^ T(k));
    return L;
  }
  static bool Check(const unsigned char* k, size_t L) {
    return k[L - 2] == static_cast<uint8_t>(M(kD, k[L - 3]) ^ T(k)) &&
           k[L - 1] == static_cast<uint8_t>(M(kD, k[L - 2]) ^ T(k));
  }
  static uint8_t Update(uint8_t kp, uint8_t kn) { return static_cast<uint8_t>(kp ^ static_cast<uint8_t>((kp >> kR) + kn)); }
};

struct Layout42 : Layout4Base<2> {
  static constexpr int kVersion = 42;
  static constexpr Combine kCombine = Combine::kXor;
  static size_t Build(unsigned char* k) {
    size_t L = BuildHead(k);
    size_t m = L - 7, j = m < 2 ? m : 2;
    for (size_t i = 5; i <= 4 + j; ++i) k[i] = KeyRandom::NextByte();
    k[5 + j] = static_cast<uint8_t>(M(kG, k[4 + j]) ^ M(kH, k[3 + j]));
    for (size_t i = 6 + j; i + 1 < L; ++i) k[i] = KeyRandom::NextByte();
    k[L - 1] = static_cast<uint8_t>(M(kJ, k[L - 2]) ^ M(kK, k[L - 3]));
    return L;
  }
  static bool Check(const unsigned char* k, size_t L) {
    size_t m = L - 7, j = m < 2 ? m : 2;
    return k[5 + j] == static_cast<uint8_t>(M(kG, k[4 + j]) ^ M(kH, k[3 + j])) &&
           k[L - 1] == static_cast<uint8_t>(M(kJ, k[L - 2]) ^ M(kK, k[L - 3]));
  }
  static uint8_t Update(uint8_t kp, uint8_t kn) { return static_cast<uint8_t>(kp ^ static_cast<uint8_t>(kn + kU42)); }
};

struct Layout43 : Layout4Base<3> {
  static constexpr int kVersion = 43;
  static constexpr Combine kCombine = Combine::kAdd;
  static size_t Build(unsigned char* k) {
    size_t L = BuildHead(k);
    for (size_t i = 5; i < L; ++i) k[i] = KeyRandom::NextByte();
    return L;
  }
  static bool Check(const unsigned char*, size_t) { return true; }
  static uint8_t Update(uint8_t kp, uint8_t kn) { return static_cast<uint8_t>(kp ^ static_cast<uint8_t>(kn + kU43)); }
};

}  // namespace

unsigned char ObscureAlgorithm::Selector(const unsigned char* d) {
  return static_cast<unsigned char>(M(kS1, d[2]) ^ d[4] ^ M(kS2, d[1]));
}

size_t ObscureAlgorithm::getAlgorithm4KeyLen(unsigned char variant, unsigned char selector) {
  unsigned x = selector / 4u;
  switch (variant) {
    case 41:
      return 8 + x % 5;
    case 42:
      return 7 + x % 6;
    case 43:
      return 5 + x % 8;
    default:
      return 12;
  }
}

ObscureAlgorithm::Algorithm* ObscureAlgorithm::CreateAlgorithm(int version) {
  switch (version) {
    case 1:
      return new RingAlgorithm<Layout123<1, Combine::kXor>>();
    case 2:
      return new RingAlgorithm<Layout123<2, Combine::kAdd>>();
    case 3:
      return new RingAlgorithm<Layout123<3, Combine::kSub>>();
    case 41:
      return new RingAlgorithm<Layout41>();
    case 42:
      return new RingAlgorithm<Layout42>();
    case 43:
      return new RingAlgorithm<Layout43>();
    default:
      return nullptr;
  }
}

void ObscureAlgorithm::AdjustAlgorithm4ObscureVersion(unsigned char& version, const unsigned char* data, size_t len) {
  if (len < 5 || version != 4) return;
  version = static_cast<unsigned char>(40 + Selector(data) % 4);
}

void ObscureAlgorithm::AdjustAlgorithm4ObscureVersion(unsigned char& version, const unsigned char* data, size_t len,
                                                      size_t& keyLen) {
  AdjustAlgorithm4ObscureVersion(version, data, len);
  if (len >= 5) keyLen = getAlgorithm4KeyLen(version, Selector(data));
}

ObscureAlgorithm::Recognition ObscureAlgorithm::CreateAlgorithm(const void* data, size_t len) {
  Recognition r;
  const unsigned char* d = static_cast<const unsigned char*>(data);
  if (len < 4) return r;
  unsigned char version = VersionBits(d);
  if (version == 0 || version >= 5) {
    r.decided = true;
    return r;
  }
  if (len == 4) return r;
  size_t L;
  int which = version;
  if (version == 4) {
    unsigned char s = Selector(d);
    if (s % 4 == 0) {
      r.decided = true;
      return r;
    }
    which = 40 + s % 4;
    L = getAlgorithm4KeyLen(static_cast<unsigned char>(which), s);
  } else {
    L = (d[4] % 4) + 9;
  }
  if (len < L) return r;
  Algorithm* a = CreateAlgorithm(which);
  unsigned got = 0;
  unsigned char scratch[kMaxKeyLength];
  r.decided = true;
  if (a->CreateKey(d, static_cast<unsigned>(len > 0xFFFFFFFFu ? 0xFFFFFFFFu : len), scratch, got)) {
    r.algorithm = a;
    r.length = static_cast<uint8_t>(got);
  } else {
    delete a;
  }
  return r;
}

}  // namespace PTL
