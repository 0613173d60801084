// The requesting side of the TCP broker: asks the super nodes that serve a
// remote peer to tell it to connect back to this peer's broker port, and
// hands the socket that arrives to the requester. Requests nobody answers
// are sent again every 10 s, three times (the last time through this
// peer's own super nodes), and then fail with a code telling how far they
// got: 206 no super node answered, 207 one answered but never with the
// peer online, 208 every super node reported the peer offline, 209 the
// peer was reported online but never connected.
//
// Sequence numbers start at a random value, and an answer counts only when
// it comes from a super node the request was sent to.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ptl/transport/core/clock.h"
#include "ptl/transport/core/net_addr.h"
#include "ptl/transport/protocol/ptl_cmd.h"
#include "ptl/transport/protocol/ptl_cmd_setup.h"
#include "ptl/transport/tcp/broker_control_reader.h"
#include "utility/pal_socket.h"

namespace PTL {

struct PtlAsynFrame;
class EventLoop;
class TcpListenSocket;
class TcpSocket;
class TcpObscureSocket;
class UdtTransportLink;

// Accepts the sockets peers open back and reads their control request.
class TcpBrokerAcceptor {
 public:
  using OnAccept = void (*)(TcpObscureSocket*, uint32_t seqNum, uintptr_t user);
  static constexpr uint64_t kTimeoutMs = 30000;

  TcpBrokerAcceptor(PtlAsynFrame* frame, OnAccept cb, uintptr_t user);
  TcpBrokerAcceptor(const TcpBrokerAcceptor&) = delete;
  TcpBrokerAcceptor& operator=(const TcpBrokerAcceptor&) = delete;
  ~TcpBrokerAcceptor();

  int Init(uint32_t bindIP, uint16_t portBeg, uint16_t portLast, uint32_t backlog);
  void Close();
  uint16_t GetPort() const { return m_port; }
  size_t Pending() const { return m_sockets.size(); }
  void OnClockTick(uint64_t now);

 private:
  struct SocketCtx {
    TcpBrokerAcceptor* acceptor;
    uint64_t acceptTime;
    TcpObscureSocket* socket;
    BrokerControlReader reader{BrokerControlReader::kRequest};
  };
  void OnNewTcpSocket(TcpListenSocket* listen, int status, TcpSocket* socket);
  static void OnRecvData(TcpObscureSocket* s, int status, uint8_t* data, size_t n);
  static void OnRecvAlloc(void*& buf, size_t& len, unsigned long ctx);
  void DiscardSocket(SocketCtx* ctx);
  void StopWatchWhenIdle();

  EventLoop* m_loop;
  Clock* m_clock;
  Clock::iterator m_watch;
  bool m_watching = false;
  TcpListenSocket* m_listen = nullptr;
  uint16_t m_port = 0;
  std::map<TcpObscureSocket*, SocketCtx*> m_sockets;
  OnAccept m_cb;
  uintptr_t m_user;
};

class TcpInitiativeBroker {
 public:
  using OnResponse = void (*)(int result, TcpObscureSocket* socket, uintptr_t user);
  struct InforGetter {
    uint32_t (*ownIPv4)(uintptr_t) = nullptr;
    const std::vector<SNInfo>& (*mySN)(uintptr_t) = nullptr;
    uint16_t (*upnpBrokerPort)(uintptr_t) = nullptr;
    uintptr_t context = 0;
  };
  struct RequestRecord;
  using Cookie = RequestRecord*;

  static constexpr uint64_t kResendMs = 10000;
  static constexpr uint32_t kMaxResends = 3;

  TcpInitiativeBroker(PtlAsynFrame* frame, const InforGetter& getter, UdtTransportLink* udp,
                      uint8_t udpVersion);
  TcpInitiativeBroker(const TcpInitiativeBroker&) = delete;
  TcpInitiativeBroker& operator=(const TcpInitiativeBroker&) = delete;

  int Init(uint32_t bindIP, uint16_t portBeg, uint16_t portLast);
  // Stops listening and withdraws the broker from the dispatcher and the
  // clock: nothing reaches it afterwards.
  void Close();
  void AddRef() { ++m_refCount; }
  void Release();

  Cookie SendReq(const std::vector<SNInfo>& peerSNs, const std::string& peerID, uint8_t version,
                 OnResponse cb, uintptr_t user, const TAG_SocketNativeMProp& prop, uint32_t myIP,
                 uint16_t myPort);
  void CancelReq(Cookie cookie);

  uint16_t GetPort() const { return m_acceptor.GetPort(); }
  size_t Pending() const { return m_requests.size(); }
  uint32_t NextSeqNum() const { return m_nextSeq; }
  void OnTimerTick(uint64_t now);
  static void OnBrokerRespStatic(const NetAddr* from, const PtlCmdBrokerResp2* resp,
                                 unsigned long context);
  void OnBrokerResp(const NetAddr* from, const PtlCmdBrokerResp2* resp);
  static void OnAcceptSocketAux(TcpObscureSocket* s, uint32_t seqNum, uintptr_t user);
  void OnAcceptSocket(TcpObscureSocket* s, uint32_t seqNum);

 private:
  ~TcpInitiativeBroker();
  void Send(RequestRecord& r);
  void Finish(RequestRecord* r, int result, TcpObscureSocket* socket);
  void Erase(RequestRecord* r);
  void StartWatch();
  void StopWatchWhenIdle();
  static void OnSendTransferCtlCmdResp(TcpObscureSocket* s, int status, const void*, size_t);

  int m_refCount = 1;
  PtlAsynFrame* m_frame;
  Clock* m_clock;
  Clock::iterator m_watch;
  bool m_watching = false;
  bool m_closed = false;
  TcpBrokerAcceptor m_acceptor;
  std::map<uint32_t, RequestRecord*> m_requests;
  uint32_t m_nextSeq;
  InforGetter m_getter;
  UdtTransportLink* m_udp;
  PtlCmdBrokerReq2 m_cmd;
  uint8_t m_udpVersion;
};

struct TcpInitiativeBroker::RequestRecord {
  TcpInitiativeBroker* broker = nullptr;
  uint32_t seqNum = 0;
  std::vector<SNInfo> peerSNs;
  std::string peerID;
  uint8_t version = 0;
  OnResponse cb = nullptr;
  uintptr_t user = 0;
  uint64_t deadline = 0;
  uint32_t resends = 0;
  TcpObscureSocket* socket = nullptr;
  uint8_t response[16] = {};
  bool answered = false;
  bool onlineOnce = false;
  bool relay = false;
  uint32_t myIP = 0;
  uint16_t myPort = 0;
  TAG_SocketNativeMProp prop{};
  // The super nodes the request went to: only they may answer it.
  std::set<std::pair<uint32_t, uint16_t>> sentTo;
};

TcpInitiativeBroker* CreateTcpInitiativeBroker(PtlAsynFrame* frame,
                                               const TcpInitiativeBroker::InforGetter& getter,
                                               UdtTransportLink* udp, uint32_t bindIP,
                                               uint16_t portBeg, uint16_t portLast, int& err,
                                               uint8_t udpVersion);

}  // namespace PTL
