// Traffic scrambling ("vuzo"): versions 1, 2, 3 and the three variants 41,
// 42, 43 of version 4. A scrambled message starts with a prefix of 5 to 12
// bytes sent in clear that both names the version (top three bits of its
// first little-endian word; 4 for every variant) and is the key; the rest
// is combined byte by byte with a keystream the key ring generates as it
// runs. It hides the command layout; it is no cipher and offers no secrecy.
#pragma once

#include <cstddef>
#include <cstdint>

namespace PTL {

class ObscureAlgorithm {
 public:
  static constexpr unsigned kMaxKeyLength = 12;

  class Algorithm {
   public:
    virtual ~Algorithm() = default;
    // len 0: builds a fresh prefix into out (room for 12 bytes). len > 0:
    // parses a received prefix, reading at most len bytes. On success the
    // key length goes to `length` and the position is reset.
    virtual bool CreateKey(const unsigned char* data, unsigned len, void* out,
                           unsigned& length) = 0;
    // in and out may be the same buffer; the position carries over calls.
    virtual void Encrypt(const unsigned char* in, unsigned char* out, unsigned n) = 0;
    virtual void Decrypt(const unsigned char* in, unsigned char* out, unsigned n) = 0;
    virtual int GetObscureVersion() const = 0;
    // As CreateKey with no input, but the fresh prefix has `wanted` bytes
    // when the version's layout can give that length (12 it always can);
    // only the sender's random choice of the length is narrowed, so any
    // peer parses it as it parses every other prefix. Datagrams of one
    // command length then stay of one length on the wire, which lets the
    // kernel send a run of them in one call.
    virtual bool CreateKeyOfLength(unsigned wanted, void* out, unsigned& length) {
      (void)wanted;
      return CreateKey(nullptr, 0, out, length);
    }

    // Where a run of the keystream stands: the ring and its position.
    // Saved from the algorithm, a run can be continued later, also after
    // the algorithm has made other keys meanwhile.
    struct RunState {
      unsigned char key[kMaxKeyLength] = {};
      uint8_t length = 0;
      uint8_t position = 0;
    };
    virtual void SaveRun(RunState& out) const = 0;
    // Scrambles n bytes from where `run` stands and moves it on, as
    // Encrypt would have after SaveRun.
    virtual void EncryptRun(RunState& run, const unsigned char* in, unsigned char* out,
                            unsigned n) = 0;
    // Two runs of one version continued side by side, each over its own
    // bytes (in and out of each either the same buffer or apart): the same
    // bytes and the same runs after as two EncryptRun calls. Every key has a
    // keystream chain of its own, and two chains of one key length go
    // through the processor's wide registers together.
    virtual void EncryptRunPair(RunState& a, const unsigned char* inA, unsigned char* outA,
                                unsigned nA, RunState& b, const unsigned char* inB,
                                unsigned char* outB, unsigned nB) = 0;
    // The same two ways back: what a receiver does with two runs it has
    // recognised, each from its own prefix.
    virtual void DecryptRun(RunState& run, const unsigned char* in, unsigned char* out,
                            unsigned n) = 0;
    virtual void DecryptRunPair(RunState& a, const unsigned char* inA, unsigned char* outA,
                                unsigned nA, RunState& b, const unsigned char* inB,
                                unsigned char* outB, unsigned nB) = 0;
  };

  struct Recognition {
    bool decided = false;
    Algorithm* algorithm = nullptr;  // owned by the caller
    uint8_t length = 0;
  };

  // 1, 2, 3, 41, 42, 43; null for anything else, 4 included.
  static Algorithm* CreateAlgorithm(int version);
  // Recognises a received prefix from the first bytes at hand; while it is
  // not decided the caller waits for more and asks again.
  static Recognition CreateAlgorithm(const void* data, size_t len);
  static void AdjustAlgorithm4ObscureVersion(unsigned char& version, const unsigned char* data,
                                             size_t len);
  static void AdjustAlgorithm4ObscureVersion(unsigned char& version, const unsigned char* data,
                                             size_t len, size_t& keyLen);
  static size_t getAlgorithm4KeyLen(unsigned char variant, unsigned char selector);
  // The top three bits of the first little-endian word.
  static unsigned char VersionBits(const unsigned char* data) {
    return static_cast<unsigned char>(data[3] >> 5);
  }
  static unsigned char Selector(const unsigned char* data);
  // The keystream has two vector paths, the newer one for processors that
  // have it; tests run both. Returns whether the newer one was in use.
  static bool UseAlignedStepsForTest(bool on);
  // The same for the paired runs' wide path (where the processor has it).
  static bool UsePairedRunsForTest(bool on);
};

}  // namespace PTL
