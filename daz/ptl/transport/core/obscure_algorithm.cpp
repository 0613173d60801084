#include "ptl/transport/core/obscure_algorithm.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#include <tmmintrin.h>
#define PTL_OBSCURE_SSSE3 1
#define PTL_OBSCURE_AVX2 1
#endif

#include "ptl/transport/core/fixed_constants.h"
#include "ptl/transport/core/key_random.h"

// The 32-byte register type only crosses functions built for AVX2.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace PTL {
namespace {

using namespace FixedConstants;

inline uint8_t M(uint8_t a, uint8_t b) { return static_cast<uint8_t>(a * b); }

// The first word: the version over 13 and 16 random bits, little-endian.
void WriteWord(unsigned char* key, unsigned version) {
  uint32_t word =
      (version << 29) | ((KeyRandom::Next32() & 0x1FFFu) << 16) | (KeyRandom::Next32() >> 16);
  for (int i = 0; i < 4; ++i) key[i] = static_cast<unsigned char>(word >> (8 * i));
}

enum class Combine { kXor, kAdd, kSub };

#if defined(PTL_OBSCURE_SSSE3)
// Processors with SSSE3 move the ring's window along with one byte
// alignment instead of a shift and an or; the choice is made once.
bool DetectAlignSteps() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3");
}
bool g_alignSteps = DetectAlignSteps();
#endif

#if defined(PTL_OBSCURE_AVX2)
// Two runs side by side take the two halves of a 32-byte register, which
// every instruction of a step works on as two 16-byte lanes.
bool DetectPairedRuns() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}
bool g_pairedRuns = DetectPairedRuns();

__attribute__((target("avx2"))) inline __m256i AddThenXor2(__m256i kp, __m256i kn, uint8_t u) {
  return _mm256_xor_si256(kp, _mm256_add_epi8(kn, _mm256_set1_epi8(static_cast<char>(u))));
}
#endif

#if defined(__SSE2__)
// key[p] XOR (key[n] + U), sixteen lanes at once.
inline __m128i AddThenXor(__m128i kp, __m128i kn, uint8_t u) {
  return _mm_xor_si128(kp, _mm_add_epi8(kn, _mm_set1_epi8(static_cast<char>(u))));
}
#endif

// The ring shared by every version; the subclasses give the layout, the
// key update and the combination.
template <class Layout>
class RingAlgorithm : public ObscureAlgorithm::Algorithm {
 public:
  bool CreateKeyOfLength(unsigned wanted, void* out, unsigned& length) override {
    unsigned char key[12];
    const size_t L = Layout::Build(key, wanted);
    std::memcpy(out, key, L);
    std::memcpy(m_key, key, L);
    m_length = L;
    m_position = 0;
    length = static_cast<unsigned>(L);
    return true;
  }

  bool CreateKey(const unsigned char* data, unsigned len, void* out, unsigned& length) override {
    unsigned char key[12];
    size_t L = 0;
    if (len == 0) {
      L = Layout::Build(key, 0);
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

  void Encrypt(const unsigned char* in, unsigned char* out, unsigned n) override {
    Run(in, out, n, true);
  }
  void Decrypt(const unsigned char* in, unsigned char* out, unsigned n) override {
    Run(in, out, n, false);
  }
  int GetObscureVersion() const override { return Layout::kVersion; }

  void SaveRun(RunState& out) const override {
    std::memcpy(out.key, m_key, sizeof m_key);
    out.length = static_cast<uint8_t>(m_length);
    out.position = static_cast<uint8_t>(m_position);
  }

  void EncryptRun(RunState& run, const unsigned char* in, unsigned char* out, unsigned n) override {
    ContinueRun(run, in, out, n, true);
  }
  void DecryptRun(RunState& run, const unsigned char* in, unsigned char* out, unsigned n) override {
    ContinueRun(run, in, out, n, false);
  }

  void EncryptRunPair(RunState& a, const unsigned char* inA, unsigned char* outA, unsigned nA,
                      RunState& b, const unsigned char* inB, unsigned char* outB,
                      unsigned nB) override {
    ContinueRunPair(a, inA, outA, nA, b, inB, outB, nB, true);
  }
  void DecryptRunPair(RunState& a, const unsigned char* inA, unsigned char* outA, unsigned nA,
                      RunState& b, const unsigned char* inB, unsigned char* outB,
                      unsigned nB) override {
    ContinueRunPair(a, inA, outA, nA, b, inB, outB, nB, false);
  }

 private:
  void ContinueRun(RunState& run, const unsigned char* in, unsigned char* out, unsigned n,
                   bool scramble) {
    if (run.length == 0 || run.length > sizeof m_key || run.position >= run.length) return;
    std::memcpy(m_key, run.key, sizeof m_key);
    m_length = run.length;
    m_position = run.position;
    Run(in, out, n, scramble);
    SaveRun(run);
  }

  void ContinueRunPair(RunState& a, const unsigned char* inA, unsigned char* outA, unsigned nA,
                       RunState& b, const unsigned char* inB, unsigned char* outB, unsigned nB,
                       bool scramble) {
#if defined(PTL_OBSCURE_AVX2)
    const unsigned both = nA < nB ? nA : nB;
    if (g_pairedRuns && a.length == b.length && a.length >= kFusedMinLength &&
        a.length <= sizeof m_key && a.position < a.length && b.position < b.length &&
        both >= a.length - 1u + 16u) {
      const unsigned done = PairRuns(a, inA, outA, b, inB, outB, both, scramble);
      inA += done;
      outA += done;
      nA -= done;
      inB += done;
      outB += done;
      nB -= done;
    }
#endif
    ContinueRun(a, inA, outA, nA, scramble);
    ContinueRun(b, inB, outB, nB, scramble);
  }

  // The keystream does not depend on the data, so it is made a chunk at a
  // time into a small buffer that stays in the first-level cache and then
  // combined with the data sixteen bytes at a time. This is what keeps a
  // scrambled stream near the speed of a plain one.
  //
  // Seen as one sequence z, oldest first, the ring's L bytes followed by
  // every keystream byte made from them, each new byte is
  // z[n] = Update(z[n - L], z[n - L + 1]): the byte at the ring's position
  // is the oldest, and the one after it the next oldest (key[0] for the
  // last position, already renewed in this turn). So the L - 1 bytes after
  // the last L depend on those alone and come out of one vector step.
  static constexpr unsigned kChunk = 2048;
  static constexpr unsigned kLead = 16;  // room for the ring before the chunk
  // The combining steps store sixteen lanes of which only the first L - 1
  // are the step's; from this length on one step's spare lanes never reach
  // the input the step after the next reads, so a buffer may be its own
  // output.
  static constexpr size_t kFusedMinLength = 9;
  static constexpr unsigned kPrefetchAhead = 512;

  void Run(const unsigned char* in, unsigned char* out, unsigned n, bool scramble) {
    if (m_length == 0) return;
#if defined(__SSE2__)
    // A run long enough goes through the steps that combine as they go; the
    // few bytes they leave take the chunked path below.
    if (m_length >= kFusedMinLength && n >= m_length - 1 + 16) {
      const unsigned done = RunFused(in, out, n, scramble);
      in += done;
      out += done;
      n -= done;
    }
#endif
    // The ring, then the chunk's keystream, then room for the last vector
    // step's lanes past the end.
    alignas(16) unsigned char z[kLead + kChunk + 16];
    while (n > 0) {
      const unsigned count = n < kChunk ? n : kChunk;
      MakeStream(z, count);
      Mix(z + kLead, in, out, count, scramble);
      in += count;
      out += count;
      n -= count;
    }
  }

  void MakeStream(unsigned char* z, unsigned count) {
    const size_t L = m_length;
    unsigned char* ring = z + kLead - L;
    // Oldest first: from the position round to the byte before it. Two
    // plain copies: a datagram's run is short, and a division per byte
    // here would cost as much as its keystream.
    const size_t head = L - m_position;
    std::memcpy(ring, m_key + m_position, head);
    std::memcpy(ring + head, m_key, m_position);
    unsigned at = 0;
#if defined(PTL_OBSCURE_SSSE3)
    if (g_alignSteps) at = ForLength<AlignSteps>(L, z, count);
#endif
#if defined(__SSE2__)
    if (at == 0) at = ForLength<ShiftSteps>(L, z, count);
#endif
    for (unsigned char* s = z + kLead; at < count; ++at)
      s[at] = Layout::Update(s[at - L], s[at - L + 1]);
    // The last L bytes are the ring now, the oldest at the new position.
    m_position = (m_position + count) % L;
    const unsigned char* last = z + kLead + count - L;
    const size_t tail = L - m_position;
    std::memcpy(m_key + m_position, last, tail);
    std::memcpy(m_key, last + tail, m_position);
  }

#if defined(__SSE2__)
  // The step loop for a key length known at compile time; 0 when the
  // length is none of the layouts'.
  template <template <size_t> class Steps, class... Args>
  static unsigned ForLength(size_t L, Args... args) {
    switch (L) {
      case 5:
        return Steps<5>::Run(args...);
      case 6:
        return Steps<6>::Run(args...);
      case 7:
        return Steps<7>::Run(args...);
      case 8:
        return Steps<8>::Run(args...);
      case 9:
        return Steps<9>::Run(args...);
      case 10:
        return Steps<10>::Run(args...);
      case 11:
        return Steps<11>::Run(args...);
      case 12:
        return Steps<12>::Run(args...);
      default:
        return 0;
    }
  }

  // p holds the last L bytes (lane 0 the oldest), o the same moved down by
  // one lane; their update gives the next L - 1 bytes in lanes 0 to L-2.
  // The next window is the oldest byte's successor, p[L-1], followed by
  // those; its lanes from L up are never read back into a result.
  template <size_t L>
  struct ShiftSteps {
    static __m128i Next(__m128i p, __m128i next) {
      return _mm_or_si128(_mm_slli_si128(next, 1),
                          _mm_and_si128(_mm_srli_si128(p, L - 1), _mm_cvtsi32_si128(0xFF)));
    }
    static unsigned Run(unsigned char* z, unsigned count) {
      __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(z + kLead - L));
      __m128i o = _mm_srli_si128(p, 1);
      for (unsigned at = 0; at < count; at += L - 1) {
        const __m128i next = Layout::UpdateV(p, o);
        // The buffer has 16 bytes to spare past the chunk.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(z + kLead + at), next);
        p = Next(p, next);
        o = next;
      }
      return count;
    }
    static unsigned Run(unsigned char* w, const unsigned char* in, unsigned char* out, unsigned n,
                        bool scramble) {
      if (L < kFusedMinLength) return 0;
      return Fused<L, ShiftSteps>(w, in, out, n, scramble);
    }
  };
#endif

#if defined(PTL_OBSCURE_SSSE3)
  // The same steps with the window's move as one byte alignment: p[L-1]
  // is put in the top lane off the chain (from p, while the update runs),
  // and the alignment takes it to lane 0 in front of the new bytes. Each
  // step's chain is then the update and one instruction.
  template <size_t L>
  struct AlignSteps {
    __attribute__((target("ssse3"))) static __m128i Next(__m128i p, __m128i next) {
      return _mm_alignr_epi8(next, _mm_slli_si128(p, 16 - L), 15);
    }
    __attribute__((target("ssse3"))) static unsigned Run(unsigned char* z, unsigned count) {
      __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(z + kLead - L));
      __m128i o = _mm_srli_si128(p, 1);
      for (unsigned at = 0; at < count; at += L - 1) {
        const __m128i next = Layout::UpdateV(p, o);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(z + kLead + at), next);
        p = Next(p, next);
        o = next;
      }
      return count;
    }
    __attribute__((target("ssse3"))) static unsigned Run(unsigned char* w, const unsigned char* in,
                                                         unsigned char* out, unsigned n,
                                                         bool scramble) {
      if (L < kFusedMinLength) return 0;
      return Fused<L, AlignSteps>(w, in, out, n, scramble);
    }
  };
#endif

#if defined(__SSE2__)
  // The keystream and its combination with the data in one pass: each
  // step's L - 1 new bytes meet the data while they are still in a
  // register, instead of going through the chunk buffer and a second loop.
  // The step's sixteen lanes are stored whole; the spare ones land on the
  // bytes the next step stores again. The input of a step is read before
  // the store of the step in front of it, so that in place the spare lanes
  // never overwrite bytes not yet read; after the last step the bytes they
  // covered are put back from the last read. Returns the bytes done (a
  // multiple of L - 1); the ring then holds the last L keystream bytes.
  unsigned RunFused(const unsigned char* in, unsigned char* out, unsigned n, bool scramble) {
    const size_t L = m_length;
    alignas(16) unsigned char w[16] = {};
    const size_t head = L - m_position;
    std::memcpy(w, m_key + m_position, head);
    std::memcpy(w + head, m_key, m_position);
    unsigned done = 0;
#if defined(PTL_OBSCURE_SSSE3)
    if (g_alignSteps) done = ForLength<AlignSteps>(L, w, in, out, n, scramble);
#endif
    if (done == 0) done = ForLength<ShiftSteps>(L, w, in, out, n, scramble);
    if (done == 0) return 0;
    std::memcpy(m_key, w, L);
    m_position = 0;
    return done;
  }

  __attribute__((always_inline)) static inline __m128i CombineV(__m128i k, __m128i v,
                                                                bool scramble) {
    switch (Layout::kCombine) {
      case Combine::kXor:
        return _mm_xor_si128(k, v);
      case Combine::kAdd:
        return scramble ? _mm_add_epi8(k, v) : _mm_sub_epi8(v, k);
      case Combine::kSub:
      default:
        return _mm_sub_epi8(k, v);
    }
  }

  // The combining loop around a window move (Move: the next window from
  // the last one and the step's bytes). `w` holds the ring oldest first on
  // entry and the last L keystream bytes on return.
  template <size_t L, class Move>
  __attribute__((always_inline)) static inline unsigned Fused(unsigned char* w,
                                                              const unsigned char* in,
                                                              unsigned char* out, unsigned n,
                                                              bool scramble) {
    __m128i p = _mm_load_si128(reinterpret_cast<const __m128i*>(w));
    __m128i o = _mm_srli_si128(p, 1);
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    unsigned at = 0;
    for (; at + (L - 1) + 16 <= n; at += L - 1) {
      // Data that comes from another core's cache or from memory is asked
      // for well ahead: a late read would hold the chain of steps up.
      _mm_prefetch(reinterpret_cast<const char*>(in + at) + kPrefetchAhead, _MM_HINT_T0);
      const __m128i next = Layout::UpdateV(p, o);
      const __m128i ahead = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at + L - 1));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), CombineV(next, v, scramble));
      v = ahead;
      p = Move::Next(p, next);
      o = next;
    }
    // The last step's spare lanes back to the bytes they covered (in place
    // the input, elsewhere bytes the caller's next part writes anyway).
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), v);
    _mm_store_si128(reinterpret_cast<__m128i*>(w), p);
    return at;
  }
#endif

#if defined(PTL_OBSCURE_AVX2)
  // The combining steps of two runs at once, either way, run A in
  // the register's low lane and run B in its high one; the rules for the
  // spare lanes and for reading ahead are those of Fused, lane by lane.
  __attribute__((target("avx2"), always_inline)) static inline __m256i load2(
      const unsigned char* lo, const unsigned char* hi) {
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lo))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(hi)), 1);
  }
  __attribute__((target("avx2"), always_inline)) static inline void store2(unsigned char* lo,
                                                                           unsigned char* hi,
                                                                           __m256i x) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lo), _mm256_castsi256_si128(x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(hi), _mm256_extracti128_si256(x, 1));
  }

  template <size_t L>
  struct PairSteps {
    __attribute__((target("avx2"))) static unsigned Run(
        unsigned char* wa, unsigned char* wb, const unsigned char* inA, unsigned char* outA,
        const unsigned char* inB, unsigned char* outB, unsigned n, bool scramble) {
      if (L < kFusedMinLength) return 0;
      __m256i p = load2(wa, wb);
      __m256i o = _mm256_srli_si256(p, 1);
      __m256i v = load2(inA, inB);
      unsigned at = 0;
      for (; at + (L - 1) + 16 <= n; at += L - 1) {
        _mm_prefetch(reinterpret_cast<const char*>(inA + at) + kPrefetchAhead, _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(inB + at) + kPrefetchAhead, _MM_HINT_T0);
        const __m256i next = Layout::UpdateV2(p, o);
        const __m256i ahead = load2(inA + at + L - 1, inB + at + L - 1);
        __m256i c;
        switch (Layout::kCombine) {
          case Combine::kXor:
            c = _mm256_xor_si256(next, v);
            break;
          case Combine::kAdd:
            c = scramble ? _mm256_add_epi8(next, v) : _mm256_sub_epi8(v, next);
            break;
          case Combine::kSub:
          default:
            c = _mm256_sub_epi8(next, v);
            break;
        }
        store2(outA + at, outB + at, c);
        v = ahead;
        p = _mm256_alignr_epi8(next, _mm256_slli_si256(p, 16 - L), 15);
        o = next;
      }
      store2(outA + at, outB + at, v);
      store2(wa, wb, p);
      return at;
    }
  };

  // Both runs' rings oldest first into the lanes, the paired steps over
  // the first n bytes of each (as far as they go), the rings back.
  static unsigned PairRuns(RunState& a, const unsigned char* inA, unsigned char* outA, RunState& b,
                           const unsigned char* inB, unsigned char* outB, unsigned n,
                           bool scramble) {
    const size_t L = a.length;
    alignas(16) unsigned char wa[16] = {}, wb[16] = {};
    std::memcpy(wa, a.key + a.position, L - a.position);
    std::memcpy(wa + L - a.position, a.key, a.position);
    std::memcpy(wb, b.key + b.position, L - b.position);
    std::memcpy(wb + L - b.position, b.key, b.position);
    const unsigned done = ForLength<PairSteps>(L, wa, wb, inA, outA, inB, outB, n, scramble);
    if (done == 0) return 0;
    std::memcpy(a.key, wa, L);
    std::memcpy(b.key, wb, L);
    a.position = b.position = 0;
    return done;
  }
#endif

  static void Mix(const unsigned char* stream, const unsigned char* in, unsigned char* out,
                  unsigned n, bool scramble) {
    unsigned i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= n; i += 16) {
      const __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(stream + i));
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
      __m128i c;
      switch (Layout::kCombine) {
        case Combine::kXor:
          c = _mm_xor_si128(k, v);
          break;
        case Combine::kAdd:
          c = scramble ? _mm_add_epi8(k, v) : _mm_sub_epi8(v, k);
          break;
        case Combine::kSub:
        default:
          c = _mm_sub_epi8(k, v);
          break;
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), c);
    }
#endif
    for (; i < n; ++i) {
      const uint8_t k = stream[i], v = in[i];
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
    return static_cast<uint8_t>(M(kA, k[L - 2]) ^
                                static_cast<uint8_t>(M(kB, static_cast<uint8_t>(L)) + kC));
  }
  static size_t Build(unsigned char* k, unsigned wanted) {
    WriteWord(k, V);
    k[4] = KeyRandom::NextByte();
    // The length byte's low two bits give the length.
    if (wanted >= 9 && wanted <= 12) k[4] = static_cast<uint8_t>((k[4] & ~3u) | (wanted - 9));
    size_t L = Length(k);
    for (size_t i = 5; i + 2 < L; ++i) k[i] = KeyRandom::NextByte();
    k[L - 2] = Check1(k, L);
    k[L - 1] = Check2(k, L);
    return L;
  }
  static bool Check(const unsigned char* k, size_t L) {
    return k[L - 2] == Check1(k, L) && k[L - 1] == Check2(k, L);
  }
  static uint8_t Update(uint8_t kp, uint8_t kn) {
    return static_cast<uint8_t>(kp ^ static_cast<uint8_t>(kn + kU123));
  }
#if defined(__SSE2__)
  static __m128i UpdateV(__m128i kp, __m128i kn) { return AddThenXor(kp, kn, kU123); }
#endif
#if defined(PTL_OBSCURE_AVX2)
  __attribute__((target("avx2"))) static __m256i UpdateV2(__m256i kp, __m256i kn) {
    return AddThenXor2(kp, kn, kU123);
  }
#endif
};

// Version 4: the selector gives the variant and, with it, the length.
template <int Variant>
struct Layout4Base {
  static size_t Length(const unsigned char* d) {
    return ObscureAlgorithm::getAlgorithm4KeyLen(static_cast<unsigned char>(40 + Variant),
                                                 ObscureAlgorithm::Selector(d));
  }
  // base and modulus of the variant's length rule: L = base + (x mod m).
  static size_t BuildHead(unsigned char* k, unsigned wanted, unsigned base, unsigned m) {
    WriteWord(k, 4);
    uint8_t r = static_cast<uint8_t>(KeyRandom::Next32() % 64);
    if (wanted >= base && wanted < base + m) {
      // One of the six-bit values whose remainder gives that length.
      const unsigned residue = wanted - base, choices = (63 - residue) / m + 1;
      r = static_cast<uint8_t>((KeyRandom::Next32() % choices) * m + residue);
    }
    uint8_t s = static_cast<uint8_t>(4 * r + Variant);
    k[4] = static_cast<uint8_t>(s ^ M(kS1, k[2]) ^ M(kS2, k[1]));
    return Length(k);
  }
};

struct Layout41 : Layout4Base<1> {
  static constexpr int kVersion = 41;
  static constexpr Combine kCombine = Combine::kSub;
  static uint8_t T(const unsigned char* k) { return static_cast<uint8_t>(M(kE, k[3]) + kF); }
  static size_t Build(unsigned char* k, unsigned wanted) {
    size_t L = BuildHead(k, wanted, 8, 5);
    for (size_t i = 5; i + 2 < L; ++i) k[i] = KeyRandom::NextByte();
    k[L - 2] = static_cast<uint8_t>(M(kD, k[L - 3]) ^ T(k));
    k[L - 1] = static_cast<uint8_t>(M(kD, k[L - 2]) ^ T(k));
    return L;
  }
  static bool Check(const unsigned char* k, size_t L) {
    return k[L - 2] == static_cast<uint8_t>(M(kD, k[L - 3]) ^ T(k)) &&
           k[L - 1] == static_cast<uint8_t>(M(kD, k[L - 2]) ^ T(k));
  }
  static uint8_t Update(uint8_t kp, uint8_t kn) {
    return static_cast<uint8_t>(kp ^ static_cast<uint8_t>((kp >> kR) + kn));
  }
#if defined(__SSE2__)
  static __m128i UpdateV(__m128i kp, __m128i kn) {
    // Bytes shifted right by R: a 16-bit shift, then the bits that came
    // over from the next byte are masked off.
    const __m128i shifted =
        _mm_and_si128(_mm_srli_epi16(kp, kR),
                      _mm_set1_epi8(static_cast<char>(static_cast<uint8_t>(0xFFu >> kR))));
    return _mm_xor_si128(kp, _mm_add_epi8(shifted, kn));
  }
#endif
#if defined(PTL_OBSCURE_AVX2)
  __attribute__((target("avx2"))) static __m256i UpdateV2(__m256i kp, __m256i kn) {
    const __m256i shifted =
        _mm256_and_si256(_mm256_srli_epi16(kp, kR),
                         _mm256_set1_epi8(static_cast<char>(static_cast<uint8_t>(0xFFu >> kR))));
    return _mm256_xor_si256(kp, _mm256_add_epi8(shifted, kn));
  }
#endif
};

struct Layout42 : Layout4Base<2> {
  static constexpr int kVersion = 42;
  static constexpr Combine kCombine = Combine::kXor;
  static size_t Build(unsigned char* k, unsigned wanted) {
    size_t L = BuildHead(k, wanted, 7, 6);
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
  static uint8_t Update(uint8_t kp, uint8_t kn) {
    return static_cast<uint8_t>(kp ^ static_cast<uint8_t>(kn + kU42));
  }
#if defined(__SSE2__)
  static __m128i UpdateV(__m128i kp, __m128i kn) { return AddThenXor(kp, kn, kU42); }
#endif
#if defined(PTL_OBSCURE_AVX2)
  __attribute__((target("avx2"))) static __m256i UpdateV2(__m256i kp, __m256i kn) {
    return AddThenXor2(kp, kn, kU42);
  }
#endif
};

struct Layout43 : Layout4Base<3> {
  static constexpr int kVersion = 43;
  static constexpr Combine kCombine = Combine::kAdd;
  static size_t Build(unsigned char* k, unsigned wanted) {
    size_t L = BuildHead(k, wanted, 5, 8);
    for (size_t i = 5; i < L; ++i) k[i] = KeyRandom::NextByte();
    return L;
  }
  static bool Check(const unsigned char*, size_t) { return true; }
  static uint8_t Update(uint8_t kp, uint8_t kn) {
    return static_cast<uint8_t>(kp ^ static_cast<uint8_t>(kn + kU43));
  }
#if defined(__SSE2__)
  static __m128i UpdateV(__m128i kp, __m128i kn) { return AddThenXor(kp, kn, kU43); }
#endif
#if defined(PTL_OBSCURE_AVX2)
  __attribute__((target("avx2"))) static __m256i UpdateV2(__m256i kp, __m256i kn) {
    return AddThenXor2(kp, kn, kU43);
  }
#endif
};

// A path's switch set for a test: on only where the processor has the
// path; the switch as it was.
[[maybe_unused]] bool SwitchPath(bool& path, bool on, bool (*detect)()) {
  const bool before = path;
  path = on && detect();
  return before;
}

}  // namespace

bool ObscureAlgorithm::UseAlignedStepsForTest(bool on) {
#if defined(PTL_OBSCURE_SSSE3)
  return SwitchPath(g_alignSteps, on, DetectAlignSteps);
#else
  (void)on;
  return false;
#endif
}

bool ObscureAlgorithm::UsePairedRunsForTest(bool on) {
#if defined(PTL_OBSCURE_AVX2)
  return SwitchPath(g_pairedRuns, on, DetectPairedRuns);
#else
  (void)on;
  return false;
#endif
}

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

void ObscureAlgorithm::AdjustAlgorithm4ObscureVersion(unsigned char& version,
                                                      const unsigned char* data, size_t len) {
  if (len < 5 || version != 4) return;
  version = static_cast<unsigned char>(40 + Selector(data) % 4);
}

void ObscureAlgorithm::AdjustAlgorithm4ObscureVersion(unsigned char& version,
                                                      const unsigned char* data, size_t len,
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

#pragma GCC diagnostic pop
