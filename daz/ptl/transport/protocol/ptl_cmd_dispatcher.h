// Hands every received command to the one component waiting for it: fixed
// slots for the server clients, tables keyed by handler key for the
// connection components, two plain callbacks for the TCP brokers, and the
// acceptor for commands that open a new connection. Synchronous, on the
// loop thread; the dispatcher owns no handler and does nothing after a
// handler returns, so a handler may remove or destroy itself in its call.
#pragma once

#include <cstdint>
#include <map>

#include "ptl/transport/core/net_addr.h"
#include "ptl/transport/protocol/ptl_cmd.h"
#include "ptl/transport/protocol/ptl_cmd_server.h"
#include "ptl/transport/protocol/ptl_cmd_setup.h"
#include "ptl/transport/protocol/ptl_cmd_udt.h"

namespace PTL {

#define PTL_HANDLER(Name, Cmd)                                            \
  class Name {                                                            \
   public:                                                                \
    virtual void OnReceive##Cmd(const Cmd* cmd, const NetAddr* from) = 0; \
                                                                          \
   protected:                                                             \
    ~Name() = default;                                                    \
  };

PTL_HANDLER(PtlCmdGetPeerSNRespHandler, PtlCmdGetPeerSNResp)
PTL_HANDLER(PtlCmdIPv6GetPeerSNRespHandler, PtlCmdIPv6GetPeerSNResp)
PTL_HANDLER(PtlCmdGetMySNRespHandler, PtlCmdGetMySNResp)
PTL_HANDLER(PtlCmdIPv6GetMySNRespHandler, PtlCmdIPv6GetMySNResp)
PTL_HANDLER(PtlCmdPingSNRespHandler, PtlCmdPingSNResp)
PTL_HANDLER(PtlCmdIPv6PingSNRespHandler, PtlCmdIPv6PingSNResp)
PTL_HANDLER(PtlCmdPingRespHandler, PtlCmdPingResp)
PTL_HANDLER(PtlCmdBindingResponseHandler, PtlCmdBindingResponse)
PTL_HANDLER(PtlCmdUdpBrokerRespHandler, PtlCmdUdpBrokerResp)
PTL_HANDLER(PtlCmdUdpBrokerCmdHandler, PtlCmdUdpBrokerCmd)
PTL_HANDLER(PtlCmdICallSomeoneRespHandler, PtlCmdICallSomeoneResp)
PTL_HANDLER(PtlCmdIPv6ICallSomeoneRespHandler, PtlCmdIPv6ICallSomeoneResp)
PTL_HANDLER(PtlCmdSomeoneCallYouHandler, PtlCmdSomeoneCallYou)
PTL_HANDLER(PtlCmdIPv6SomeoneCallYouHandler, PtlCmdIPv6SomeoneCallYou)
PTL_HANDLER(PtlCmdPunchHoleHandler, PtlCmdPunchHole)
#undef PTL_HANDLER

class PtlCmdP2PSynHandler {
 public:
  virtual void OnReceivePtlCmdP2PSyn(const PtlCmdP2PSyn* cmd, const NetAddr* from,
                                     uint8_t obscureVersion) = 0;

 protected:
  ~PtlCmdP2PSynHandler() = default;
};

// Implemented by the UDT sockets.
class UdtCmdHandler {
 public:
  virtual int OnReceivePtlCmdP2PSyn(const PtlCmdP2PSyn* cmd, const NetAddr* from,
                                    uint8_t obscureVersion) = 0;
  virtual int OnReceivePtlCmdAdvancedData(const PtlCmdAdvancedData* cmd, const NetAddr* from) = 0;
  virtual int OnReceivePtlCmdAdvancedAck(const PtlCmdAdvancedAck* cmd, const NetAddr* from) = 0;
  virtual int OnReceivePtlCmdUdpData(const PtlCmdUdpData* cmd, const NetAddr* from) = 0;
  virtual int OnReceivePtlCmdKeepAlive(const PtlCmdKeepAlive* cmd, const NetAddr* from) = 0;
  virtual int OnReceivePtlCmdP2PReset(const PtlCmdP2PReset* cmd, const NetAddr* from) = 0;

 protected:
  ~UdtCmdHandler() = default;
};

// Implemented by the UDT connection acceptor.
class PtlCmdAcceptor {
 public:
  virtual void OnReceivePtlCmdP2PSyn(const PtlCmdP2PSyn* cmd, const NetAddr* from,
                                     uint8_t obscureVersion) = 0;
  virtual void OnReceivePtlCmdUdpBrokerCmd(const PtlCmdUdpBrokerCmd* cmd, const NetAddr* from) = 0;
  virtual void OnReceivePtlCmdSomeoneCallYou(const PtlCmdSomeoneCallYou* cmd,
                                             const NetAddr* from) = 0;
  virtual void OnReceivePtlCmdIPv6SomeoneCallYou(const PtlCmdIPv6SomeoneCallYou* cmd,
                                                 const NetAddr* from) = 0;
  virtual ~PtlCmdAcceptor() = default;
};

class PtlCmdDispatcher {
 public:
  using BrokerResp2Callback = void (*)(const NetAddr* from, const PtlCmdBrokerResp2* cmd,
                                       unsigned long context);
  // The sender's address lets the passive broker check who relayed the call.
  using BrokerCmd2Callback = void (*)(const NetAddr* from, const PtlCmdBrokerCmd2* cmd,
                                      unsigned long context);

  void DispatchCommand(const PtlCmd* cmd, const NetAddr* from, uint8_t obscureVersion);

  void DispatchGetPeerSNResp(const PtlCmdGetPeerSNResp* cmd, const NetAddr* from);
  void DispatchIPv6GetPeerSNResp(const PtlCmdIPv6GetPeerSNResp* cmd, const NetAddr* from);
  void DispatchGetMySNResp(const PtlCmdGetMySNResp* cmd, const NetAddr* from);
  void DispatchIPv6GetMySNResp(const PtlCmdIPv6GetMySNResp* cmd, const NetAddr* from);
  void DispatchPingSNResp(const PtlCmdPingSNResp* cmd, const NetAddr* from);
  void DispatchIPv6PingSNResp(const PtlCmdIPv6PingSNResp* cmd, const NetAddr* from);
  void DispatchICallSomeoneResp(const PtlCmdICallSomeoneResp* cmd, const NetAddr* from);
  void DispatchIPv6ICallSomeoneResp(const PtlCmdIPv6ICallSomeoneResp* cmd, const NetAddr* from);
  void DispatchSomeoneCallYou(const PtlCmdSomeoneCallYou* cmd, const NetAddr* from);
  void DispatchIPv6SomeoneCallYou(const PtlCmdIPv6SomeoneCallYou* cmd, const NetAddr* from);
  void DispatchPunchHole(const PtlCmdPunchHole* cmd, const NetAddr* from);
  void DispatchP2PSyn(const PtlCmdP2PSyn* cmd, const NetAddr* from, uint8_t obscureVersion);
  void DispatchP2PReset(const PtlCmdP2PReset* cmd, const NetAddr* from);
  void DispatchAdvancedData(const PtlCmdAdvancedData* cmd, const NetAddr* from);
  void DispatchKeepAlive(const PtlCmdKeepAlive* cmd, const NetAddr* from);
  void DispatchAdvancedAck(const PtlCmdAdvancedAck* cmd, const NetAddr* from);
  void DispatchUdpData(const PtlCmdUdpData* cmd, const NetAddr* from);
  void DispatchUdpBrokerCmd(const PtlCmdUdpBrokerCmd* cmd, const NetAddr* from);
  void DispatchUdpBrokerResp(const PtlCmdUdpBrokerResp* cmd, const NetAddr* from);
  void DispatchPingResp(const PtlCmdPingResp* cmd, const NetAddr* from);
  void DispatchBindingResponse(const PtlCmdBindingResponse* cmd, const NetAddr* from);

  // First registration under a key wins, except for UDT sockets, where the
  // last one does.
  void AddUdpBrokerP2PSynHandler(const uint64_t& key, PtlCmdP2PSynHandler* h) {
    m_udpBrokerP2PSyn.emplace(key, h);
  }
  void RemoveUdpBrokerP2PSynHandler(const uint64_t& key) { m_udpBrokerP2PSyn.erase(key); }
  void AddUdpBrokerRespHandler(const uint64_t& key, PtlCmdUdpBrokerRespHandler* h) {
    m_udpBrokerResp.emplace(key, h);
  }
  void RemoveUdpBrokerRespHandler(const uint64_t& key) { m_udpBrokerResp.erase(key); }
  void AddUdpBrokerCmdHandler(const uint64_t& key, PtlCmdUdpBrokerCmdHandler* h) {
    m_udpBrokerCmd.emplace(key, h);
  }
  void RemoveUdpBrokerCmdHandler(const uint64_t& key) { m_udpBrokerCmd.erase(key); }
  void AddICallSomeoneRespHandler(const uint64_t& key, PtlCmdICallSomeoneRespHandler* h) {
    m_iCallSomeoneResp.emplace(key, h);
  }
  void RemoveICallSomeoneRespHandler(const uint64_t& key) { m_iCallSomeoneResp.erase(key); }
  void AddIPv6ICallSomeoneRespHandler(const uint64_t& key, PtlCmdIPv6ICallSomeoneRespHandler* h) {
    m_ipv6ICallSomeoneResp.emplace(key, h);
  }
  void RemoveIPv6ICallSomeoneRespHandler(const uint64_t& key) { m_ipv6ICallSomeoneResp.erase(key); }
  void AddSomeoneCallYouHandler(const uint64_t& key, PtlCmdSomeoneCallYouHandler* h) {
    m_someoneCallYou.emplace(key, h);
  }
  void RemoveSomeoneCallYouHandler(const uint64_t& key) { m_someoneCallYou.erase(key); }
  void AddIPv6SomeoneCallYouHandler(const uint64_t& key, PtlCmdIPv6SomeoneCallYouHandler* h) {
    m_ipv6SomeoneCallYou.emplace(key, h);
  }
  void RemoveIPv6SomeoneCallYouHandler(const uint64_t& key) { m_ipv6SomeoneCallYou.erase(key); }
  void AddPunchHoleHandler(const uint64_t& key, PtlCmdPunchHoleHandler* h) {
    m_punchHole.emplace(key, h);
  }
  void RemovePunchHoleHandler(const uint64_t& key) { m_punchHole.erase(key); }
  void AddPunchHoleP2PSynHandler(const uint64_t& key, PtlCmdP2PSynHandler* h) {
    m_punchHoleP2PSyn.emplace(key, h);
  }
  void RemovePunchHoleP2PSynHandler(const uint64_t& key) { m_punchHoleP2PSyn.erase(key); }
  void AddUdtCmdHandler(const uint64_t& key, UdtCmdHandler* h) { m_udtCmd[key] = h; }
  void RemoveUdtCmdHandler(const uint64_t& key) { m_udtCmd.erase(key); }

  // Assigned directly by their owners.
  PtlCmdAcceptor* acceptor = nullptr;
  PtlCmdGetPeerSNRespHandler* getPeerSNRespHandler = nullptr;
  PtlCmdIPv6GetPeerSNRespHandler* ipv6GetPeerSNRespHandler = nullptr;
  PtlCmdGetMySNRespHandler* getMySNRespHandler = nullptr;
  PtlCmdIPv6GetMySNRespHandler* ipv6GetMySNRespHandler = nullptr;
  PtlCmdPingSNRespHandler* pingSNRespHandler = nullptr;
  PtlCmdIPv6PingSNRespHandler* ipv6PingSNRespHandler = nullptr;
  PtlCmdPingRespHandler* pingRespHandler = nullptr;
  PtlCmdBindingResponseHandler* bindingResponseHandler = nullptr;
  BrokerResp2Callback brokerResp2Callback = nullptr;
  unsigned long brokerResp2Context = 0;
  BrokerCmd2Callback brokerCmd2Callback = nullptr;
  unsigned long brokerCmd2Context = 0;

 private:
  template <class M>
  static typename M::mapped_type Find(const M& map, uint64_t key) {
    auto it = map.find(key);
    return it == map.end() ? nullptr : it->second;
  }
  // The acceptor may answer a call only for a connection that is neither
  // there nor being set up.
  bool AcceptorMayTake(uint64_t key, uint16_t port) const;

  std::map<uint64_t, PtlCmdUdpBrokerRespHandler*> m_udpBrokerResp;
  std::map<uint64_t, PtlCmdUdpBrokerCmdHandler*> m_udpBrokerCmd;
  std::map<uint64_t, PtlCmdP2PSynHandler*> m_udpBrokerP2PSyn;
  std::map<uint64_t, PtlCmdICallSomeoneRespHandler*> m_iCallSomeoneResp;
  std::map<uint64_t, PtlCmdIPv6ICallSomeoneRespHandler*> m_ipv6ICallSomeoneResp;
  std::map<uint64_t, PtlCmdSomeoneCallYouHandler*> m_someoneCallYou;
  std::map<uint64_t, PtlCmdIPv6SomeoneCallYouHandler*> m_ipv6SomeoneCallYou;
  std::map<uint64_t, PtlCmdPunchHoleHandler*> m_punchHole;
  std::map<uint64_t, PtlCmdP2PSynHandler*> m_punchHoleP2PSyn;
  std::map<uint64_t, UdtCmdHandler*> m_udtCmd;
};

}  // namespace PTL
