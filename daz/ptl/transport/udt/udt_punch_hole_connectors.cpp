#include "ptl/transport/udt/udt_punch_hole_connectors.h"

#include "ptl/transport/core/ptl_log.h"
#include "ptl/transport/core/string_utility.h"
#include "ptl/transport/env/ptl_context.h"
#include "ptl/transport/env/ptl_timing.h"
#include "ptl/transport/protocol/peer_id_hash.h"
#include "ptl/transport/udt/udp_transport.h"
#include "ptl/transport/udt/udt_broker_connectors.h"

namespace PTL {

namespace {
std::string From(const NetAddr* from) { return from ? NetAddrToString(*from) : std::string(); }
}  // namespace

std::vector<uint16_t> DistinctPorts(uint16_t a, uint16_t b, uint16_t c) {
  std::vector<uint16_t> out;
  if (a != 0) out.push_back(a);
  if (b != 0 && b != a) out.push_back(b);
  if (c != 0 && c != a && c != b) out.push_back(c);
  return out;
}

int SuperNodeAnswers::Check() const {
  if (sns.empty()) return 208;
  size_t answered = 0;
  for (const SNInfo& sn : sns) {
    auto a = online.find(sn.peerID);
    if (a == online.end()) continue;
    if (a->second) return 209;
    ++answered;
  }
  if (answered == sns.size()) return 208;
  if (answered == 0) return 206;
  return 207;
}

bool SuperNodeAnswers::AllOffline() const {
  if (sns.empty()) return true;
  for (const SNInfo& sn : sns) {
    auto a = online.find(sn.peerID);
    if (a == online.end() || a->second) return false;
  }
  return true;
}

// ---- active ----

UdtConnectionPunchHoleConnector::UdtConnectionPunchHoleConnector(PtlContext* context, uint8_t version, uint16_t port,
                                                                 const std::string& remote, uint32_t connectionType,
                                                                 UdtConnectionConnectorEvent* listener)
    : UdtConnectionConnector(context, connectionType, listener), m_loop(&context->GetAsynFrame()->loop),
      m_transport(context->GetUdpTransport()), m_querier(context->GetIPv4PeerSNQuerier()),
      localObscureVersion(version), localVirtualPort(port), remotePeerID(remote), m_initSeq(UdtRandomInitSeq()) {
  PTL_INFO_THIS << "localObscureVersion:" << localObscureVersion << ", localVirtualPort:" << localVirtualPort
                << ", remotePeerID:" << remotePeerID << ", connectionType:" << connectionType
                << ", pEventListener:" << static_cast<const void*>(listener);
}

UdtConnectionPunchHoleConnector::~UdtConnectionPunchHoleConnector() {
  if (m_callTimer != nullptr) Stop();
}

uint64_t UdtConnectionPunchHoleConnector::Key() const {
  return HandlerKey(PeerIdHash(remotePeerID), 0, localVirtualPort);
}

int UdtConnectionPunchHoleConnector::Start() {
  if (m_callTimer != nullptr) return 3;
  m_callTimer = m_loop->CreateTimer([this](Timer* t) { OnSendICallSomeoneTimeout(t); }, 0);
  m_synTimer = m_loop->CreateTimer([this](Timer* t) { OnSendP2PSynTimeout(t); }, 0);
  PtlCmdDispatcher* d = m_transport->GetDispatcher();
  d->AddICallSomeoneRespHandler(Key(), this);
  d->AddPunchHoleHandler(Key(), this);
  d->AddPunchHoleP2PSynHandler(Key(), this);
  int rc = QueryPeerSN();
  if (rc != 0) Stop();
  return rc;
}

int UdtConnectionPunchHoleConnector::QueryPeerSN() {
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

void UdtConnectionPunchHoleConnector::OnQueryPeerSNCallback(PeerSNQuerier*, int result,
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
  SendICallSomeone();
}

int UdtConnectionPunchHoleConnector::SendICallSomeone() {
  PtlCmdICallSomeone cmd;
  cmd.localPeerID = m_context->GetLocalPeerID();
  cmd.remotePeerID = remotePeerID;
  cmd.virtualPort = localVirtualPort;
  cmd.natType = m_context->GetNatType();
  cmd.latestExternalPort = m_context->GetLatestExternalPort();
  cmd.timeElapsed = static_cast<uint32_t>(m_loop->GetTickCount() - m_context->GetLastNatCheckTime());
  cmd.deltaPort = m_context->GetDeltaExternalPort();
  cmd.udtVersion = 2;
  cmd.localPort = m_context->GetUdpIPv4ListenPort();
  cmd.vuzoVersion = localObscureVersion;
  cmd.flags = m_connectionType == kPtlConnectionUnreliableUdt ? 1 : 0;
  const std::vector<SNInfo>& mine = m_context->GetMyIPv4SNInfo();
  uint8_t version = m_context->GetObscureVersionEx();
  auto send = [&](const NetAddr& to) {
    m_transport->SendCommand(to, &cmd, version);
    PTL_INFO_THIS << "To:" << NetAddrToString(to) << ", cmd:" << cmd.ToString() << ", obscureVersion " << version;
  };
  for (const SNInfo& sn : m_answers.sns) {
    if (m_answers.Skip(sn)) continue;
    cmd.snInfo = sn;
    if (m_callRetryCount < kMaxCallRetries || mine.empty() || m_answers.Answered(sn)) {
      send(sn.addr);
    } else {
      m_stat |= kStatRelayed;
      for (const SNInfo& own : mine) send(own.addr);
    }
  }
  m_stat |= kStatRoundSent;
  m_callTimer->Start(PtlTiming::Current().punchCallRoundMs, 0);
  return 0;
}

void UdtConnectionPunchHoleConnector::OnSendICallSomeoneTimeout(Timer*) {
  if (m_callRetryCount < kMaxCallRetries) {
    ++m_callRetryCount;
    SendICallSomeone();
    return;
  }
  PTL_ERROR_THIS << "RetryTimes exceed limit:" << m_callRetryCount;
  NotifyError(m_answers.Check());
}

void UdtConnectionPunchHoleConnector::OnReceivePtlCmdICallSomeoneResp(const PtlCmdICallSomeoneResp* cmd,
                                                                      const NetAddr* from) {
  PTL_INFO_THIS << "From:" << From(from) << ", cmd:" << cmd->ToString();
  // The ports of an online answer get P2PSyn rounds: only the super node
  // asked (or one of ours, which relays) may name them.
  if (!IsFromSuperNodeOrMine(m_context, m_answers.sns, cmd->snPeerID, from)) {
    PTL_WARN_THIS << "ICallSomeoneResp not from that super node";
    return;
  }
  m_stat |= kStatAnswered;
  m_answers.online[cmd->snPeerID] = cmd->isOnline == 1;
  if (cmd->isOnline != 0) {
    m_remoteIP = cmd->remoteIP;
    m_remotePort = cmd->remotePort;
    m_guessedPort = cmd->guessedRemotePort;
    m_latestPort = cmd->latestRemotePort;
    SendP2PSyn();
    return;
  }
  if (m_answers.AllOffline()) NotifyError(208);
}

int UdtConnectionPunchHoleConnector::SendP2PSyn() {
  PtlCmdP2PSyn syn;
  syn.flags = m_connectionType == kPtlConnectionUnreliableUdt ? 4 : 0;
  syn.sourcePort = localVirtualPort;
  syn.targetPort = 0;
  syn.peerIDHashCode = LocalHash();
  syn.seqNumber = m_initSeq;
  syn.ackNumber = 0;
  syn.initWindowSize = 327680;
  syn.udtVersion = 2;
  in_addr ip{};
  ip.s_addr = m_remoteIP;
  for (uint16_t port : DistinctPorts(m_remotePort, m_guessedPort, m_latestPort)) {
    NetAddr to(ip, port);
    m_transport->SendCommand(to, &syn, localObscureVersion);
    PTL_INFO_THIS << "To:" << NetAddrToString(to) << ", cmd:" << syn.ToString() << ", obscureVersion "
                  << localObscureVersion;
  }
  uint32_t period = PtlTiming::Current().punchSynRoundMs;
  m_synTimer->Start(period, period);
  return 0;
}

void UdtConnectionPunchHoleConnector::OnSendP2PSynTimeout(Timer*) {
  if (m_synRetryCount < kMaxSynRetries) {
    ++m_synRetryCount;
    SendP2PSyn();
    return;
  }
  PTL_ERROR_THIS << "RetryTimes exceed limit:" << m_synRetryCount;
  m_synTimer->Stop();
  NotifyError(209);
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

void UdtConnectionPunchHoleConnector::OnReceivePtlCmdPunchHole(const PtlCmdPunchHole* cmd, const NetAddr* from) {
  PTL_INFO_THIS << "From:" << From(from) << ", cmd:" << cmd->ToString();
  if (from == nullptr) return;
  Unregister();
  StopTimers();
  int rc = CreateUdtSocket(m_loop, m_transport, localObscureVersion, localVirtualPort, LocalHash(), 0,
                           PeerIdHash(remotePeerID), *from, m_initSeq);
  if (rc != 0) NotifyError(rc);  // nothing else would end the connection
}

void UdtConnectionPunchHoleConnector::OnReceivePtlCmdP2PSyn(const PtlCmdP2PSyn* syn, const NetAddr* from,
                                                            uint8_t obscureVersion) {
  PTL_INFO_THIS << "From:" << From(from) << ", cmd:" << syn->ToString();
  if ((syn->flags != 1 && syn->flags != 5) || from == nullptr) return;
  Unregister();
  StopTimers();
  int rc = CreateUdtSocket(m_loop, m_transport, localObscureVersion, localVirtualPort, LocalHash(), syn, from,
                           obscureVersion, m_initSeq);
  if (rc != 0) NotifyError(rc);
}

int UdtConnectionPunchHoleConnector::Stop() {
  if (m_callTimer == nullptr) return 0;
  m_callTimer->Release();
  m_callTimer = nullptr;
  m_synTimer->Release();
  m_synTimer = nullptr;
  if (m_cookie != nullptr) {
    if (m_querier != nullptr) m_querier->Cancel(*m_cookie);
    m_cookie.reset();
  }
  Unregister();
  return CloseUdtSocket();
}

// ---- passive ----

UdtConnectionPassivePunchHoleConnector::UdtConnectionPassivePunchHoleConnector(
    PtlContext* context, uint16_t remoteVPort, const std::string& remote, uint32_t ip, uint16_t port,
    uint16_t guessed, uint16_t latest, uint8_t version, uint32_t connectionType,
    UdtConnectionConnectorEvent* listener)
    : UdtConnectionConnector(context, connectionType, listener), m_loop(&context->GetAsynFrame()->loop),
      m_transport(context->GetUdpTransport()), remoteVirtualPort(remoteVPort), remotePeerID(remote), remoteIP(ip),
      remotePort(port), remoteGuessedPort(guessed), remoteLatestExternalPort(latest), remoteObscureVersion(version) {
  PTL_INFO_THIS << "remoteVirtualPort:" << remoteVirtualPort << ", remotePeerID:" << remotePeerID
                << ", remoteIP:" << StringUtility::IPToString(remoteIP) << ", remotePort:" << remotePort
                << ", remoteGuessedPort:" << remoteGuessedPort
                << ", remoteLatestExternalPort:" << remoteLatestExternalPort
                << ", remoteObscureVersion:" << remoteObscureVersion << ", connectionType:" << connectionType
                << ", pEventListener:" << static_cast<const void*>(listener);
}

UdtConnectionPassivePunchHoleConnector::~UdtConnectionPassivePunchHoleConnector() {
  if (m_punchTimer != nullptr) Stop();
}

uint64_t UdtConnectionPassivePunchHoleConnector::Key() const {
  return HandlerKey(PeerIdHash(remotePeerID), remoteVirtualPort, 0);
}

int UdtConnectionPassivePunchHoleConnector::Start() {
  if (m_punchTimer != nullptr) return 3;
  m_punchTimer = m_loop->CreateTimer([this](Timer* t) { OnSendPunchHoleTimeout(t); }, 0);
  PtlCmdDispatcher* d = m_transport->GetDispatcher();
  d->AddSomeoneCallYouHandler(Key(), this);
  d->AddPunchHoleP2PSynHandler(Key(), this);
  SendPunchHole();
  return 0;
}

int UdtConnectionPassivePunchHoleConnector::SendPunchHole() {
  PtlCmdPunchHole cmd;
  cmd.peerID = m_context->GetLocalPeerID();
  cmd.sourcePort = 0;
  cmd.targetPort = remoteVirtualPort;
  in_addr ip{};
  ip.s_addr = remoteIP;
  for (uint16_t port : DistinctPorts(remotePort, remoteGuessedPort, remoteLatestExternalPort)) {
    NetAddr to(ip, port);
    m_transport->SendCommand(to, &cmd, remoteObscureVersion);
    PTL_INFO_THIS << "To:" << NetAddrToString(to) << ", cmd:" << cmd.ToString()
                  << ", obscureVersion:" << remoteObscureVersion;
  }
  uint32_t period = PtlTiming::Current().punchHoleRoundMs;
  m_punchTimer->Start(period, period);
  return 0;
}

void UdtConnectionPassivePunchHoleConnector::OnSendPunchHoleTimeout(Timer*) {
  if (m_retryCount < kMaxRetries) {
    ++m_retryCount;
    SendPunchHole();
    return;
  }
  PTL_ERROR_THIS << "RetryTimes exceed limit:" << m_retryCount;
  m_punchTimer->Stop();
  NotifyError(209);
}

void UdtConnectionPassivePunchHoleConnector::OnReceivePtlCmdSomeoneCallYou(const PtlCmdSomeoneCallYou* cmd,
                                                                           const NetAddr* from) {
  PTL_INFO_THIS << "From:" << From(from) << ", cmd:" << cmd->ToString();
}

void UdtConnectionPassivePunchHoleConnector::Unregister() {
  PtlCmdDispatcher* d = m_transport->GetDispatcher();
  if (d == nullptr) return;
  d->RemoveSomeoneCallYouHandler(Key());
  d->RemovePunchHoleP2PSynHandler(Key());
}

void UdtConnectionPassivePunchHoleConnector::OnReceivePtlCmdP2PSyn(const PtlCmdP2PSyn* syn, const NetAddr* from,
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

int UdtConnectionPassivePunchHoleConnector::Stop() {
  if (m_punchTimer == nullptr) return 0;
  m_punchTimer->Release();
  m_punchTimer = nullptr;
  Unregister();
  return CloseUdtSocket();
}

}  // namespace PTL
