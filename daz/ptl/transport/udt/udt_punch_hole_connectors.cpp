#include "ptl/transport/udt/udt_punch_hole_connectors.h"

#include "ptl/transport/core/ptl_log.h"
#include "ptl/transport/core/string_utility.h"
#include "ptl/transport/core/timer.h"
#include "ptl/transport/env/ptl_context.h"
#include "ptl/transport/env/ptl_timing.h"
#include "ptl/transport/protocol/peer_id_hash.h"
#include "ptl/transport/udt/udp_transport.h"

namespace PTL {

namespace {
std::string From(const NetAddr* from) { return from ? NetAddrToString(*from) : std::string(); }

// One address for each distinct non-zero port of the host.
std::vector<NetAddr> PortsOf(uint32_t host, uint16_t a, uint16_t b, uint16_t c) {
  in_addr ip{};
  ip.s_addr = host;
  std::vector<NetAddr> out;
  for (uint16_t port : DistinctPorts(a, b, c)) out.emplace_back(ip, port);
  return out;
}
}  // namespace

std::vector<uint16_t> DistinctPorts(uint16_t a, uint16_t b, uint16_t c) {
  std::vector<uint16_t> out;
  if (a != 0) out.push_back(a);
  if (b != 0 && b != a) out.push_back(b);
  if (c != 0 && c != a && c != b) out.push_back(c);
  return out;
}

// ---- active ----

UdtConnectionPunchHoleConnector::UdtConnectionPunchHoleConnector(
    PtlContext* context, uint8_t version, uint16_t port, const std::string& remote,
    uint32_t connectionType, UdtConnectionConnectorEvent* listener)
    : UdtPunchHoleCallConnector(context, context->GetIPv4PeerSNQuerier(), version, port, remote,
                                connectionType, listener) {
  PTL_INFO_THIS << "localObscureVersion:" << localObscureVersion
                << ", localVirtualPort:" << localVirtualPort << ", remotePeerID:" << remotePeerID
                << ", connectionType:" << connectionType
                << ", pEventListener:" << static_cast<const void*>(listener);
}

UdtConnectionPunchHoleConnector::~UdtConnectionPunchHoleConnector() {
  if (m_callTimer != nullptr) Stop();
}

int UdtConnectionPunchHoleConnector::Start() {
  if (m_callTimer != nullptr) return 3;
  m_callTimer = m_loop->CreateTimer([this](Timer* t) { OnCallRoundTimeout(t); }, 0);
  m_synTimer = m_loop->CreateTimer([this](Timer* t) { OnSendP2PSynTimeout(t); }, 0);
  PtlCmdDispatcher* d = m_transport->GetDispatcher();
  d->AddICallSomeoneRespHandler(Key(), this);
  d->AddPunchHoleHandler(Key(), this);
  d->AddPunchHoleP2PSynHandler(Key(), this);
  int rc = QueryPeerSN();
  if (rc != 0) Stop();
  return rc;
}

void UdtConnectionPunchHoleConnector::SendCall() {
  PtlCmdICallSomeone cmd;
  cmd.localPeerID = m_context->GetLocalPeerID();
  cmd.remotePeerID = remotePeerID;
  cmd.virtualPort = localVirtualPort;
  cmd.natType = m_context->GetNatType();
  cmd.latestExternalPort = m_context->GetLatestExternalPort();
  cmd.timeElapsed =
      static_cast<uint32_t>(m_loop->GetTickCount() - m_context->GetLastNatCheckTime());
  cmd.deltaPort = m_context->GetDeltaExternalPort();
  cmd.udtVersion = 2;
  cmd.localPort = m_context->GetUdpIPv4ListenPort();
  cmd.vuzoVersion = localObscureVersion;
  cmd.flags = m_connectionType == kPtlConnectionUnreliableUdt ? 1 : 0;
  SendCallRound(cmd, cmd.snInfo, true, PtlTiming::Current().punchCallRoundMs);
}

void UdtConnectionPunchHoleConnector::OnReceivePtlCmdICallSomeoneResp(
    const PtlCmdICallSomeoneResp* cmd, const NetAddr* from) {
  PTL_INFO_THIS << "From:" << From(from) << ", cmd:" << cmd->ToString();
  // The ports of an online answer get P2PSyn rounds: only the super node
  // asked (or one of ours, which relays) may name them.
  if (!TakeCallAnswer(cmd->snPeerID, cmd->isOnline, from, "ICallSomeoneResp")) return;
  m_remoteIP = cmd->remoteIP;
  m_remotePort = cmd->remotePort;
  m_guessedPort = cmd->guessedRemotePort;
  m_latestPort = cmd->latestRemotePort;
  SendP2PSyn();
}

std::vector<NetAddr> UdtConnectionPunchHoleConnector::SynTargets() const {
  return PortsOf(m_remoteIP, m_remotePort, m_guessedPort, m_latestPort);
}

void UdtConnectionPunchHoleConnector::Unregister() {
  PtlCmdDispatcher* d = m_transport->GetDispatcher();
  if (d == nullptr) return;
  d->RemoveICallSomeoneRespHandler(Key());
  d->RemovePunchHoleHandler(Key());
  d->RemovePunchHoleP2PSynHandler(Key());
}

void UdtConnectionPunchHoleConnector::StopTimers() {
  if (m_callTimer != nullptr) m_callTimer->Stop();
  if (m_synTimer != nullptr) m_synTimer->Stop();
}

void UdtConnectionPunchHoleConnector::OnReceivePtlCmdPunchHole(const PtlCmdPunchHole* cmd,
                                                               const NetAddr* from) {
  PTL_INFO_THIS << "From:" << From(from) << ", cmd:" << cmd->ToString();
  if (from == nullptr) return;
  Unregister();
  StopTimers();
  int rc = CreateUdtSocket(m_loop, m_transport, localObscureVersion, localVirtualPort, LocalHash(),
                           0, PeerIdHash(remotePeerID), *from, m_initSeq);
  if (rc != 0) NotifyError(rc);  // nothing else would end the connection
}

void UdtConnectionPunchHoleConnector::OnReceivePtlCmdP2PSyn(const PtlCmdP2PSyn* syn,
                                                            const NetAddr* from,
                                                            uint8_t obscureVersion) {
  PTL_INFO_THIS << "From:" << From(from) << ", cmd:" << syn->ToString();
  if ((syn->flags != 1 && syn->flags != 5) || from == nullptr) return;
  Unregister();
  StopTimers();
  int rc = CreateUdtSocket(m_loop, m_transport, localObscureVersion, localVirtualPort, LocalHash(),
                           syn, from, obscureVersion, m_initSeq);
  if (rc != 0) NotifyError(rc);
}

int UdtConnectionPunchHoleConnector::Stop() {
  if (m_callTimer == nullptr) return 0;
  m_callTimer->Release();
  m_callTimer = nullptr;
  m_synTimer->Release();
  m_synTimer = nullptr;
  CancelQuery();
  Unregister();
  return CloseUdtSocket();
}

// ---- passive ----

UdtConnectionPassivePunchHoleConnector::UdtConnectionPassivePunchHoleConnector(
    PtlContext* context, uint16_t remoteVPort, const std::string& remote, uint32_t ip,
    uint16_t port, uint16_t guessed, uint16_t latest, uint8_t version, uint32_t connectionType,
    UdtConnectionConnectorEvent* listener)
    : UdtPassivePunchHoleBase(context, remoteVPort, remote, version, connectionType, listener),
      remoteIP(ip),
      remotePort(port),
      remoteGuessedPort(guessed),
      remoteLatestExternalPort(latest) {
  PTL_INFO_THIS << "remoteVirtualPort:" << remoteVirtualPort << ", remotePeerID:" << remotePeerID
                << ", remoteIP:" << StringUtility::IPToString(remoteIP)
                << ", remotePort:" << remotePort << ", remoteGuessedPort:" << remoteGuessedPort
                << ", remoteLatestExternalPort:" << remoteLatestExternalPort
                << ", remoteObscureVersion:" << remoteObscureVersion
                << ", connectionType:" << connectionType
                << ", pEventListener:" << static_cast<const void*>(listener);
}

UdtConnectionPassivePunchHoleConnector::~UdtConnectionPassivePunchHoleConnector() {
  if (m_punchTimer != nullptr) Stop();
}

void UdtConnectionPassivePunchHoleConnector::AddCallHandler(PtlCmdDispatcher* d) {
  d->AddSomeoneCallYouHandler(Key(), this);
}

void UdtConnectionPassivePunchHoleConnector::RemoveCallHandler(PtlCmdDispatcher* d) {
  d->RemoveSomeoneCallYouHandler(Key());
}

std::vector<NetAddr> UdtConnectionPassivePunchHoleConnector::PunchTargets() const {
  return PortsOf(remoteIP, remotePort, remoteGuessedPort, remoteLatestExternalPort);
}

void UdtConnectionPassivePunchHoleConnector::OnReceivePtlCmdSomeoneCallYou(
    const PtlCmdSomeoneCallYou* cmd, const NetAddr* from) {
  PTL_INFO_THIS << "From:" << From(from) << ", cmd:" << cmd->ToString();
}

}  // namespace PTL
