#include "ptl/transport/udt/udt_broker_connectors.h"

#include "ptl/transport/core/ptl_log.h"
#include "ptl/transport/core/timer.h"
#include "ptl/transport/env/ptl_context.h"
#include "ptl/transport/env/ptl_timing.h"
#include "ptl/transport/protocol/peer_id_hash.h"
#include "ptl/transport/udt/udp_transport.h"

namespace PTL {

// ---- direct ----

UdtConnectionDirectConnector::UdtConnectionDirectConnector(PtlContext* context, uint8_t version,
                                                           uint16_t port, uint32_t remoteHash,
                                                           const NetAddr& remote,
                                                           uint32_t connectionType,
                                                           UdtConnectionConnectorEvent* listener)
    : UdtConnectionConnector(context, connectionType, listener),
      m_loop(&context->GetAsynFrame()->loop),
      m_transport(context->GetUdpTransport()),
      localObscureVersion(version),
      localVirtualPort(port),
      remotePeerIDHashCode(remoteHash),
      remoteAddr(remote) {
  PTL_INFO_THIS << "localObscureVersion:" << localObscureVersion
                << ", localVirtualPort:" << localVirtualPort
                << ", remotePeerIDHashCode:" << remotePeerIDHashCode
                << ", remoteAddr:" << NetAddrToString(remoteAddr)
                << ", connectionType:" << connectionType
                << ", pEventListener:" << static_cast<const void*>(listener);
}

int UdtConnectionDirectConnector::Start() {
  return CreateUdtSocket(m_loop, m_transport, localObscureVersion, localVirtualPort, LocalHash(), 0,
                         remotePeerIDHashCode, remoteAddr, UdtRandomInitSeq());
}

// ---- broker, requesting side ----

UdtConnectionBrokerConnector::UdtConnectionBrokerConnector(PtlContext* context, uint8_t version,
                                                           uint16_t port, const NetAddr& local,
                                                           const std::string& remote,
                                                           uint32_t connectionType,
                                                           UdtConnectionConnectorEvent* listener)
    : UdtSuperNodeCallConnector(context, context->GetIPv4PeerSNQuerier(), version, port, remote,
                                connectionType, listener, kBrokerTexts),
      localAddr(local) {
  PTL_INFO_THIS << "localObscureVersion:" << localObscureVersion
                << ", localVirtualPort:" << localVirtualPort
                << ", localAddr:" << NetAddrToString(localAddr) << ", remotePeerID:" << remotePeerID
                << ", connectionType:" << connectionType
                << ", pEventListener:" << static_cast<const void*>(listener);
}

UdtConnectionBrokerConnector::~UdtConnectionBrokerConnector() {
  if (m_callTimer != nullptr) Stop();
}

int UdtConnectionBrokerConnector::Start() {
  if (m_callTimer != nullptr) return 3;
  m_callTimer = m_loop->CreateTimer([this](Timer* t) { OnCallRoundTimeout(t); }, 0);
  PtlCmdDispatcher* d = m_transport->GetDispatcher();
  d->AddUdpBrokerRespHandler(Key(), this);
  d->AddUdpBrokerP2PSynHandler(Key(), this);
  int rc = QueryPeerSN();
  if (rc != 0) Stop();
  return rc;
}

void UdtConnectionBrokerConnector::SendCall() {
  PtlCmdUdpBrokerReq req;
  req.seqNum = localVirtualPort;
  req.requestorIP = localAddr.v4.sin_addr.s_addr;
  req.requestorPort = localAddr.port();
  req.remotePeerID = remotePeerID;
  req.requestorPeerID = m_context->GetLocalPeerID();
  req.udtVersion = 2;
  req.vuzoVersion = localObscureVersion;
  req.flags = m_connectionType == kPtlConnectionUnreliableUdt ? 1 : 0;
  SendCallRound(req, req.snInfo, true, PtlTiming::Current().udtBrokerRoundMs);
}

void UdtConnectionBrokerConnector::OnReceivePtlCmdUdpBrokerResp(const PtlCmdUdpBrokerResp* cmd,
                                                                const NetAddr* from) {
  PTL_INFO_THIS << "From:" << (from ? NetAddrToString(*from) : std::string())
                << ", cmd:" << cmd->ToString();
  // Only the super node asked (or one of ours, which relays) may say
  // whether the peer is online.
  if (!AcceptAnswer(cmd->snPeerID, from, "UdpBrokerResp")) return;
  m_answers.online[cmd->snPeerID] = cmd->isOnline != 0;
}

void UdtConnectionBrokerConnector::Unregister() {
  PtlCmdDispatcher* d = m_transport->GetDispatcher();
  if (d == nullptr) return;
  d->RemoveUdpBrokerRespHandler(Key());
  d->RemoveUdpBrokerP2PSynHandler(Key());
}

void UdtConnectionBrokerConnector::OnReceivePtlCmdP2PSyn(const PtlCmdP2PSyn* syn,
                                                         const NetAddr* from,
                                                         uint8_t obscureVersion) {
  PTL_INFO_THIS << "From:" << (from ? NetAddrToString(*from) : std::string())
                << ", cmd:" << syn->ToString();
  if (syn->flags != 0 && syn->flags != 4) return;
  Unregister();
  if (m_callTimer != nullptr) m_callTimer->Stop();
  int rc = CreateUdtSocket(m_loop, m_transport, localObscureVersion, localVirtualPort, LocalHash(),
                           syn, from, obscureVersion, UdtRandomInitSeq());
  // Nothing else would ever end this connection: report the socket's error.
  if (rc != 0) NotifyError(rc);
}

int UdtConnectionBrokerConnector::Stop() {
  if (m_callTimer == nullptr) return 0;
  m_callTimer->Release();
  m_callTimer = nullptr;
  CancelQuery();
  Unregister();
  return CloseUdtSocket();
}

// ---- broker, answering side ----

UdtConnectionPassiveBrokerConnector::UdtConnectionPassiveBrokerConnector(
    PtlContext* context, uint16_t localPort, uint16_t remotePort, const std::string& remote,
    const NetAddr& addr, uint8_t remoteVersion, uint32_t connectionType,
    UdtConnectionConnectorEvent* listener)
    : UdtConnectionConnector(context, connectionType, listener),
      m_loop(&context->GetAsynFrame()->loop),
      m_transport(context->GetUdpTransport()),
      localVirtualPort(localPort),
      remoteVirtualPort(remotePort),
      remotePeerID(remote),
      remoteAddr(addr),
      remoteObscureVersion(remoteVersion) {
  PTL_INFO_THIS << "localVirtualPort:" << localVirtualPort
                << ", remoteVirtualPort:" << remoteVirtualPort << ", remotePeerID:" << remotePeerID
                << ", remoteAddr:" << NetAddrToString(remoteAddr)
                << ", remoteObscureVersion:" << remoteObscureVersion
                << ", connectionType:" << connectionType
                << ", pEventListener:" << static_cast<const void*>(listener);
}

uint64_t UdtConnectionPassiveBrokerConnector::Key() const {
  return HandlerKey(PeerIdHash(remotePeerID), remoteVirtualPort, 0);
}

int UdtConnectionPassiveBrokerConnector::Start() {
  m_transport->GetDispatcher()->AddUdpBrokerCmdHandler(Key(), this);
  m_registered = true;
  int rc =
      CreateUdtSocket(m_loop, m_transport, remoteObscureVersion, localVirtualPort, LocalHash(),
                      remoteVirtualPort, PeerIdHash(remotePeerID), remoteAddr, UdtRandomInitSeq());
  if (rc != 0) Stop();
  return rc;
}

void UdtConnectionPassiveBrokerConnector::OnReceivePtlCmdUdpBrokerCmd(const PtlCmdUdpBrokerCmd* cmd,
                                                                      const NetAddr* from) {
  PTL_INFO_THIS << "From:" << (from ? NetAddrToString(*from) : std::string())
                << ", cmd:" << cmd->ToString();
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
