#include "ptl/transport/udt/udt_ipv6_punch_hole_connectors.h"

#include "ptl/transport/core/ptl_log.h"
#include "ptl/transport/env/ptl_context.h"
#include "ptl/transport/env/ptl_timing.h"
#include "ptl/transport/protocol/peer_id_hash.h"
#include "ptl/transport/udt/udp_transport.h"
#include "ptl/transport/udt/udt_broker_connectors.h"

namespace PTL {

namespace {
std::string From(const NetAddr* from) { return from ? NetAddrToString(*from) : std::string(); }
}  // namespace

// ---- active ----

UdtConnectionIPv6PunchHoleConnector::UdtConnectionIPv6PunchHoleConnector(PtlContext* context, uint8_t version,
                                                                         uint16_t port, const std::string& remote,
                                                                         const NetAddr& addr,
                                                                         uint32_t connectionType,
                                                                         UdtConnectionConnectorEvent* listener)
    : UdtConnectionConnector(context, connectionType, listener), m_loop(&context->GetAsynFrame()->loop),
      m_transport(context->GetUdpTransport()), m_querier(context->GetIPv6PeerSNQuerier()),
      localObscureVersion(version), localVirtualPort(port), remotePeerID(remote), remoteAddr(addr),
      m_initSeq(UdtRandomInitSeq()) {
  PTL_INFO_THIS << "localObscureVersion:" << localObscureVersion << ", localVirtualPort:" << localVirtualPort
                << ", remotePeerID:" << remotePeerID << ", remoteAddr:" << NetAddrToString(remoteAddr)
                << ", connectionType:" << connectionType << ", pEventListener:" << static_cast<const void*>(listener);
}

UdtConnectionIPv6PunchHoleConnector::~UdtConnectionIPv6PunchHoleConnector() {
  if (m_synTimer != nullptr || m_callTimer != nullptr) Stop();
}

uint64_t UdtConnectionIPv6PunchHoleConnector::Key() const {
  return HandlerKey(PeerIdHash(remotePeerID), 0, localVirtualPort);
}

int UdtConnectionIPv6PunchHoleConnector::Start() {
  if (m_synTimer != nullptr) return 3;
  m_synTimer = m_loop->CreateTimer([this](Timer* t) { OnSendP2PSynTimeout(t); }, 0);
  m_callTimer = m_loop->CreateTimer([this](Timer* t) { OnSendICallSomeoneTimeout(t); }, 0);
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

int UdtConnectionIPv6PunchHoleConnector::QueryPeerSN() {
  m_stat |= kStatQueried;
  if (m_querier == nullptr) return 100;
  PeerSNQuerier::QueryResult r = m_querier->Query(remotePeerID, this);
  if (r.result == 2) {
    m_cookie = std::make_unique<PeerSNQuerier::Cookie>(r.cookie);
    return 0;
  }
  if (r.result == 0) {
    m_stat |= kStatCacheHit | kStatSNList;
    std::vector<SNInfo> list = *r.snList;
    OnQueryPeerSNCallback(m_querier, 0, list);
    return 0;
  }
  PTL_WARN_THIS << "Send GetPeerSN failed, error:" << r.result;
  return r.result;
}

void UdtConnectionIPv6PunchHoleConnector::OnQueryPeerSNCallback(PeerSNQuerier*, int result,
                                                                const std::vector<SNInfo>& list) {
  std::string text;
  for (const SNInfo& sn : list) text += sn.GetDescription() + "; ";
  PTL_INFO_THIS << "result:" << result << ", peerID:" << remotePeerID << ", peerSNInfo:" << text;
  m_cookie.reset();
  if (result != 0) {
    PTL_WARN_THIS << "GetPeerSNResp failed, error:" << result;
    NotifyError(result);
    return;
  }
  m_stat |= kStatSNList;
  m_answers.sns = list;
  if (m_callTimer != nullptr) SendICallSomeone();
}

int UdtConnectionIPv6PunchHoleConnector::SendICallSomeone() {
  PtlCmdIPv6ICallSomeone cmd;
  cmd.localPeerID = m_context->GetLocalPeerID();
  cmd.remotePeerID = remotePeerID;
  cmd.virtualPort = localVirtualPort;
  cmd.udtVersion = 2;
  cmd.localPort = m_context->GetUdpIPv4ListenPort();
  cmd.vuzoVersion = localObscureVersion;
  cmd.flags = m_connectionType == kPtlConnectionUnreliableUdt ? 1 : 0;
  uint8_t version = m_context->GetObscureVersionEx();
  for (const SNInfo& sn : m_answers.sns) {
    if (m_answers.Skip(sn)) continue;
    cmd.snInfo = sn;
    m_transport->SendCommand(sn.addr, &cmd, version);
    PTL_INFO_THIS << "To:" << NetAddrToString(sn.addr) << ", cmd:" << cmd.ToString() << ", obscureVersion "
                  << version;
  }
  m_stat |= kStatRoundSent;
  m_callTimer->Start(PtlTiming::Current().punchCallRoundMs, 0);
  return 0;
}

void UdtConnectionIPv6PunchHoleConnector::OnSendICallSomeoneTimeout(Timer*) {
  if (m_callRetryCount < kMaxCallRetries) {
    ++m_callRetryCount;
    SendICallSomeone();
    return;
  }
  PTL_ERROR_THIS << "RetryTimes exceed limit:" << m_callRetryCount;
  NotifyError(m_answers.Check());
}

void UdtConnectionIPv6PunchHoleConnector::OnReceivePtlCmdIPv6ICallSomeoneResp(const PtlCmdIPv6ICallSomeoneResp* cmd,
                                                                              const NetAddr* from) {
  PTL_INFO_THIS << "From:" << From(from) << ", cmd:" << cmd->ToString();
  // An online answer moves the P2PSyn rounds to the address it names: only
  // the super node asked may name it.
  if (!IsFromSuperNodeOrMine(m_context, m_answers.sns, cmd->snPeerID, from)) {
    PTL_WARN_THIS << "IPv6ICallSomeoneResp not from that super node";
    return;
  }
  m_stat |= kStatAnswered;
  m_answers.online[cmd->snPeerID] = cmd->isOnline == 1;
  if (cmd->isOnline != 0) {
    remoteAddr = NetAddr(cmd->remoteIP, cmd->remotePort, 0);
    SendP2PSyn();
    return;
  }
  if (m_answers.AllOffline()) NotifyError(208);
}

int UdtConnectionIPv6PunchHoleConnector::SendP2PSyn() {
  PtlCmdP2PSyn syn;
  syn.flags = m_connectionType == kPtlConnectionUnreliableUdt ? 4 : 0;
  syn.sourcePort = localVirtualPort;
  syn.targetPort = 0;
  syn.peerIDHashCode = LocalHash();
  syn.seqNumber = m_initSeq;
  syn.initWindowSize = 327680;
  syn.udtVersion = 2;
  m_transport->SendCommand(remoteAddr, &syn, localObscureVersion);
  PTL_INFO_THIS << "To:" << NetAddrToString(remoteAddr) << ", cmd:" << syn.ToString() << ", obscureVersion "
                << localObscureVersion;
  uint32_t period = PtlTiming::Current().punchSynRoundMs;
  m_synTimer->Start(period, period);
  return 0;
}

void UdtConnectionIPv6PunchHoleConnector::OnSendP2PSynTimeout(Timer*) {
  if (m_synRetryCount < kMaxSynRetries) {
    ++m_synRetryCount;
    SendP2PSyn();
    return;
  }
  PTL_ERROR_THIS << "RetryTimes exceed limit:" << m_synRetryCount;
  m_synTimer->Stop();
  NotifyError(209);
}

void UdtConnectionIPv6PunchHoleConnector::OnReceivePtlCmdPunchHole(const PtlCmdPunchHole* cmd, const NetAddr* from) {
  PTL_INFO_THIS << "From:" << From(from) << ", cmd:" << cmd->ToString();
  if (from == nullptr) return;
  NetAddr to = *from;
  Stop();
  int rc = CreateUdtSocket(m_loop, m_transport, localObscureVersion, localVirtualPort, LocalHash(), 0,
                           PeerIdHash(remotePeerID), to, m_initSeq);
  if (rc != 0) NotifyError(rc);  // nothing else would end the connection
}

void UdtConnectionIPv6PunchHoleConnector::OnReceivePtlCmdP2PSyn(const PtlCmdP2PSyn* syn, const NetAddr* from,
                                                                uint8_t obscureVersion) {
  PTL_INFO_THIS << "From:" << From(from) << ", cmd:" << syn->ToString();
  if ((syn->flags != 1 && syn->flags != 5) || from == nullptr) return;
  Stop();
  int rc = CreateUdtSocket(m_loop, m_transport, localObscureVersion, localVirtualPort, LocalHash(), syn, from,
                           obscureVersion, m_initSeq);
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
  if (m_cookie != nullptr) {
    if (m_querier != nullptr) m_querier->Cancel(*m_cookie);
    m_cookie.reset();
  }
  return CloseUdtSocket();
}

// ---- passive ----

UdtConnectionPassiveIPv6PunchHoleConnector::UdtConnectionPassiveIPv6PunchHoleConnector(
    PtlContext* context, uint16_t remoteVPort, const std::string& remote, const NetAddr& addr, uint8_t version,
    uint32_t connectionType, UdtConnectionConnectorEvent* listener)
    : UdtConnectionConnector(context, connectionType, listener), m_loop(&context->GetAsynFrame()->loop),
      m_transport(context->GetUdpTransport()), remoteVirtualPort(remoteVPort), remotePeerID(remote),
      remoteAddr(addr), remoteObscureVersion(version) {
  PTL_INFO_THIS << "remoteVirtualPort:" << remoteVirtualPort << ", remotePeerID:" << remotePeerID
                << ", remoteAddr:" << NetAddrToString(remoteAddr) << ", remoteObscureVersion:" << remoteObscureVersion
                << ", connectionType:" << connectionType << ", pEventListener:" << static_cast<const void*>(listener);
}

UdtConnectionPassiveIPv6PunchHoleConnector::~UdtConnectionPassiveIPv6PunchHoleConnector() {
  if (m_punchTimer != nullptr) Stop();
}

uint64_t UdtConnectionPassiveIPv6PunchHoleConnector::Key() const {
  return HandlerKey(PeerIdHash(remotePeerID), remoteVirtualPort, 0);
}

int UdtConnectionPassiveIPv6PunchHoleConnector::Start() {
  if (m_punchTimer != nullptr) return 3;
  m_punchTimer = m_loop->CreateTimer([this](Timer* t) { OnSendPunchHoleTimeout(t); }, 0);
  PtlCmdDispatcher* d = m_transport->GetDispatcher();
  d->AddIPv6SomeoneCallYouHandler(Key(), this);
  d->AddPunchHoleP2PSynHandler(Key(), this);
  SendPunchHole();
  return 0;
}

int UdtConnectionPassiveIPv6PunchHoleConnector::SendPunchHole() {
  PtlCmdPunchHole cmd;
  cmd.peerID = m_context->GetLocalPeerID();
  cmd.sourcePort = 0;
  cmd.targetPort = remoteVirtualPort;
  m_transport->SendCommand(remoteAddr, &cmd, remoteObscureVersion);
  PTL_INFO_THIS << "To:" << NetAddrToString(remoteAddr) << ", cmd:" << cmd.ToString()
                << ", obscureVersion:" << remoteObscureVersion;
  uint32_t period = PtlTiming::Current().punchHoleRoundMs;
  m_punchTimer->Start(period, period);
  return 0;
}

void UdtConnectionPassiveIPv6PunchHoleConnector::OnSendPunchHoleTimeout(Timer*) {
  if (m_retryCount < kMaxRetries) {
    ++m_retryCount;
    SendPunchHole();
    return;
  }
  PTL_ERROR_THIS << "RetryTimes exceed limit:" << m_retryCount;
  m_punchTimer->Stop();
  NotifyError(209);
}

void UdtConnectionPassiveIPv6PunchHoleConnector::OnReceivePtlCmdIPv6SomeoneCallYou(
    const PtlCmdIPv6SomeoneCallYou* cmd, const NetAddr* from) {
  PTL_INFO_THIS << "From:" << From(from) << ", cmd:" << cmd->ToString();
}

void UdtConnectionPassiveIPv6PunchHoleConnector::Unregister() {
  PtlCmdDispatcher* d = m_transport->GetDispatcher();
  if (d == nullptr) return;
  d->RemoveIPv6SomeoneCallYouHandler(Key());
  d->RemovePunchHoleP2PSynHandler(Key());
}

void UdtConnectionPassiveIPv6PunchHoleConnector::OnReceivePtlCmdP2PSyn(const PtlCmdP2PSyn* syn, const NetAddr* from,
                                                                       uint8_t obscureVersion) {
  PTL_INFO_THIS << "From:" << From(from) << ", cmd:" << syn->ToString();
  if ((syn->flags != 0 && syn->flags != 4) || from == nullptr) return;
  Unregister();
  if (m_punchTimer != nullptr) m_punchTimer->Stop();
  remoteObscureVersion = obscureVersion;
  int rc = CreateUdtSocket(m_loop, m_transport, obscureVersion, 0, LocalHash(), syn, from, obscureVersion,
                           UdtRandomInitSeq());
  if (rc != 0) NotifyError(rc);
}

int UdtConnectionPassiveIPv6PunchHoleConnector::Stop() {
  if (m_punchTimer == nullptr) return 0;
  m_punchTimer->Release();
  m_punchTimer = nullptr;
  Unregister();
  return CloseUdtSocket();
}

}  // namespace PTL
