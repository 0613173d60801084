// The side of a TCP broker exchange that connects back: a super node
// relays a peer's request (BrokerCmd2); this side connects to the
// requestor's address and port, sends the control request with the
// sequence number, scrambled with the version the command names, and when
// the control response says success hands the socket to its owner (the TCP
// connection acceptor).
//
// Only commands that come from one of the local peer's own IPv4 super
// nodes are followed, and never to a loopback, unspecified, multicast or
// broadcast address: anyone else could otherwise make this peer open TCP
// connections to hosts of their choosing.
#pragma once

#include <cstdint>
#include <map>

#include "ptl/transport/core/clock.h"
#include "ptl/transport/core/net_addr.h"
#include "ptl/transport/tcp/broker_control_reader.h"

namespace PTL {

class EventLoop;
class PtlCmdDispatcher;
class PtlCmdBrokerCmd2;
class PtlContext;
class TcpObscureSocket;

class TcpPassiveBroker {
 public:
  using OnNewSocket = void (*)(TcpPassiveBroker*, TcpObscureSocket*, uintptr_t bindData);

  static constexpr uint64_t kTimeoutMs = 60000;

  struct SocketMapKey {
    uint32_t ip;
    uint32_t seqNum;
    uint16_t port;
    bool operator<(const SocketMapKey& o) const {
      if (ip != o.ip) return ip < o.ip;
      if (seqNum != o.seqNum) return seqNum < o.seqNum;
      return port < o.port;
    }
  };

  TcpPassiveBroker(PtlContext* context, OnNewSocket cb, uintptr_t bindData);
  TcpPassiveBroker(const TcpPassiveBroker&) = delete;
  TcpPassiveBroker& operator=(const TcpPassiveBroker&) = delete;

  void Init(PtlCmdDispatcher* dispatcher);
  void Uninit();
  void AddRef() { ++m_refCount; }
  void Release();
  // Entries, including discarded ones whose close is still under way.
  size_t Pending() const { return m_sockets.size(); }
  // Entries whose control request is being written (tests).
  size_t Sending() const;

  // Whether a relayed command's requestor may be connected to at all.
  static bool IsConnectableRequestor(uint32_t ip, uint16_t port);
  // The command as the dispatcher hands it over.
  static void OnBrokerCmdStatic(const NetAddr* from, const PtlCmdBrokerCmd2* cmd,
                                unsigned long context);
  void OnBrokerCmd(const NetAddr* from, const PtlCmdBrokerCmd2* cmd);
  void OnClockTick(uint64_t now);

 private:
  enum State : uint32_t { kConnecting = 0, kSending = 1, kWaiting = 2, kClosing = 3 };
  struct SocketCtx {
    TcpPassiveBroker* broker;
    uint64_t start;
    State state;
    SocketMapKey key;
    TcpObscureSocket* socket;
    uint32_t version;
    BrokerControlReader reader{BrokerControlReader::kResponse};
    uint8_t request[32] = {};
  };

  ~TcpPassiveBroker();
  bool FromMySuperNode(const NetAddr* from);
  static void OnSocketConnect(TcpObscureSocket* s, int status);
  static void OnSendTanferCtlCmd(TcpObscureSocket* s, int status, const void*, size_t);
  static void OnRecvData(TcpObscureSocket* s, int status, uint8_t* data, size_t n);
  static void OnRecvAlloc(void*& buf, size_t& len, unsigned long ctx);
  void DiscardSocket(SocketCtx* ctx);
  static void OnDiscardedClosed(TcpObscureSocket* s);
  void EraseSocket(SocketCtx* ctx, bool shutDown);
  void HandOverSocket(SocketCtx* ctx);
  void StopWatchWhenIdle();

  int m_refCount = 1;
  PtlContext* m_context;
  EventLoop* m_loop;
  Clock* m_clock;
  Clock::iterator m_watch;
  bool m_watching = false;
  PtlCmdDispatcher* m_dispatcher = nullptr;
  std::map<SocketMapKey, SocketCtx*> m_sockets;
  OnNewSocket m_cb;
  uintptr_t m_bindData;
};

}  // namespace PTL
