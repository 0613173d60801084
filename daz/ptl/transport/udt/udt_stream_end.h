// One end of a test stream over a UDT socket: sends `total` bytes of a
// seeded pattern in chunks, keeps a few reads in flight and checks every
// received byte against the peer's pattern. Used by the stream tests, the
// namespace peer program and the bench.
#pragma once

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ptl/transport/udt/udt_socket.h"

namespace PTL {

inline uint64_t StreamPatternWord(uint64_t block, uint32_t seed) {
  uint64_t x = block * 0x9E3779B97F4A7C15ull ^ (static_cast<uint64_t>(seed) << 17);
  return x ^ (x >> 29);
}

inline uint8_t StreamPatternByte(uint64_t i, uint32_t seed) {
  return static_cast<uint8_t>(StreamPatternWord(i / 8, seed) >> (8 * (i % 8)));
}

// Bytes [start, start + n) of the pattern, a word at a time between the
// ends.
inline void FillStreamPattern(uint8_t* out, uint64_t start, uint32_t n, uint32_t seed) {
  uint32_t i = 0;
  for (; i < n && (start + i) % 8 != 0; ++i) out[i] = StreamPatternByte(start + i, seed);
  uint64_t block = (start + i) / 8;
  for (; i + 8 <= n; i += 8, ++block) {
    uint64_t w = StreamPatternWord(block, seed);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    w = __builtin_bswap64(w);
#endif
    memcpy(out + i, &w, 8);
  }
  for (; i < n; ++i) out[i] = StreamPatternByte(start + i, seed);
}

class UdtStreamEnd : public UdtSocketEvent {
 public:
  static constexpr uint32_t kChunk = 256 * 1024;
  static constexpr int kChunksInFlight = 4;
  static constexpr uint32_t kReadSize = 64 * 1024;
  static constexpr int kReadsInFlight = 2;

  UdtStreamEnd(uint64_t sendTotal, uint32_t sendSeed, uint64_t recvTotal, uint32_t recvSeed)
      : m_sendTotal(sendTotal),
        m_sendSeed(sendSeed),
        m_recvTotal(recvTotal),
        m_recvSeed(recvSeed) {}

  void Attach(UdtSocket* s) {
    socket = s;
    s->SetEventListener(this);
  }
  bool SendDone() const { return sendCallbacks == sends && m_sentQueued == m_sendTotal; }
  bool RecvDone() const { return received == m_recvTotal; }
  bool Done() const { return SendDone() && RecvDone(); }

  void OnUdtSocketConnectCallback(UdtSocket* s) override {
    socket = s;
    connected = true;
    for (int i = 0; i < kReadsInFlight; ++i) PostRead();
    for (int i = 0; i < kChunksInFlight; ++i) PostSend();
  }
  void OnUdtSocketSendCallback(UdtSocket*, int result, uint32_t, const uint8_t* buffer) override {
    ++sendCallbacks;
    if (result != 0) {
      ++sendFailures;
      return;
    }
    PostSend(const_cast<uint8_t*>(buffer));
  }
  void OnUdtSocketRecvCallback(UdtSocket*, int result, uint32_t length, uint8_t* data) override {
    if (result != 0) return;
    if (mismatchAt < 0 && length > 0) {
      m_expected.resize(length);
      FillStreamPattern(m_expected.data(), received, length, m_recvSeed);
      if (memcmp(data, m_expected.data(), length) != 0) {
        uint32_t i = 0;
        while (data[i] == m_expected[i]) ++i;
        mismatchAt = static_cast<int64_t>(received + i);
      }
    }
    received += length;
    PostRead(data);
  }
  void OnUdtSocketBreakCallback(UdtSocket*, int code) override { breakCode = code; }
  void OnUdtSocketClosedCallback(UdtSocket*) override { closed = true; }

  UdtSocket* socket = nullptr;
  bool connected = false;
  bool closed = false;
  int breakCode = 0;
  uint64_t sends = 0;
  uint64_t sendCallbacks = 0;
  uint64_t sendFailures = 0;
  uint64_t received = 0;
  int64_t mismatchAt = -1;

 private:
  void PostSend(uint8_t* reuse = nullptr) {
    if (m_sentQueued >= m_sendTotal) return;
    uint8_t* buf = reuse;
    if (buf == nullptr) {
      m_sendBuffers.emplace_back(new uint8_t[kChunk]);
      buf = m_sendBuffers.back().get();
    }
    uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kChunk, m_sendTotal - m_sentQueued));
    FillStreamPattern(buf, m_sentQueued, n, m_sendSeed);
    m_sentQueued += n;
    ++sends;
    if (socket->Send(buf, n) != 0) ++sendFailures;
  }
  void PostRead(uint8_t* reuse = nullptr) {
    if (received >= m_recvTotal && reuse != nullptr) return;
    uint8_t* buf = reuse;
    if (buf == nullptr) {
      m_readBuffers.emplace_back(new uint8_t[kReadSize]);
      buf = m_readBuffers.back().get();
    }
    socket->Recv(buf, kReadSize, 0);
  }

  uint64_t m_sendTotal;
  uint32_t m_sendSeed;
  uint64_t m_recvTotal;
  uint32_t m_recvSeed;
  uint64_t m_sentQueued = 0;
  std::vector<std::unique_ptr<uint8_t[]>> m_sendBuffers, m_readBuffers;
  std::vector<uint8_t> m_expected;
};

}  // namespace PTL
