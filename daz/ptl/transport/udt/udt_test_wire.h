// An in-memory wire between fake transport links for UDT socket tests and
// fuzz targets: every command is encoded as it would travel, queued, and
// decoded and dispatched when the test pumps the wire, so that a test
// decides what is lost, what comes from where and when time moves.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ptl/transport/protocol/ptl_cmd_dispatcher.h"
#include "ptl/transport/udt/udp_transport.h"
#include "ptl/transport/udt/udt_socket.h"
#include "ptl/transport/udt/udt_transport_link.h"

namespace PTL {

class TestWire;

class FakeUdtLink : public UdtTransportLink {
 public:
  FakeUdtLink(TestWire* wire, const NetAddr& self) : m_wire(wire), self(self) {}
  int SendCommand(const NetAddr& to, const PtlCmd* cmd, uint8_t obscureVersion) override;
  PtlCmdDispatcher* GetDispatcher() override { return &dispatcher; }
  int GetIPv4SockName(NetAddr& out) const override {
    out = self;
    return 0;
  }
  int GetIPv6SockName(NetAddr& out) const override { return 4; }

  TestWire* m_wire;
  NetAddr self;
  PtlCmdDispatcher dispatcher;
  int failSends = 0;  // the next this many sends fail with -1
};

struct WirePacket {
  NetAddr from, to;
  uint8_t type;
  uint32_t flags;  // P2PSyn flags, else 0
  std::vector<uint8_t> bytes;
  uint8_t obscureVersion;
};

class TestWire {
 public:
  void Attach(FakeUdtLink* link) { m_links.push_back(link); }
  void Queue(WirePacket p) {
    log.push_back(p);
    if (drop && drop(p)) return;
    queue.push_back(std::move(p));
  }
  // Delivers queued packets (and those they cause) until none is left or
  // `limit` were handed over.
  size_t Pump(size_t limit = ~size_t(0)) {
    size_t n = 0;
    while (!queue.empty() && n < limit) {
      WirePacket p = std::move(queue.front());
      queue.pop_front();
      Deliver(p);
      ++n;
    }
    return n;
  }
  void Deliver(const WirePacket& p) {
    for (FakeUdtLink* l : m_links) {
      if (!(l->self == p.to)) continue;
      std::unique_ptr<PtlCmd> cmd(
          UdpTransport::ParseCommand(p.bytes.data(), static_cast<uint32_t>(p.bytes.size())));
      if (cmd) l->dispatcher.DispatchCommand(cmd.get(), &p.from, p.obscureVersion);
      return;
    }
  }
  size_t Count(uint8_t type, const NetAddr* from = nullptr, int flags = -1) const {
    size_t n = 0;
    for (const WirePacket& p : log)
      if (p.type == type && (from == nullptr || p.from == *from) &&
          (flags < 0 || p.flags == uint32_t(flags)))
        ++n;
    return n;
  }

  std::function<bool(const WirePacket&)> drop;
  std::deque<WirePacket> queue;
  std::vector<WirePacket> log;

 private:
  std::vector<FakeUdtLink*> m_links;
};

inline int FakeUdtLink::SendCommand(const NetAddr& to, const PtlCmd* cmd, uint8_t obscureVersion) {
  if (failSends > 0) {
    --failSends;
    return -1;
  }
  WirePacket p;
  p.from = self;
  p.to = to;
  p.type = cmd->cmdType;
  p.flags = cmd->cmdType == kCmdP2PSyn ? static_cast<const PtlCmdP2PSyn*>(cmd)->flags : 0;
  p.bytes.resize(cmd->GetLength());
  uint32_t written = 0;
  if (cmd->Encode(p.bytes.data(), static_cast<uint32_t>(p.bytes.size()), &written) != 0) return 4;
  p.bytes.resize(written);
  p.obscureVersion = obscureVersion;
  m_wire->Queue(std::move(p));
  return 0;
}

// Records a socket's callbacks as text, in order.
struct RecordingUdtListener : UdtSocketEvent {
  std::vector<std::string> events;
  std::string received;
  bool pushMode = false;  // received arrays are ours to free
  std::function<void(UdtSocket*)> onClosed;
  std::function<void(UdtSocket*, int, uint32_t, const uint8_t*)> onSend;
  std::function<void(UdtSocket*, int, uint32_t, uint8_t*)> onRecv;
  void OnUdtSocketConnectCallback(UdtSocket*) override { events.push_back("connect"); }
  void OnUdtSocketSendCallback(UdtSocket* s, int r, uint32_t len, const uint8_t* buf) override {
    events.push_back("send:" + std::to_string(r) + ":" + std::to_string(len));
    if (onSend) onSend(s, r, len, buf);
  }
  void OnUdtSocketRecvCallback(UdtSocket* s, int r, uint32_t len, uint8_t* data) override {
    events.push_back("recv:" + std::to_string(r) + ":" + std::to_string(len));
    if (onRecv) {
      onRecv(s, r, len, data);
      return;
    }
    if (data != nullptr) received.append(reinterpret_cast<char*>(data), len);
    if (pushMode && r == 0) delete[] data;
  }
  void OnUdtSocketBreakCallback(UdtSocket*, int code) override {
    events.push_back("break:" + std::to_string(code));
  }
  void OnUdtSocketClosedCallback(UdtSocket* s) override {
    events.push_back("closed");
    if (onClosed) onClosed(s);
  }
  size_t CountOf(const std::string& e) const {
    size_t n = 0;
    for (const auto& x : events) n += x == e;
    return n;
  }
};

// The accepting side of a socket test: hands each P2PSyn to onSyn, which
// makes and opens the answering socket as the acceptor does.
struct SynAcceptor : PtlCmdAcceptor {
  std::function<void(const PtlCmdP2PSyn*, const NetAddr*, uint8_t)> onSyn;
  void OnReceivePtlCmdP2PSyn(const PtlCmdP2PSyn* c, const NetAddr* f, uint8_t v) override {
    onSyn(c, f, v);
  }
  void OnReceivePtlCmdUdpBrokerCmd(const PtlCmdUdpBrokerCmd*, const NetAddr*) override {}
  void OnReceivePtlCmdSomeoneCallYou(const PtlCmdSomeoneCallYou*, const NetAddr*) override {}
  void OnReceivePtlCmdIPv6SomeoneCallYou(const PtlCmdIPv6SomeoneCallYou*, const NetAddr*) override {
  }
};

}  // namespace PTL
