// An in-memory connection pair for P2P pipe tests: completions run from the
// test's loop, never inside the call that caused them, as with the real
// transport; the two ends' peer ids, an owner that deletes its pipes and the
// remote's commands as bytes.
#pragma once

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data_pipe/p2p_cmd.h"
#include "data_pipe/p2p_ptl_module.h"

namespace p2p_pipe_test {

// The two ends' peer ids.
const std::string kLocalId = "LOCALPEER0000001";
const std::string kRemoteId = "REMOTEPEER000002";

// Deletes the pipes handed back to it, and remembers which.
struct Owner : P2pPipeOwner {
  std::set<P2pPipe*> destroyed;
  void DestroyP2pPipe(P2pPipe* pipe) override {
    destroyed.insert(pipe);
    delete pipe;
  }
};

// Completions run later, from the test's loop, never inside the call that
// caused them, as with the real transport.
struct Loop {
  std::deque<std::function<void()>> tasks;
  void Post(std::function<void()> fn) { tasks.push_back(std::move(fn)); }
  void Run() {
    for (int guard = 0; !tasks.empty() && guard < 10000000; ++guard) {
      auto fn = std::move(tasks.front());
      tasks.pop_front();
      fn();
    }
  }
};

// One end of an in-memory connection. A read of "some" bytes delivers at
// most `chunk` bytes; a whole-length read completes once, complete.
class MemConn : public PTLConnection {
 public:
  MemConn(Loop* loop, bool accepted) : PTLConnection(nullptr, nullptr, accepted), m_loop(loop) {}
  ~MemConn() override {
    if (peer != nullptr) peer->peer = nullptr;
    *m_alive = false;
  }

  int32_t Open() override {
    Post([this] { GetListener()->OnConnectionOpen(this); });
    return 0;
  }
  int32_t Close() override {
    closed = true;
    if (peer != nullptr) {
      MemConn* other = peer;
      other->peer = nullptr;
      peer = nullptr;
      other->Post([other] {
        if (other->GetListener() != nullptr && !other->closed) {
          other->GetListener()->OnConnectionBreak(other, 150010);
        }
      });
    }
    Post([this] { GetListener()->OnConnectionClose(this, PtlConnectionStat{}); });
    return 0;
  }
  int32_t Send(const char* bytes, uint32_t length) override {
    sends.push_back(length);
    sendBuffers.push_back(bytes);
    sent.append(bytes, length);
    if (peer != nullptr) peer->Feed(std::string(bytes, length));
    if (holdSends) return 0;  // a peer that reads nothing: no send completes
    Post([this, bytes, length] {
      if (GetListener() != nullptr) GetListener()->OnConnectionSend(this, 0, bytes, length);
    });
    return 0;
  }
  // Reads queue and complete in turn, as the transport's do.
  int32_t Recv(char* buffer, uint32_t length, int32_t option) override {
    m_reads.push_back({buffer, length, option});
    reads.push_back(option == kPtlRecvAll ? static_cast<int64_t>(length) : -1);
    Pump();
    return 0;
  }
  size_t ReadsPosted() const { return m_reads.size(); }
  // False once this end is deleted: a pipe deletes its connection when the
  // close completes, so a test that keeps the pointer asks this first.
  std::shared_ptr<const bool> Alive() const { return m_alive; }
  int32_t StartGetTcpInfo(uint32_t) override { return 0; }
  int32_t StopGetTcpInfo() override { return 0; }

  void Feed(const std::string& bytes) {
    inbound += bytes;
    Pump();
  }

  MemConn* peer = nullptr;
  std::string inbound;
  std::string sent;
  std::vector<uint32_t> sends;           // the length of each Send
  std::vector<const char*> sendBuffers;  // and its buffer
  std::vector<int64_t> reads;            // length of each whole read, -1 for "some"
  size_t chunk = SIZE_MAX;
  bool closed = false;
  bool holdSends = false;

 private:
  void Post(std::function<void()> fn) {
    std::shared_ptr<bool> alive = m_alive;
    m_loop->Post([alive, fn] {
      if (*alive) fn();
    });
  }
  void Pump() {
    Post([this] {
      if (m_reads.empty() || inbound.empty() || closed) return;
      const PendingRead r = m_reads.front();
      size_t n = 0;
      if (r.option == kPtlRecvAll) {
        if (inbound.size() < r.length) return;
        n = r.length;
      } else {
        n = std::min({inbound.size(), static_cast<size_t>(r.length), chunk});
      }
      std::memcpy(r.buffer, inbound.data(), n);
      inbound.erase(0, n);
      m_reads.pop_front();
      GetListener()->OnConnectionRecv(this, 0, r.buffer, static_cast<uint32_t>(n));
      if (!inbound.empty()) Pump();
    });
  }

  struct PendingRead {
    char* buffer;
    uint32_t length;
    int32_t option;
  };
  Loop* m_loop;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
  std::deque<PendingRead> m_reads;
};

inline std::string Encode(P2pCmd& cmd) {
  std::string out(static_cast<size_t>(cmd.GetEncodeLength()), '\0');
  int32_t written = 0;
  EXPECT_EQ(cmd.Encode(&out[0], static_cast<int32_t>(out.size()), &written), 0);
  return out;
}

// A command's head as raw bytes: version, the length after the first eight
// bytes and the type, whatever they say.
inline std::string Header(uint32_t version, uint32_t length, uint8_t type) {
  std::string out(9, '\0');
  std::memcpy(&out[0], &version, 4);
  std::memcpy(&out[4], &length, 4);
  out[8] = static_cast<char>(type);
  return out;
}

// A REQUEST_RESP carrying `data` at `pos`.
inline std::string Resp(uint64_t pos, const std::string& data) {
  P2pCmdRequestResponse cmd;
  cmd.m_position = pos;
  cmd.m_dataLength = static_cast<uint32_t>(data.size());
  cmd.m_data = data.data();
  return Encode(cmd);
}

// What kRemoteId says up to download state Idle, in one segment: its
// handshake answer in `version`, UNCHOKE and the whole file of `fileSize`.
inline std::string HandshakeToIdle(uint64_t fileSize, uint32_t version = kP2pCmdVersion) {
  P2pCmdHandShakeResponse hs;
  hs.m_peerId = kRemoteId;
  hs.m_version = version;
  P2pCmd unchoke(P2P_CMD_UNCHOKE);
  P2pCmdInterestedResponse ir;
  ir.m_ranges = range(0, fileSize);
  return Encode(hs) + Encode(unchoke) + Encode(ir);
}

}  // namespace p2p_pipe_test
