// Hole punching over IPv6: no address translation, but the called peer's
// firewall must see outgoing traffic first. The active side fires P2PSyn
// at the known address from the start and asks the remote peer's IPv6
// super nodes to relay a call; the called side then sends PunchHole to the
// caller. An IPv6ICallSomeoneResp counts only from the super node it names.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ptl/transport/discovery/peer_sn_querier.h"
#include "ptl/transport/udt/udt_connection_connector.h"
#include "ptl/transport/udt/udt_punch_hole_connectors.h"

namespace PTL {

class Timer;

class UdtConnectionIPv6PunchHoleConnector : public UdtConnectionConnector,
                                            public PeerSNQuerierCallback,
                                            public PtlCmdIPv6ICallSomeoneRespHandler,
                                            public PtlCmdPunchHoleHandler,
                                            public PtlCmdP2PSynHandler {
 public:
  static constexpr uint32_t kMaxCallRetries = 3;
  static constexpr uint32_t kMaxSynRetries = 10;

  UdtConnectionIPv6PunchHoleConnector(PtlContext* context, uint8_t localObscureVersion, uint16_t localVirtualPort,
                                      const std::string& remotePeerID, const NetAddr& remoteAddr,
                                      uint32_t connectionType, UdtConnectionConnectorEvent* listener);
  ~UdtConnectionIPv6PunchHoleConnector() override;
  int Start() override;
  int Stop() override;
  uint32_t GetStrategy() const override { return kPtlStrategyPunchHole; }

  void OnQueryPeerSNCallback(PeerSNQuerier* querier, int result, const std::vector<SNInfo>& list) override;
  void OnReceivePtlCmdIPv6ICallSomeoneResp(const PtlCmdIPv6ICallSomeoneResp* cmd, const NetAddr* from) override;
  void OnReceivePtlCmdPunchHole(const PtlCmdPunchHole* cmd, const NetAddr* from) override;
  void OnReceivePtlCmdP2PSyn(const PtlCmdP2PSyn* cmd, const NetAddr* from, uint8_t obscureVersion) override;
  uint64_t Key() const;
  const NetAddr& GetRemoteAddr() const { return remoteAddr; }

 private:
  int QueryPeerSN();
  int SendICallSomeone();
  void OnSendICallSomeoneTimeout(Timer*);
  int SendP2PSyn();
  void OnSendP2PSynTimeout(Timer*);
  void GiveUpCalls();

  EventLoop* m_loop;
  UdpTransport* m_transport;
  PeerSNQuerier* m_querier;
  uint8_t localObscureVersion;
  uint16_t localVirtualPort;
  std::string remotePeerID;
  NetAddr remoteAddr;
  uint32_t m_initSeq;
  std::unique_ptr<PeerSNQuerier::Cookie> m_cookie;
  SuperNodeAnswers m_answers;
  uint32_t m_callRetryCount = 0;
  Timer* m_callTimer = nullptr;
  uint32_t m_synRetryCount = 0;
  Timer* m_synTimer = nullptr;
};

class UdtConnectionPassiveIPv6PunchHoleConnector : public UdtConnectionConnector,
                                                   public PtlCmdIPv6SomeoneCallYouHandler,
                                                   public PtlCmdP2PSynHandler {
 public:
  static constexpr uint32_t kMaxRetries = 12;

  UdtConnectionPassiveIPv6PunchHoleConnector(PtlContext* context, uint16_t remoteVirtualPort,
                                             const std::string& remotePeerID, const NetAddr& remoteAddr,
                                             uint8_t remoteObscureVersion, uint32_t connectionType,
                                             UdtConnectionConnectorEvent* listener);
  ~UdtConnectionPassiveIPv6PunchHoleConnector() override;
  int Start() override;
  int Stop() override;
  uint32_t GetStrategy() const override { return kPtlStrategyPunchHole; }
  void OnReceivePtlCmdIPv6SomeoneCallYou(const PtlCmdIPv6SomeoneCallYou* cmd, const NetAddr* from) override;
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
  NetAddr remoteAddr;
  uint8_t remoteObscureVersion;
  uint32_t m_retryCount = 0;
  Timer* m_punchTimer = nullptr;
};

}  // namespace PTL
