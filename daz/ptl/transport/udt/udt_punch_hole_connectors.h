// UDP hole punching between two peers behind NATs, arranged by the called
// peer's super nodes. The active side calls through each super node
// (ICallSomeone) and fires P2PSyn at the ports the answers name; the
// passive side, told by its super node (SomeoneCallYou), fires PunchHole
// at the caller's ports. The first packet through starts the handshake.
// An ICallSomeoneResp counts only from the super node it names (or from
// one of the local peer's own super nodes, which relay the last round).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ptl/transport/discovery/peer_sn_querier.h"
#include "ptl/transport/udt/udt_connection_connector.h"

namespace PTL {

class Timer;

// The call rounds' bookkeeping shared by both families: which super nodes
// answered and whether they said the peer is online.
struct SuperNodeAnswers {
  std::vector<SNInfo> sns;
  std::map<std::string, bool> online;
  bool Skip(const SNInfo& sn) const {
    auto a = online.find(sn.peerID);
    return a != online.end() && !a->second;
  }
  bool Answered(const SNInfo& sn) const { return online.count(sn.peerID) != 0; }
  // 208 no super node, 209 one said online, 208 all said offline, 206 none
  // answered, 207 some said offline and the others never answered.
  int Check() const;
  bool AllOffline() const;
};

class UdtConnectionPunchHoleConnector : public UdtConnectionConnector,
                                        public PeerSNQuerierCallback,
                                        public PtlCmdICallSomeoneRespHandler,
                                        public PtlCmdPunchHoleHandler,
                                        public PtlCmdP2PSynHandler {
 public:
  static constexpr uint32_t kMaxCallRetries = 3;
  static constexpr uint32_t kMaxSynRetries = 10;

  UdtConnectionPunchHoleConnector(PtlContext* context, uint8_t localObscureVersion, uint16_t localVirtualPort,
                                  const std::string& remotePeerID, uint32_t connectionType,
                                  UdtConnectionConnectorEvent* listener);
  ~UdtConnectionPunchHoleConnector() override;
  int Start() override;
  int Stop() override;
  uint32_t GetStrategy() const override { return kPtlStrategyPunchHole; }

  void OnQueryPeerSNCallback(PeerSNQuerier* querier, int result, const std::vector<SNInfo>& list) override;
  void OnReceivePtlCmdICallSomeoneResp(const PtlCmdICallSomeoneResp* cmd, const NetAddr* from) override;
  void OnReceivePtlCmdPunchHole(const PtlCmdPunchHole* cmd, const NetAddr* from) override;
  void OnReceivePtlCmdP2PSyn(const PtlCmdP2PSyn* cmd, const NetAddr* from, uint8_t obscureVersion) override;
  uint64_t Key() const;

 private:
  int QueryPeerSN();
  int SendICallSomeone();
  void OnSendICallSomeoneTimeout(Timer*);
  int SendP2PSyn();
  void OnSendP2PSynTimeout(Timer*);
  void Unregister();
  void StopTimers();

  EventLoop* m_loop;
  UdpTransport* m_transport;
  PeerSNQuerier* m_querier;
  uint8_t localObscureVersion;
  uint16_t localVirtualPort;
  std::string remotePeerID;
  uint32_t m_remoteIP = 0;
  uint16_t m_remotePort = 0, m_guessedPort = 0, m_latestPort = 0;
  uint32_t m_initSeq;
  std::unique_ptr<PeerSNQuerier::Cookie> m_cookie;
  SuperNodeAnswers m_answers;
  uint32_t m_callRetryCount = 0;
  Timer* m_callTimer = nullptr;
  uint32_t m_synRetryCount = 0;
  Timer* m_synTimer = nullptr;
};

class UdtConnectionPassivePunchHoleConnector : public UdtConnectionConnector,
                                               public PtlCmdSomeoneCallYouHandler,
                                               public PtlCmdP2PSynHandler {
 public:
  static constexpr uint32_t kMaxRetries = 12;

  UdtConnectionPassivePunchHoleConnector(PtlContext* context, uint16_t remoteVirtualPort,
                                         const std::string& remotePeerID, uint32_t remoteIP, uint16_t remotePort,
                                         uint16_t remoteGuessedPort, uint16_t remoteLatestExternalPort,
                                         uint8_t remoteObscureVersion, uint32_t connectionType,
                                         UdtConnectionConnectorEvent* listener);
  ~UdtConnectionPassivePunchHoleConnector() override;
  int Start() override;
  int Stop() override;
  uint32_t GetStrategy() const override { return kPtlStrategyPunchHole; }
  void OnReceivePtlCmdSomeoneCallYou(const PtlCmdSomeoneCallYou* cmd, const NetAddr* from) override;
  void OnReceivePtlCmdP2PSyn(const PtlCmdP2PSyn* cmd, const NetAddr* from, uint8_t obscureVersion) override;
  uint64_t Key() const;

 private:
  int SendPunchHole();
  void OnSendPunchHoleTimeout(Timer*);
  void Unregister();

  EventLoop* m_loop;
  UdpTransport* m_transport;
  uint16_t remoteVirtualPort;
  std::string remotePeerID;
  uint32_t remoteIP;
  uint16_t remotePort, remoteGuessedPort, remoteLatestExternalPort;
  uint8_t remoteObscureVersion;
  uint32_t m_retryCount = 0;
  Timer* m_punchTimer = nullptr;
};

// The distinct non-zero ports among the three, in order.
std::vector<uint16_t> DistinctPorts(uint16_t a, uint16_t b, uint16_t c);

}  // namespace PTL
