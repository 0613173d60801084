#include "ptl/transport/udt/udt_ipv6_punch_hole_connectors.h"

#include "ptl/transport/core/ptl_log.h"
#include "ptl/transport/core/timer.h"
#include "ptl/transport/env/ptl_context.h"
#include "ptl/transport/env/ptl_timing.h"
#include "ptl/transport/protocol/peer_id_hash.h"
#include "ptl/transport/udt/udp_transport.h"

namespace PTL {

namespace {
std::string From(const NetAddr* from) { return from ? NetAddrToString(*from) : std::string(); }
}  // namespace

// ---- active ----

UdtConnectionIPv6PunchHoleConnector::UdtConnectionIPv6PunchHoleConnector(
    PtlContext* context, uint8_t version, uint16_t port, const std::string& remote,
    const NetAddr& addr, uint32_t connectionType, UdtConnectionConnectorEvent* listener)
    : UdtPunchHoleCallConnector(context, context->GetIPv6PeerSNQuerier(), version, port, remote,
                                connectionType, listener),
      remoteAddr(addr) {
  PTL_INFO_THIS << "localObscureVersion:" << localObscureVersion
                << ", localVirtualPort:" << localVirtualPort << ", remotePeerID:" << remotePeerID
                << ", remoteAddr:" << NetAddrToString(remoteAddr)
                << ", connectionType:" << connectionType
                << ", pEventListener:" << static_cast<const void*>(listener);
}

UdtConnectionIPv6PunchHoleConnector::~UdtConnectionIPv6PunchHoleConnector() {
  if (m_synTimer != nullptr || m_callTimer != nullptr) Stop();
}

int UdtConnectionIPv6PunchHoleConnector::Start() {
  if (m_synTimer != nullptr) return 3;
  m_synTimer = m_loop->CreateTimer([this](Timer* t) { OnSendP2PSynTimeout(t); }, 0);
  m_callTimer = m_loop->CreateTimer([this](Timer* t) { OnCallRoundTimeout(t); }, 0);
  PtlCmdDispatcher* d = m_transport->GetDispatcher();
  d->AddIPv6ICallSomeoneRespHandler(Key(), this);
  d->AddPunchHoleHandler(Key(), this);
  d->AddPunchHoleP2PSynHandler(Key(), this);
  SendP2PSyn();
  if (QueryPeerSN() != 0) GiveUpCalls();
  return 0;
}

void UdtConnectionIPv6PunchHoleConnector::GiveUpCalls() {
  if (m_callTimer != nullptr) m_callTimer->Release();
  m_callTimer = nullptr;
  PtlCmdDispatcher* d = m_transport->GetDispatcher();
  if (d != nullptr) d->RemoveIPv6ICallSomeoneRespHandler(Key());
}

void UdtConnectionIPv6PunchHoleConnector::SendCall() {
  PtlCmdIPv6ICallSomeone cmd;
  cmd.localPeerID = m_context->GetLocalPeerID();
  cmd.remotePeerID = remotePeerID;
  cmd.virtualPort = localVirtualPort;
  cmd.udtVersion = 2;
  cmd.localPort = m_context->GetUdpIPv4ListenPort();
  cmd.vuzoVersion = localObscureVersion;
  cmd.flags = m_connectionType == kPtlConnectionUnreliableUdt ? 1 : 0;
  SendCallRound(cmd, cmd.snInfo, false, PtlTiming::Current().punchCallRoundMs);
}

void UdtConnectionIPv6PunchHoleConnector::OnReceivePtlCmdIPv6ICallSomeoneResp(
    const PtlCmdIPv6ICallSomeoneResp* cmd, const NetAddr* from) {
  PTL_INFO_THIS << "From:" << From(from) << ", cmd:" << cmd->ToString();
  // An online answer moves the P2PSyn rounds to the address it names: only
  // the super node asked may name it.
  if (!TakeCallAnswer(cmd->snPeerID, cmd->isOnline, from, "IPv6ICallSomeoneResp")) return;
  remoteAddr = NetAddr(cmd->remoteIP, cmd->remotePort, 0);
  SendP2PSyn();
}

void UdtConnectionIPv6PunchHoleConnector::OnReceivePtlCmdPunchHole(const PtlCmdPunchHole* cmd,
                                                                   const NetAddr* from) {
  PTL_INFO_THIS << "From:" << From(from) << ", cmd:" << cmd->ToString();
  if (from == nullptr) return;
  NetAddr to = *from;
  Stop();
  int rc = CreateUdtSocket(m_loop, m_transport, localObscureVersion, localVirtualPort, LocalHash(),
                           0, PeerIdHash(remotePeerID), to, m_initSeq);
  if (rc != 0) NotifyError(rc);  // nothing else would end the connection
}

void UdtConnectionIPv6PunchHoleConnector::OnReceivePtlCmdP2PSyn(const PtlCmdP2PSyn* syn,
                                                                const NetAddr* from,
                                                                uint8_t obscureVersion) {
  PTL_INFO_THIS << "From:" << From(from) << ", cmd:" << syn->ToString();
  if ((syn->flags != 1 && syn->flags != 5) || from == nullptr) return;
  Stop();
  int rc = CreateUdtSocket(m_loop, m_transport, localObscureVersion, localVirtualPort, LocalHash(),
                           syn, from, obscureVersion, m_initSeq);
  if (rc != 0) NotifyError(rc);
}

int UdtConnectionIPv6PunchHoleConnector::Stop() {
  PtlCmdDispatcher* d = m_transport->GetDispatcher();
  if (m_synTimer != nullptr) {
    m_synTimer->Release();
    m_synTimer = nullptr;
    if (d != nullptr) {
      d->RemovePunchHoleHandler(Key());
      d->RemovePunchHoleP2PSynHandler(Key());
    }
  }
  if (m_callTimer != nullptr) GiveUpCalls();
  CancelQuery();
  return CloseUdtSocket();
}

// ---- passive ----

UdtConnectionPassiveIPv6PunchHoleConnector::UdtConnectionPassiveIPv6PunchHoleConnector(
    PtlContext* context, uint16_t remoteVPort, const std::string& remote, const NetAddr& addr,
    uint8_t version, uint32_t connectionType, UdtConnectionConnectorEvent* listener)
    : UdtPassivePunchHoleBase(context, remoteVPort, remote, version, connectionType, listener),
      remoteAddr(addr) {
  PTL_INFO_THIS << "remoteVirtualPort:" << remoteVirtualPort << ", remotePeerID:" << remotePeerID
                << ", remoteAddr:" << NetAddrToString(remoteAddr)
                << ", remoteObscureVersion:" << remoteObscureVersion
                << ", connectionType:" << connectionType
                << ", pEventListener:" << static_cast<const void*>(listener);
}

UdtConnectionPassiveIPv6PunchHoleConnector::~UdtConnectionPassiveIPv6PunchHoleConnector() {
  if (m_punchTimer != nullptr) Stop();
}

void UdtConnectionPassiveIPv6PunchHoleConnector::AddCallHandler(PtlCmdDispatcher* d) {
  d->AddIPv6SomeoneCallYouHandler(Key(), this);
}

void UdtConnectionPassiveIPv6PunchHoleConnector::RemoveCallHandler(PtlCmdDispatcher* d) {
  d->RemoveIPv6SomeoneCallYouHandler(Key());
}

void UdtConnectionPassiveIPv6PunchHoleConnector::OnReceivePtlCmdIPv6SomeoneCallYou(
    const PtlCmdIPv6SomeoneCallYou* cmd, const NetAddr* from) {
  PTL_INFO_THIS << "From:" << From(from) << ", cmd:" << cmd->ToString();
}

}  // namespace PTL
