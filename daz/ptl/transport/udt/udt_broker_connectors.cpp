#include "ptl/transport/udt/udt_broker_connectors.h"

#include "ptl/transport/core/ptl_log.h"
#include "ptl/transport/discovery/sender_check.h"
#include "ptl/transport/env/ptl_context.h"
#include "ptl/transport/env/ptl_timing.h"
#include "ptl/transport/protocol/peer_id_hash.h"
#include "ptl/transport/udt/udp_transport.h"

namespace PTL {

bool IsFromSuperNodeOrMine(PtlContext* context, const std::vector<SNInfo>& list, const std::string& snPeerID,
                           const NetAddr* from) {
  for (const SNInfo& sn : list)
    if (sn.peerID == snPeerID && IsSameEndpoint(from, sn.addr)) return true;
  return IsFromMySuperNode(context, from);
}

// ---- direct ----

UdtConnectionDirectConnector::UdtConnectionDirectConnector(PtlContext* context, uint8_t version, uint16_t port,
                                                           uint32_t remoteHash, const NetAddr& remote,
                                                           uint32_t connectionType,
                                                           UdtConnectionConnectorEvent* listener)
    : UdtConnectionConnector(context, connectionType, listener), m_loop(&context->GetAsynFrame()->loop),
      m_transport(context->GetUdpTransport()), localObscureVersion(version), localVirtualPort(port),
      remotePeerIDHashCode(remoteHash), remoteAddr(remote) {
  PTL_INFO_THIS << "localObscureVersion:" << localObscureVersion << ", localVirtualPort:" << localVirtualPort
                << ", remotePeerIDHashCode:" << remotePeerIDHashCode << ", remoteAddr:" << NetAddrToString(remoteAddr)
                << ", connectionType:" << connectionType << ", pEventListener:" << static_cast<const void*>(listener);
}

int UdtConnectionDirectConnector::Start() {
  return CreateUdtSocket(m_loop, m_transport, localObscureVersion, localVirtualPort, LocalHash(), 0,
                         remotePeerIDHashCode, remoteAddr, UdtRandomInitSeq());
}

// ---- broker, requesting side ----

UdtConnectionBrokerConnector::UdtConnectionBrokerConnector(PtlContext* context, uint8_t version, uint16_t port,
                                                           const NetAddr& local, const std::string& remote,
                                                           uint32_t connectionType,
                                                           UdtConnectionConnectorEvent* listener)
    : UdtConnectionConnector(context, connectionType, listener), m_loop(&context->GetAsynFrame()->loop),
      m_transport(context->GetUdpTransport()), m_querier(context->GetIPv4PeerSNQuerier()),
      localObscureVersion(version), localVirtualPort(port), localAddr(local), remotePeerID(remote) {
  PTL_INFO_THIS << "localObscureVersion:" << localObscureVersion << ", localVirtualPort:" << localVirtualPort
                << ", localAddr:" << NetAddrToString(localAddr) << ", remotePeerID:" << remotePeerID
                << ", connectionType:" << connectionType << ", pEventListener:" << static_cast<const void*>(listener);
}

UdtConnectionBrokerConnector::~UdtConnectionBrokerConnector() {
  if (m_retryTimer != nullptr) Stop();
}

uint64_t UdtConnectionBrokerConnector::Key() const { return HandlerKey(PeerIdHash(remotePeerID), 0, localVirtualPort); }

int UdtConnectionBrokerConnector::Start() {
  if (m_retryTimer != nullptr) return 3;
  m_retryTimer = m_loop->CreateTimer([this](Timer* t) { OnSendUdpBrokerReqTimeout(t); }, 0);
  PtlCmdDispatcher* d = m_transport->GetDispatcher();
  d->AddUdpBrokerRespHandler(Key(), this);
  d->AddUdpBrokerP2PSynHandler(Key(), this);
  int rc = QueryPeerSN();
  if (rc != 0) Stop();
  return rc;
}

int UdtConnectionBrokerConnector::QueryPeerSN() {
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
  PTL_WARN_THIS << "Send GetPeerSN faild, error:" << r.result;
  return r.result;
}

void UdtConnectionBrokerConnector::OnQueryPeerSNCallback(PeerSNQuerier*, int result, const std::vector<SNInfo>& list) {
  std::string text;
  for (const SNInfo& sn : list) text += sn.GetDescription() + "; ";
  PTL_INFO_THIS << "result:" << result << ", peerID:" << remotePeerID << ", peerSNInfos:" << text;
  m_cookie.reset();
  if (result != 0) {
    PTL_WARN_THIS << "GetPeerSNResp faild, error:" << result;
    NotifyError(result);
    return;
  }
  m_stat |= kStatSNList;
  m_sns = list;
  SendUdpBrokerReq();
}

void UdtConnectionBrokerConnector::SendUdpBrokerReq() {
  PtlCmdUdpBrokerReq req;
  req.seqNum = localVirtualPort;
  req.requestorIP = localAddr.v4.sin_addr.s_addr;
  req.requestorPort = localAddr.port();
  req.remotePeerID = remotePeerID;
  req.requestorPeerID = m_context->GetLocalPeerID();
  req.udtVersion = 2;
  req.vuzoVersion = localObscureVersion;
  req.flags = m_connectionType == kPtlConnectionUnreliableUdt ? 1 : 0;
  const std::vector<SNInfo>& mine = m_context->GetMyIPv4SNInfo();
  uint8_t version = m_context->GetObscureVersionEx();
  auto send = [&](const NetAddr& to) {
    m_transport->SendCommand(to, &req, version);
    PTL_INFO_THIS << "To:" << NetAddrToString(to) << ", cmd:" << req.ToString() << ", obscureVersion " << version;
  };
  for (const SNInfo& sn : m_sns) {
    auto answer = m_answers.find(sn.peerID);
    if (answer != m_answers.end() && !answer->second) continue;
    req.snInfo = sn;
    if (m_retryCount < kMaxRetries || mine.empty() || answer != m_answers.end()) {
      send(sn.addr);
    } else {
      m_stat |= kStatRelayed;
      for (const SNInfo& own : mine) send(own.addr);
    }
  }
  m_stat |= kStatRoundSent;
  m_retryTimer->Start(PtlTiming::Current().udtBrokerRoundMs, 0);
}

void UdtConnectionBrokerConnector::OnSendUdpBrokerReqTimeout(Timer*) {
  if (m_retryCount < kMaxRetries) {
    ++m_retryCount;
    SendUdpBrokerReq();
    return;
  }
  PTL_ERROR_THIS << "RetryTimes exceed limit:" << m_retryCount;
  NotifyError(CheckSNResp());
}

int UdtConnectionBrokerConnector::CheckSNResp() const {
  if (m_sns.empty()) return 208;
  size_t answered = 0, online = 0;
  for (const SNInfo& sn : m_sns) {
    auto a = m_answers.find(sn.peerID);
    if (a == m_answers.end()) continue;
    ++answered;
    if (a->second) ++online;
  }
  if (online > 0) return 209;
  if (answered == m_sns.size()) return 208;
  if (answered == 0) return 206;
  return 207;
}

void UdtConnectionBrokerConnector::OnReceivePtlCmdUdpBrokerResp(const PtlCmdUdpBrokerResp* cmd, const NetAddr* from) {
  PTL_INFO_THIS << "From:" << (from ? NetAddrToString(*from) : std::string()) << ", cmd:" << cmd->ToString();
  // Only the super node asked (or one of ours, which relays) may say
  // whether the peer is online.
  if (!IsFromSuperNodeOrMine(m_context, m_sns, cmd->snPeerID, from)) {
    PTL_WARN_THIS << "UdpBrokerResp not from that super node";
    return;
  }
  m_stat |= kStatAnswered;
  m_answers[cmd->snPeerID] = cmd->isOnline != 0;
}

void UdtConnectionBrokerConnector::Unregister() {
  PtlCmdDispatcher* d = m_transport->GetDispatcher();
  if (d == nullptr) return;
  d->RemoveUdpBrokerRespHandler(Key());
  d->RemoveUdpBrokerP2PSynHandler(Key());
}

void UdtConnectionBrokerConnector::OnReceivePtlCmdP2PSyn(const PtlCmdP2PSyn* syn, const NetAddr* from,
                                                         uint8_t obscureVersion) {
  PTL_INFO_THIS << "From:" << (from ? NetAddrToString(*from) : std::string()) << ", cmd:" << syn->ToString();
  if (syn->flags != 0 && syn->flags != 4) return;
  Unregister();
  if (m_retryTimer != nullptr) m_retryTimer->Stop();
  int rc = CreateUdtSocket(m_loop, m_transport, localObscureVersion, localVirtualPort, LocalHash(), syn, from,
                           obscureVersion, UdtRandomInitSeq());
  // Nothing else would ever end this connection: report the socket's error.
  if (rc != 0) NotifyError(rc);
}

int UdtConnectionBrokerConnector::Stop() {
  if (m_retryTimer == nullptr) return 0;
  m_retryTimer->Release();
  m_retryTimer = nullptr;
  if (m_cookie != nullptr) {
    if (m_querier != nullptr) m_querier->Cancel(*m_cookie);
    m_cookie.reset();
  }
  Unregister();
  return CloseUdtSocket();
}

// ---- broker, answering side ----

UdtConnectionPassiveBrokerConnector::UdtConnectionPassiveBrokerConnector(
    PtlContext* context, uint16_t localPort, uint16_t remotePort, const std::string& remote, const NetAddr& addr,
    uint8_t remoteVersion, uint32_t connectionType, UdtConnectionConnectorEvent* listener)
    : UdtConnectionConnector(context, connectionType, listener), m_loop(&context->GetAsynFrame()->loop),
      m_transport(context->GetUdpTransport()), localVirtualPort(localPort), remoteVirtualPort(remotePort),
      remotePeerID(remote), remoteAddr(addr), remoteObscureVersion(remoteVersion) {
  PTL_INFO_THIS << "localVirtualPort:" << localVirtualPort << ", remoteVirtualPort:" << remoteVirtualPort
                << ", remotePeerID:" << remotePeerID << ", remoteAddr:" << NetAddrToString(remoteAddr)
                << ", remoteObscureVersion:" << remoteObscureVersion << ", connectionType:" << connectionType
                << ", pEventListener:" << static_cast<const void*>(listener);
}

uint64_t UdtConnectionPassiveBrokerConnector::Key() const {
  return HandlerKey(PeerIdHash(remotePeerID), remoteVirtualPort, 0);
}

int UdtConnectionPassiveBrokerConnector::Start() {
  m_transport->GetDispatcher()->AddUdpBrokerCmdHandler(Key(), this);
  m_registered = true;
  int rc = CreateUdtSocket(m_loop, m_transport, remoteObscureVersion, localVirtualPort, LocalHash(),
                           remoteVirtualPort, PeerIdHash(remotePeerID), remoteAddr, UdtRandomInitSeq());
  if (rc != 0) Stop();
  return rc;
}

void UdtConnectionPassiveBrokerConnector::OnReceivePtlCmdUdpBrokerCmd(const PtlCmdUdpBrokerCmd* cmd,
                                                                      const NetAddr* from) {
  PTL_INFO_THIS << "From:" << (from ? NetAddrToString(*from) : std::string()) << ", cmd:" << cmd->ToString();
}

int UdtConnectionPassiveBrokerConnector::Stop() {
  if (m_registered) {
    PtlCmdDispatcher* d = m_transport->GetDispatcher();
    if (d != nullptr) d->RemoveUdpBrokerCmdHandler(Key());
    m_registered = false;
  }
  return CloseUdtSocket();
}

}  // namespace PTL
