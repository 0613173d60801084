// For tests: a context whose facts are plain fields, with its own frame on
// the scaled timing table and a UDP transport on 127.0.0.1, and a fake
// server on the same loop that records what reaches it and answers in
// plain commands from the address and port it chooses.
#pragma once

#include <arpa/inet.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ptl/transport/core/udp_socket.h"
#include "ptl/transport/env/ptl_context.h"
#include "ptl/transport/env/ptl_timing.h"
#include "ptl/transport/udt/udp_transport.h"

namespace PTL {

class TestPtlContext : public PtlContext {
 public:
  explicit TestPtlContext(uint32_t timingDivisor = 100)
      : TestPtlContext(timingDivisor, htonl(INADDR_LOOPBACK), 0) {}
  // The transport bound to `bindIPv4` (0 for every address) on `port` (0
  // for any).
  TestPtlContext(uint32_t timingDivisor, uint32_t bindIPv4, uint16_t port)
      : frame(m_ownFrame), m_owner(true) {
    PtlTiming::ScaleForTest(timingDivisor);
    frame.Init();
    OpenTransport(bindIPv4, port);
  }
  // A second peer on the same loop (and timing table) as `other`.
  TestPtlContext(TestPtlContext& other, const std::string& id)
      : frame(other.frame), m_owner(false) {
    peerID = id;
    OpenTransport();
  }
  ~TestPtlContext() override {
    transport->Close();
    if (!m_owner) {
      RunUntil([&] { return transport->IsIdle(); }, 10);
      return;
    }
    frame.Uninit();
    // Let every handle close and every resolution end; the loop then has
    // nothing left.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (frame.loop.RunOnce(UV_RUN_NOWAIT) != 0 && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    transport.reset();
    PtlTiming::Reset();
  }
  void OpenTransport(uint32_t bindIPv4 = htonl(INADDR_LOOPBACK), uint16_t port = 0) {
    transport = std::make_unique<UdpTransport>(&frame.loop);
    transport->Open(bindIPv4, port, port);
  }
  NetAddr IPv4Addr() { return NetAddr(AF_INET, "127.0.0.1", transport->GetIPv4Port()); }
  NetAddr IPv6Addr() { return NetAddr(AF_INET6, "::1", transport->GetIPv6Port()); }

  // Runs the loop until `done` holds, at most `seconds` of real time.
  bool RunUntil(const std::function<bool()>& done, int seconds = 20) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      frame.loop.RunOnce(UV_RUN_ONCE);
    }
    return true;
  }
  // Runs the loop for about `ms` of loop time.
  void RunFor(uint64_t ms) {
    uint64_t until = Now() + ms;
    int err = 0;
    Timer* t = frame.loop.CreateTimer([](Timer*) {}, 0, err);
    t->Start(ms, 0);
    while (Now() < until) frame.loop.RunOnce(UV_RUN_ONCE);
    t->Release();
  }
  uint64_t Now() { return frame.loop.GetTickCount(); }

  void UpdateTcpListenPort(uint16_t v4, uint16_t v6) override {
    tcpIPv4Port = v4;
    tcpIPv6Port = v6;
  }
  int GetConfigU64(const std::string&, const std::string&, uint64_t& out, uint64_t def) override {
    out = def;
    return 0;
  }
  PtlAsynFrame* GetAsynFrame() override { return &frame; }
  UdpTransport* GetUdpTransport() override { return transport.get(); }
  PeerSNQuerier* GetIPv4PeerSNQuerier() override { return ipv4Querier; }
  PeerSNQuerier* GetIPv6PeerSNQuerier() override { return ipv6Querier; }
  TcpInitiativeBroker* GetTcpInitiativeBroker() override { return nullptr; }
  PtlGlobalStat* GetGlobalStat() override { return &stat; }
  const std::string& GetLocalPeerID() override { return peerID; }
  uint8_t GetObscureVersion() override { return obscureVersion; }
  uint8_t GetObscureVersionEx() override { return obscureVersion; }
  const std::string& GetPingServerHost() override { return pingServerHost; }
  const std::string& GetIPv4NatServerHost() override { return natServerHost; }
  const std::string& GetIPv6NatServerHost() override { return ipv6NatServerHost; }
  const std::string& GetNatCheckServerHost() override { return natCheckHost; }
  const std::string& GetNatCheckServerPorts() override { return natCheckPorts; }
  uint32_t GetSubnetMask() override { return subnetMask; }
  uint32_t GetBindIPv4() override { return 0; }
  uint32_t GetLocalIPv4() override { return localIPv4; }
  NetIP GetLocalIPv6() override { return localIPv6; }
  uint32_t GetExternalIPv4() override { return externalIPv4; }
  uint16_t GetTcpIPv4ListenPort() override { return tcpIPv4Port; }
  uint16_t GetTcpIPv6ListenPort() override { return tcpIPv6Port; }
  uint16_t GetUdpIPv4ListenPort() override { return transport->GetIPv4Port(); }
  uint16_t GetUdpIPv6ListenPort() override { return transport->GetIPv6Port(); }
  uint32_t GetUPnPExternalIP() override { return 0; }
  uint16_t GetUPnPUploadPort() override { return 0; }
  uint16_t GetUPnPBrokerPort() override { return 0; }
  uint32_t GetNatType() override { return natType; }
  uint64_t GetLastNatCheckTime() override { return 0; }
  uint16_t GetLatestExternalPort() override { return 0; }
  uint32_t GetDeltaExternalPort() override { return 0; }
  uint16_t GetNatCheckServerPort() override { return serverPort; }
  uint16_t GetPeerStatusFlag() override { return 0x10; }
  PeerCapability GetLocalCapability() override { return capability; }
  bool IsPingSNSuccess() override { return false; }
  bool IsPingServerSuccess() override { return false; }
  const std::vector<SNInfo>& GetMyIPv4SNInfo() override { return myIPv4SN; }
  const std::vector<SNInfo>& GetMyIPv6SNInfo() override { return myIPv6SN; }
  bool IsOneOfLocalIPv4(uint32_t ip) override {
    for (uint32_t l : localIPv4s)
      if (l == ip) return true;
    return false;
  }
  bool IsOneOfExternalIPv4(uint32_t ip) override { return ip != 0 && ip == externalIPv4; }
  bool IsLocalNatted() override { return true; }
  bool IsUPnPSuccess() override { return false; }
  bool IsUPnPToWan() override { return false; }

  PtlAsynFrame m_ownFrame;
  PtlAsynFrame& frame;
  bool m_owner;
  std::unique_ptr<UdpTransport> transport;
  PtlGlobalStat stat;
  PeerSNQuerier* ipv4Querier = nullptr;
  PeerSNQuerier* ipv6Querier = nullptr;
  std::string peerID = "local-peer-0001";
  uint8_t obscureVersion = 0;
  std::string pingServerHost = "127.0.0.1";
  std::string natServerHost = "127.0.0.1";
  std::string ipv6NatServerHost = "::1";
  std::string natCheckHost = "127.0.0.1";
  std::string natCheckPorts;
  uint16_t serverPort = 0;
  uint32_t subnetMask = 0;
  uint32_t localIPv4 = htonl(INADDR_LOOPBACK);
  std::vector<uint32_t> localIPv4s;
  NetIP localIPv6;
  uint32_t externalIPv4 = 0;
  uint16_t tcpIPv4Port = 0, tcpIPv6Port = 0;
  uint32_t natType = 0;
  PeerCapability capability;
  std::vector<SNInfo> myIPv4SN, myIPv6SN;
};

// A UDP endpoint on the test loop: records every datagram with its loop
// time and lets the test answer with plain commands.
class FakeServer {
 public:
  struct Datagram {
    uint8_t type;
    std::string bytes;
    NetAddr from;
    uint64_t at;
  };
  using OnDatagram = std::function<void(const Datagram&)>;

  FakeServer(PtlAsynFrame& frame, const char* ip = "127.0.0.1", uint16_t port = 0)
      : m_loop(&frame.loop) {
    int err = 0;
    m_socket = m_loop->CreateUdpSocket(
        [](UdpSocket*, int, unsigned long) {},
        [this](UdpSocket*, long n, unsigned char* data, const NetAddr* from, int) {
          if (n < 5 || from == nullptr) return;
          Datagram d{data[4], std::string(reinterpret_cast<char*>(data), static_cast<size_t>(n)),
                     *from, m_loop->GetTickCount()};
          got.push_back(d);
          if (onDatagram) onDatagram(got.back());
        },
        [](UdpSocket* s) { s->Release(); }, 0, 2048, err);
    bool v6 = std::strchr(ip, ':') != nullptr;
    NetAddr bind(v6 ? AF_INET6 : AF_INET, ip, port);
    m_socket->BindAddr(bind, 0);
    m_socket->StartRecv();
    m_socket->GetSockName(addr);
  }
  // The socket frees itself once its close has completed.
  ~FakeServer() { m_socket->Close(); }
  void Send(const NetAddr& to, const PtlCmd& cmd) {
    // The bytes stay alive until the send completes: kept for the
    // server's lifetime.
    m_sent.emplace_back(cmd.GetLength(), '\0');
    std::string& buf = m_sent.back();
    uint32_t written = 0;
    cmd.Encode(reinterpret_cast<uint8_t*>(&buf[0]), static_cast<uint32_t>(buf.size()), &written);
    m_socket->Send(to, buf.data(), written, 0);
  }
  template <class C>
  static bool Decode(const Datagram& d, C& cmd) {
    uint32_t used = 0;
    return cmd.Decode(reinterpret_cast<const uint8_t*>(d.bytes.data()),
                      static_cast<uint32_t>(d.bytes.size()), &used) == 0;
  }
  size_t Count(uint8_t type) const {
    size_t n = 0;
    for (const Datagram& d : got) n += d.type == type;
    return n;
  }

  NetAddr addr;
  std::vector<Datagram> got;
  OnDatagram onDatagram;

 private:
  EventLoop* m_loop;
  UdpSocket* m_socket = nullptr;
  std::list<std::string> m_sent;
};

}  // namespace PTL
