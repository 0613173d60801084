// The called side of hole punching, for both families: told by its super
// node that a peer calls, it fires PunchHole rounds at the caller's
// addresses until the caller's P2PSyn comes, then answers it with a socket.
// The connector of each family registers for its family's call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ptl/transport/protocol/ptl_cmd_dispatcher.h"
#include "ptl/transport/udt/udt_connection_connector.h"

namespace PTL {

class Timer;

class UdtPassivePunchHoleBase : public UdtConnectionConnector, public PtlCmdP2PSynHandler {
 public:
  static constexpr uint32_t kMaxRetries = 12;

  UdtPassivePunchHoleBase(PtlContext* context, uint16_t remoteVirtualPort,
                          const std::string& remotePeerID, uint8_t remoteObscureVersion,
                          uint32_t connectionType, UdtConnectionConnectorEvent* listener);
  int Start() override;
  int Stop() override;
  uint32_t GetStrategy() const override { return kPtlStrategyPunchHole; }
  void OnReceivePtlCmdP2PSyn(const PtlCmdP2PSyn* cmd, const NetAddr* from,
                             uint8_t obscureVersion) override;
  uint64_t Key() const;

 protected:
  // The handler of the family's call from the super node; the connector's
  // destructor stops it while these still reach it.
  virtual void AddCallHandler(PtlCmdDispatcher* d) = 0;
  virtual void RemoveCallHandler(PtlCmdDispatcher* d) = 0;
  // Where each PunchHole round goes.
  virtual std::vector<NetAddr> PunchTargets() const = 0;

  EventLoop* m_loop;
  UdpTransport* m_transport;
  uint16_t remoteVirtualPort;
  std::string remotePeerID;
  uint8_t remoteObscureVersion;
  uint32_t m_retryCount = 0;
  Timer* m_punchTimer = nullptr;

 private:
  int SendPunchHole();
  void OnSendPunchHoleTimeout(Timer*);
  void Unregister();
};

}  // namespace PTL
