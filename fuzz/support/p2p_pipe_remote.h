// The stand-ins a P2P pipe fuzz target plays the remote with: a transport
// connection whose reads queue and complete in turn, as the transport's do,
// filled from the fuzz stream; and a pipe owner that deletes the pipe when it
// asks to be destroyed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>

#include "data_pipe/p2p_pipe.h"

struct FuzzConn : PTLConnection {
  explicit FuzzConn(bool accepted) : PTLConnection(nullptr, nullptr, accepted) {}
  int32_t Open() override { return 0; }
  int32_t Close() override { return 0; }
  int32_t Send(const char*, uint32_t) override { return 0; }
  int32_t Recv(char* buffer, uint32_t length, int32_t option) override {
    reads.push_back({buffer, length, option == kPtlRecvAll});
    return 0;
  }
  int32_t StartGetTcpInfo(uint32_t) override { return 0; }
  int32_t StopGetTcpInfo() override { return 0; }
  struct Read {
    char* buf;
    uint32_t len;
    bool all;
  };
  std::deque<Read> reads;
};

struct FuzzPipeOwner : P2pPipeOwner {
  void DestroyP2pPipe(P2pPipe* pipe) override {
    destroyed = true;
    delete pipe;
  }
  bool destroyed = false;
};

// Completes the oldest queued read with the next bytes of `stream` from
// `pos`: all it asked for when it wants the whole length, else at most
// `piece` bytes. False, with nothing taken, when the stream holds too few.
inline bool FeedNextRead(P2pPipe* pipe, FuzzConn* conn, const std::string& stream, size_t& pos, size_t piece) {
  const size_t left = stream.size() - pos;
  const FuzzConn::Read r = conn->reads.front();
  const size_t n = r.all ? r.len : (r.len < piece ? r.len : piece);
  if (left == 0 || n > left) return false;
  std::memcpy(r.buf, stream.data() + pos, n);
  pos += n;
  conn->reads.pop_front();
  pipe->OnConnectionRecv(conn, 0, r.buf, static_cast<uint32_t>(n));
  return true;
}
