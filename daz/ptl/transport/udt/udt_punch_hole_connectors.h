// UDP hole punching between two peers behind NATs, arranged by the called
// peer's super nodes. The active side calls through each super node
// (ICallSomeone) and fires P2PSyn at the ports the answers name; the
// passive side, told by its super node (SomeoneCallYou), fires PunchHole
// at the caller's ports. The first packet through starts the handshake.
// An ICallSomeoneResp counts only from the super node it names (or from
// one of the local peer's own super nodes, which relay the last round).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ptl/transport/udt/udt_passive_punch_hole_base.h"
#include "ptl/transport/udt/udt_punch_hole_call_connector.h"
#include "ptl/transport/udt/udt_super_node_answers.h"

namespace PTL {

class UdtConnectionPunchHoleConnector : public UdtPunchHoleCallConnector,
                                        public PtlCmdICallSomeoneRespHandler {
 public:
  UdtConnectionPunchHoleConnector(PtlContext* context, uint8_t localObscureVersion,
                                  uint16_t localVirtualPort, const std::string& remotePeerID,
                                  uint32_t connectionType, UdtConnectionConnectorEvent* listener);
  ~UdtConnectionPunchHoleConnector() override;
  int Start() override;
  int Stop() override;

  void OnReceivePtlCmdICallSomeoneResp(const PtlCmdICallSomeoneResp* cmd,
                                       const NetAddr* from) override;
  void OnReceivePtlCmdPunchHole(const PtlCmdPunchHole* cmd, const NetAddr* from) override;
  void OnReceivePtlCmdP2PSyn(const PtlCmdP2PSyn* cmd, const NetAddr* from,
                             uint8_t obscureVersion) override;

 private:
  void SendCall() override;
  std::vector<NetAddr> SynTargets() const override;
  void Unregister();
  void StopTimers();

  uint32_t m_remoteIP = 0;
  uint16_t m_remotePort = 0, m_guessedPort = 0, m_latestPort = 0;
};

class UdtConnectionPassivePunchHoleConnector : public UdtPassivePunchHoleBase,
                                               public PtlCmdSomeoneCallYouHandler {
 public:
  UdtConnectionPassivePunchHoleConnector(PtlContext* context, uint16_t remoteVirtualPort,
                                         const std::string& remotePeerID, uint32_t remoteIP,
                                         uint16_t remotePort, uint16_t remoteGuessedPort,
                                         uint16_t remoteLatestExternalPort,
                                         uint8_t remoteObscureVersion, uint32_t connectionType,
                                         UdtConnectionConnectorEvent* listener);
  ~UdtConnectionPassivePunchHoleConnector() override;
  void OnReceivePtlCmdSomeoneCallYou(const PtlCmdSomeoneCallYou* cmd, const NetAddr* from) override;

 private:
  void AddCallHandler(PtlCmdDispatcher* d) override;
  void RemoveCallHandler(PtlCmdDispatcher* d) override;
  std::vector<NetAddr> PunchTargets() const override;

  uint32_t remoteIP;
  uint16_t remotePort, remoteGuessedPort, remoteLatestExternalPort;
};

// The distinct non-zero ports among the three, in order.
std::vector<uint16_t> DistinctPorts(uint16_t a, uint16_t b, uint16_t c);

}  // namespace PTL
