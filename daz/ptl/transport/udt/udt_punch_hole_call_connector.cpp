#include "ptl/transport/udt/udt_punch_hole_call_connector.h"

#include "ptl/transport/core/ptl_log.h"
#include "ptl/transport/core/timer.h"
#include "ptl/transport/env/ptl_timing.h"
#include "ptl/transport/udt/udp_transport.h"

namespace PTL {

UdtPunchHoleCallConnector::UdtPunchHoleCallConnector(PtlContext* context, PeerSNQuerier* querier,
                                                     uint8_t localObscureVersion,
                                                     uint16_t localVirtualPort,
                                                     const std::string& remotePeerID,
                                                     uint32_t connectionType,
                                                     UdtConnectionConnectorEvent* listener)
    : UdtSuperNodeCallConnector(context, querier, localObscureVersion, localVirtualPort,
                                remotePeerID, connectionType, listener, kPunchHoleTexts),
      m_initSeq(UdtRandomInitSeq()) {}

int UdtPunchHoleCallConnector::SendP2PSyn() {
  PtlCmdP2PSyn syn;
  syn.flags = m_connectionType == kPtlConnectionUnreliableUdt ? 4 : 0;
  syn.sourcePort = localVirtualPort;
  syn.targetPort = 0;
  syn.peerIDHashCode = LocalHash();
  syn.seqNumber = m_initSeq;
  syn.ackNumber = 0;
  syn.initWindowSize = 327680;
  syn.udtVersion = 2;
  for (const NetAddr& to : SynTargets()) {
    m_transport->SendCommand(to, &syn, localObscureVersion);
    PTL_INFO_THIS << "To:" << NetAddrToString(to) << ", cmd:" << syn.ToString()
                  << ", obscureVersion " << localObscureVersion;
  }
  uint32_t period = PtlTiming::Current().punchSynRoundMs;
  m_synTimer->Start(period, period);
  return 0;
}

void UdtPunchHoleCallConnector::OnSendP2PSynTimeout(Timer*) {
  if (m_synRetryCount < kMaxSynRetries) {
    ++m_synRetryCount;
    SendP2PSyn();
    return;
  }
  PTL_ERROR_THIS << "RetryTimes exceed limit:" << m_synRetryCount;
  m_synTimer->Stop();
  NotifyError(209);
}

bool UdtPunchHoleCallConnector::TakeCallAnswer(const std::string& snPeerID, uint8_t isOnline,
                                               const NetAddr* from, const char* cmdName) {
  if (!AcceptAnswer(snPeerID, from, cmdName)) return false;
  m_answers.online[snPeerID] = isOnline == 1;
  if (isOnline != 0) return true;
  if (m_answers.AllOffline()) NotifyError(208);
  return false;
}

}  // namespace PTL
