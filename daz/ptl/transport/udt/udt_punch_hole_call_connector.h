// The calling side of hole punching, for both families: on top of the call
// rounds through the peer's super nodes it fires P2PSyn rounds from one
// random initial sequence at the addresses the connector knows, and gives
// up with 209 once those rounds are spent.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ptl/transport/udt/udt_super_node_call_connector.h"

namespace PTL {

class UdtPunchHoleCallConnector : public UdtSuperNodeCallConnector,
                                  public PtlCmdPunchHoleHandler,
                                  public PtlCmdP2PSynHandler {
 public:
  static constexpr uint32_t kMaxSynRetries = 10;

  UdtPunchHoleCallConnector(PtlContext* context, PeerSNQuerier* querier,
                            uint8_t localObscureVersion, uint16_t localVirtualPort,
                            const std::string& remotePeerID, uint32_t connectionType,
                            UdtConnectionConnectorEvent* listener);
  uint32_t GetStrategy() const override { return kPtlStrategyPunchHole; }

 protected:
  // Where each P2PSyn round goes.
  virtual std::vector<NetAddr> SynTargets() const = 0;
  int SendP2PSyn();
  void OnSendP2PSynTimeout(Timer*);
  // An answer to the call from super node `snPeerID`: true when it counts
  // and says the peer is online (the connector then aims its P2PSyn rounds
  // at the address named); once every super node said offline, 208.
  bool TakeCallAnswer(const std::string& snPeerID, uint8_t isOnline, const NetAddr* from,
                      const char* cmdName);

  uint32_t m_initSeq;
  uint32_t m_synRetryCount = 0;
  Timer* m_synTimer = nullptr;  // made and released by the connector
};

}  // namespace PTL
