// Hole punching over IPv6: no address translation, but the called peer's
// firewall must see outgoing traffic first. The active side fires P2PSyn
// at the known address from the start and asks the remote peer's IPv6
// super nodes to relay a call; the called side then sends PunchHole to the
// caller. An IPv6ICallSomeoneResp counts only from the super node it names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ptl/transport/udt/udt_passive_punch_hole_base.h"
#include "ptl/transport/udt/udt_punch_hole_call_connector.h"
#include "ptl/transport/udt/udt_punch_hole_connectors.h"

namespace PTL {

class UdtConnectionIPv6PunchHoleConnector : public UdtPunchHoleCallConnector,
                                            public PtlCmdIPv6ICallSomeoneRespHandler {
 public:
  UdtConnectionIPv6PunchHoleConnector(PtlContext* context, uint8_t localObscureVersion,
                                      uint16_t localVirtualPort, const std::string& remotePeerID,
                                      const NetAddr& remoteAddr, uint32_t connectionType,
                                      UdtConnectionConnectorEvent* listener);
  ~UdtConnectionIPv6PunchHoleConnector() override;
  int Start() override;
  int Stop() override;

  void OnReceivePtlCmdIPv6ICallSomeoneResp(const PtlCmdIPv6ICallSomeoneResp* cmd,
                                           const NetAddr* from) override;
  void OnReceivePtlCmdPunchHole(const PtlCmdPunchHole* cmd, const NetAddr* from) override;
  void OnReceivePtlCmdP2PSyn(const PtlCmdP2PSyn* cmd, const NetAddr* from,
                             uint8_t obscureVersion) override;
  const NetAddr& GetRemoteAddr() const { return remoteAddr; }

 private:
  void SendCall() override;
  std::vector<NetAddr> SynTargets() const override { return {remoteAddr}; }
  void GiveUpCalls();

  NetAddr remoteAddr;
};

class UdtConnectionPassiveIPv6PunchHoleConnector : public UdtPassivePunchHoleBase,
                                                   public PtlCmdIPv6SomeoneCallYouHandler {
 public:
  UdtConnectionPassiveIPv6PunchHoleConnector(PtlContext* context, uint16_t remoteVirtualPort,
                                             const std::string& remotePeerID,
                                             const NetAddr& remoteAddr,
                                             uint8_t remoteObscureVersion, uint32_t connectionType,
                                             UdtConnectionConnectorEvent* listener);
  ~UdtConnectionPassiveIPv6PunchHoleConnector() override;
  void OnReceivePtlCmdIPv6SomeoneCallYou(const PtlCmdIPv6SomeoneCallYou* cmd,
                                         const NetAddr* from) override;

 private:
  void AddCallHandler(PtlCmdDispatcher* d) override;
  void RemoveCallHandler(PtlCmdDispatcher* d) override;
  std::vector<NetAddr> PunchTargets() const override { return {remoteAddr}; }

  NetAddr remoteAddr;
};

}  // namespace PTL
