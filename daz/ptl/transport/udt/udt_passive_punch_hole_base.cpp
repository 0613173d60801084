#include "ptl/transport/udt/udt_passive_punch_hole_base.h"

#include "ptl/transport/core/ptl_log.h"
#include "ptl/transport/core/timer.h"
#include "ptl/transport/env/ptl_context.h"
#include "ptl/transport/env/ptl_timing.h"
#include "ptl/transport/protocol/peer_id_hash.h"
#include "ptl/transport/udt/udp_transport.h"

namespace PTL {

UdtPassivePunchHoleBase::UdtPassivePunchHoleBase(PtlContext* context, uint16_t remoteVPort,
                                                 const std::string& remote, uint8_t version,
                                                 uint32_t connectionType,
                                                 UdtConnectionConnectorEvent* listener)
    : UdtConnectionConnector(context, connectionType, listener),
      m_loop(&context->GetAsynFrame()->loop),
      m_transport(context->GetUdpTransport()),
      remoteVirtualPort(remoteVPort),
      remotePeerID(remote),
      remoteObscureVersion(version) {}

uint64_t UdtPassivePunchHoleBase::Key() const {
  return HandlerKey(PeerIdHash(remotePeerID), remoteVirtualPort, 0);
}

int UdtPassivePunchHoleBase::Start() {
  if (m_punchTimer != nullptr) return 3;
  m_punchTimer = m_loop->CreateTimer([this](Timer* t) { OnSendPunchHoleTimeout(t); }, 0);
  PtlCmdDispatcher* d = m_transport->GetDispatcher();
  AddCallHandler(d);
  d->AddPunchHoleP2PSynHandler(Key(), this);
  SendPunchHole();
  return 0;
}

int UdtPassivePunchHoleBase::SendPunchHole() {
  PtlCmdPunchHole cmd;
  cmd.peerID = m_context->GetLocalPeerID();
  cmd.sourcePort = 0;
  cmd.targetPort = remoteVirtualPort;
  for (const NetAddr& to : PunchTargets()) {
    m_transport->SendCommand(to, &cmd, remoteObscureVersion);
    PTL_INFO_THIS << "To:" << NetAddrToString(to) << ", cmd:" << cmd.ToString()
                  << ", obscureVersion:" << remoteObscureVersion;
  }
  uint32_t period = PtlTiming::Current().punchHoleRoundMs;
  m_punchTimer->Start(period, period);
  return 0;
}

void UdtPassivePunchHoleBase::OnSendPunchHoleTimeout(Timer*) {
  if (m_retryCount < kMaxRetries) {
    ++m_retryCount;
    SendPunchHole();
    return;
  }
  PTL_ERROR_THIS << "RetryTimes exceed limit:" << m_retryCount;
  m_punchTimer->Stop();
  NotifyError(209);
}

void UdtPassivePunchHoleBase::Unregister() {
  PtlCmdDispatcher* d = m_transport->GetDispatcher();
  if (d == nullptr) return;
  RemoveCallHandler(d);
  d->RemovePunchHoleP2PSynHandler(Key());
}

void UdtPassivePunchHoleBase::OnReceivePtlCmdP2PSyn(const PtlCmdP2PSyn* syn, const NetAddr* from,
                                                    uint8_t obscureVersion) {
  PTL_INFO_THIS << "From:" << (from ? NetAddrToString(*from) : std::string())
                << ", cmd:" << syn->ToString();
  if ((syn->flags != 0 && syn->flags != 4) || from == nullptr) return;
  Unregister();
  if (m_punchTimer != nullptr) m_punchTimer->Stop();
  remoteObscureVersion = obscureVersion;
  int rc = CreateUdtSocket(m_loop, m_transport, obscureVersion, 0, LocalHash(), syn, from,
                           obscureVersion, UdtRandomInitSeq());
  if (rc != 0) NotifyError(rc);
}

int UdtPassivePunchHoleBase::Stop() {
  if (m_punchTimer == nullptr) return 0;
  m_punchTimer->Release();
  m_punchTimer = nullptr;
  Unregister();
  return CloseUdtSocket();
}

}  // namespace PTL
