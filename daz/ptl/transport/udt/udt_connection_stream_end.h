// One end of a test stream over a transport connection: once open it sends
// `total` bytes of the seeded pattern in chunks through the connection and
// checks every byte it reads against the peer's pattern. Used by the
// connection tests and the namespace peer program.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "ptl/transport/env/connection.h"
#include "ptl/transport/udt/udt_stream_end.h"

namespace PTL {

class ConnectionStreamEnd : public ConnecitonEvent {
 public:
  static constexpr uint32_t kChunk = 64 * 1024;
  static constexpr int kChunksInFlight = 4;
  static constexpr uint32_t kReadSize = 32 * 1024;

  ConnectionStreamEnd(uint64_t sendTotal, uint32_t sendSeed, uint64_t recvTotal, uint32_t recvSeed)
      : m_sendTotal(sendTotal),
        m_sendSeed(sendSeed),
        m_recvTotal(recvTotal),
        m_recvSeed(recvSeed) {}

  // For an accepted connection, which is open already.
  void Begin(Connection* c) {
    connection = c;
    opened = true;
    PostRead(nullptr);
    PostRead(nullptr);
    for (int i = 0; i < kChunksInFlight; ++i) PostSend(nullptr);
  }
  bool Done() const { return sendOk == sends && sent == m_sendTotal && received == m_recvTotal; }

  void OnConnecitonOpen(Connection* c, void*) override { Begin(c); }
  void OnConnecitonSend(Connection*, int result, const uint8_t* data, uint32_t, void*) override {
    if (result != 0) {
      ++sendFailures;
      return;
    }
    ++sendOk;
    PostSend(const_cast<uint8_t*>(data));
  }
  void OnConnecitonRecv(Connection*, int result, const uint8_t* data, uint32_t length,
                        void*) override {
    if (result != 0) return;
    for (uint32_t i = 0; i < length; ++i)
      if (data[i] != StreamPatternByte(received + i, m_recvSeed) && mismatchAt < 0)
        mismatchAt = static_cast<int64_t>(received + i);
    received += length;
    PostRead(const_cast<uint8_t*>(data));
  }
  void OnConnecitonBreak(Connection*, int error, void*) override { breakCode = error; }
  void OnConnecitonClose(Connection*) override { ++closes; }

  Connection* connection = nullptr;
  bool opened = false;
  int breakCode = 0;
  int closes = 0;
  uint64_t sends = 0, sendOk = 0, sendFailures = 0, sent = 0, received = 0;
  int64_t mismatchAt = -1;

 private:
  void PostSend(uint8_t* buf) {
    if (sent >= m_sendTotal) return;
    if (buf == nullptr) {
      m_buffers.emplace_back(new uint8_t[kChunk]);
      buf = m_buffers.back().get();
    }
    uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kChunk, m_sendTotal - sent));
    for (uint32_t i = 0; i < n; ++i) buf[i] = StreamPatternByte(sent + i, m_sendSeed);
    sent += n;
    ++sends;
    if (connection->Send(buf, n) != 0) ++sendFailures;
  }
  void PostRead(uint8_t* buf) {
    if (buf != nullptr && received >= m_recvTotal) return;
    if (buf == nullptr) {
      m_buffers.emplace_back(new uint8_t[kReadSize]);
      buf = m_buffers.back().get();
    }
    connection->Recv(buf, kReadSize, 0);
  }

  uint64_t m_sendTotal;
  uint32_t m_sendSeed;
  uint64_t m_recvTotal;
  uint32_t m_recvSeed;
  std::vector<std::unique_ptr<uint8_t[]>> m_buffers;
};

}  // namespace PTL
