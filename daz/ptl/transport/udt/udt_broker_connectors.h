// UDT connectors that need no hole punching: the direct connector (the
// socket sends P2PSyn to a known address), the broker connector (asks the
// remote peer's super nodes to make it call back, then answers its
// P2PSyn) and the passive broker connector (the called side: its socket
// sends P2PSyn to the requester). A UdpBrokerResp counts only from the
// super node it names (or, for a relayed request, from one of the local
// peer's own super nodes).
#pragma once

#include <cstdint>
#include <string>

#include "ptl/transport/udt/udt_connection_connector.h"
#include "ptl/transport/udt/udt_super_node_answers.h"
#include "ptl/transport/udt/udt_super_node_call_connector.h"

namespace PTL {

class UdtConnectionDirectConnector : public UdtConnectionConnector {
 public:
  UdtConnectionDirectConnector(PtlContext* context, uint8_t localObscureVersion,
                               uint16_t localVirtualPort, uint32_t remotePeerIDHashCode,
                               const NetAddr& remoteAddr, uint32_t connectionType,
                               UdtConnectionConnectorEvent* listener);
  int Start() override;
  int Stop() override { return CloseUdtSocket(); }
  uint32_t GetStrategy() const override { return kPtlStrategyDirect; }

 private:
  EventLoop* m_loop;
  UdpTransport* m_transport;
  uint8_t localObscureVersion;
  uint16_t localVirtualPort;
  uint32_t remotePeerIDHashCode;
  NetAddr remoteAddr;
};

class UdtConnectionBrokerConnector : public UdtSuperNodeCallConnector,
                                     public PtlCmdUdpBrokerRespHandler,
                                     public PtlCmdP2PSynHandler {
 public:
  static constexpr uint32_t kMaxRetries = kMaxCallRetries;

  UdtConnectionBrokerConnector(PtlContext* context, uint8_t localObscureVersion,
                               uint16_t localVirtualPort, const NetAddr& localAddr,
                               const std::string& remotePeerID, uint32_t connectionType,
                               UdtConnectionConnectorEvent* listener);
  ~UdtConnectionBrokerConnector() override;
  int Start() override;
  int Stop() override;
  uint32_t GetStrategy() const override { return kPtlStrategyBroker; }

  void OnReceivePtlCmdUdpBrokerResp(const PtlCmdUdpBrokerResp* cmd, const NetAddr* from) override;
  void OnReceivePtlCmdP2PSyn(const PtlCmdP2PSyn* cmd, const NetAddr* from,
                             uint8_t obscureVersion) override;

  int CheckSNResp() const { return m_answers.Check(); }

 private:
  void SendCall() override;
  void Unregister();

  NetAddr localAddr;
};

class UdtConnectionPassiveBrokerConnector : public UdtConnectionConnector,
                                            public PtlCmdUdpBrokerCmdHandler {
 public:
  UdtConnectionPassiveBrokerConnector(PtlContext* context, uint16_t localVirtualPort,
                                      uint16_t remoteVirtualPort, const std::string& remotePeerID,
                                      const NetAddr& remoteAddr, uint8_t remoteObscureVersion,
                                      uint32_t connectionType,
                                      UdtConnectionConnectorEvent* listener);
  int Start() override;
  int Stop() override;
  uint32_t GetStrategy() const override { return kPtlStrategyBroker; }
  void OnReceivePtlCmdUdpBrokerCmd(const PtlCmdUdpBrokerCmd* cmd, const NetAddr* from) override;
  uint64_t Key() const;

 private:
  EventLoop* m_loop;
  UdpTransport* m_transport;
  uint16_t localVirtualPort;
  uint16_t remoteVirtualPort;
  std::string remotePeerID;
  NetAddr remoteAddr;
  uint8_t remoteObscureVersion;
  bool m_registered = false;
};

}  // namespace PTL
