// The base of the connectors that call a peer through its super nodes (the
// broker and the hole-punching connectors of both families): it looks the
// peer's super nodes up, sends each call round to those not known to say
// offline (through the local peer's own super nodes, on the last round, for
// those that never answered) and takes an answer only from the super node
// it names.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ptl/transport/discovery/peer_sn_querier.h"
#include "ptl/transport/protocol/ptl_cmd_dispatcher.h"
#include "ptl/transport/udt/udt_connection_connector.h"
#include "ptl/transport/udt/udt_super_node_answers.h"

namespace PTL {

class Timer;

class UdtSuperNodeCallConnector : public UdtConnectionConnector, public PeerSNQuerierCallback {
 public:
  // The wording of the lookup's log lines, which differs by connector.
  struct LookupTexts {
    const char* sendFailed;
    const char* listName;
    const char* answerFailed;
  };
  static const LookupTexts kPunchHoleTexts;
  static const LookupTexts kBrokerTexts;

  UdtSuperNodeCallConnector(PtlContext* context, PeerSNQuerier* querier,
                            uint8_t localObscureVersion, uint16_t localVirtualPort,
                            const std::string& remotePeerID, uint32_t connectionType,
                            UdtConnectionConnectorEvent* listener, const LookupTexts& texts);

  void OnQueryPeerSNCallback(PeerSNQuerier* querier, int result,
                             const std::vector<SNInfo>& list) override;
  uint64_t Key() const;

 protected:
  static constexpr uint32_t kMaxCallRetries = 3;

  // 0 when the list is on its way or was handed on at once; the first call
  // round follows the list while the call timer is there.
  int QueryPeerSN();
  void CancelQuery();
  // Builds the call and sends it by SendCallRound.
  virtual void SendCall() = 0;
  // One call round: `cmd` goes to each super node not known to say offline,
  // with `snInfo` (a field of `cmd`) naming it; `mayRelay` lets the last
  // round go through the local peer's own super nodes. The call timer then
  // waits `roundMs`.
  void SendCallRound(PtlCmd& cmd, SNInfo& snInfo, bool mayRelay, uint32_t roundMs);
  // Another round, or the super nodes' verdict once the rounds are spent.
  void OnCallRoundTimeout(Timer*);
  // Whether an answer about super node `snPeerID` counts; `cmdName` names
  // the answer in the warning.
  bool AcceptAnswer(const std::string& snPeerID, const NetAddr* from, const char* cmdName);

  EventLoop* m_loop;
  UdpTransport* m_transport;
  PeerSNQuerier* m_querier;
  uint8_t localObscureVersion;
  uint16_t localVirtualPort;
  std::string remotePeerID;
  std::unique_ptr<PeerSNQuerier::Cookie> m_cookie;
  SuperNodeAnswers m_answers;
  uint32_t m_callRetryCount = 0;
  Timer* m_callTimer = nullptr;  // made and released by the connector

 private:
  const LookupTexts& m_texts;
};

}  // namespace PTL
