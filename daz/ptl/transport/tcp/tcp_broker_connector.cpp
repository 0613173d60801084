#include "ptl/transport/tcp/tcp_broker_connector.h"

#include "ptl/transport/core/net_addr.h"
#include "ptl/transport/core/ptl_log.h"
#include "ptl/transport/env/ptl_context.h"
#include "ptl/transport/tcp/tcp_initiative_broker.h"

namespace PTL {

TcpBrokcerConnector::TcpBrokcerConnector(PtlContext* context, const std::string& remotePeerId,
                                         Callback cb, uintptr_t user)
    : m_context(context),
      m_querier(context != nullptr ? context->GetIPv4PeerSNQuerier() : nullptr),
      m_remotePeerId(remotePeerId),
      m_cb(cb),
      m_user(user) {}

TcpBrokcerConnector::~TcpBrokcerConnector() { Cancel(); }

void TcpBrokcerConnector::SetMyNetAddr(uint32_t ip, uint16_t port) {
  PTL_INFO_THIS << "myIp:" << INETToString(AF_INET, &ip) << ", myPort:" << port;
  m_myIp = ip;
  m_myPort = port;
}

int TcpBrokcerConnector::Connect(uint8_t version) {
  PTL_INFO_THIS << "PeerID: " << m_remotePeerId
                << ". Obscure version: " << static_cast<unsigned>(version)
                << ". BindData: " << reinterpret_cast<const void*>(m_user);
  m_version = version;
  m_stat |= kStatConnect;
  if (m_querier == nullptr) return kNoLookup;
  PeerSNQuerier::QueryResult q = m_querier->Query(m_remotePeerId, this);
  if (q.result == 2) {
    m_queryCookie = q.cookie;
    return 0;
  }
  if (q.result != 0) return q.result;
  m_stat |= kStatCached | kStatKnown;
  return CommitRequest(q.snList != nullptr ? *q.snList : std::vector<SNInfo>());
}

int TcpBrokcerConnector::CommitRequest(const std::vector<SNInfo>& list) {
  TcpInitiativeBroker* broker =
      m_context != nullptr ? m_context->GetTcpInitiativeBroker() : nullptr;
  if (broker == nullptr) {
    PTL_ERROR_THIS << "Send requeset fail: " << kNoLookup;
    return kNoLookup;
  }
  m_request = broker->SendReq(list, m_remotePeerId, m_version, &TcpBrokcerConnector::OnBrokerDone,
                              reinterpret_cast<uintptr_t>(this), m_nativeProp, m_myIp, m_myPort);
  m_stat |= kStatSent;
  return 0;
}

void TcpBrokcerConnector::OnQueryPeerSNCallback(PeerSNQuerier*, int result,
                                                const std::vector<SNInfo>& list) {
  std::string text;
  for (const SNInfo& sn : list) text += sn.GetDescription() + "; ";
  PTL_INFO_THIS << "result:" << result << ", peerID:" << m_remotePeerId << ", peerSNInfos:" << text;
  m_queryCookie = PeerSNQuerier::Cookie();
  if (result != 0) {
    PTL_WARN_THIS << "Error: " << result;
    if (m_cb) m_cb(result, nullptr, m_user);
    return;
  }
  m_stat |= kStatKnown;
  int rc = CommitRequest(list);
  if (rc != 0) {
    PTL_WARN_THIS << "Send broker request fail: " << rc;
    if (m_cb) m_cb(rc, nullptr, m_user);
  }
}

void TcpBrokcerConnector::OnBrokerDone(int result, TcpObscureSocket* socket, uintptr_t user) {
  auto* self = reinterpret_cast<TcpBrokcerConnector*>(user);
  self->m_request = nullptr;
  if (result == 0 || result == 207 || result == 208 || result == 209) self->m_stat |= kStatAnswered;
  if (self->m_cb) self->m_cb(result, socket, self->m_user);
}

void TcpBrokcerConnector::Cancel() {
  if (m_queryCookie.serial != 0) {
    PTL_INFO_THIS << "Query SN.";
    if (m_querier != nullptr) m_querier->Cancel(m_queryCookie);
    m_queryCookie = PeerSNQuerier::Cookie();
    return;
  }
  if (m_request != nullptr) {
    PTL_INFO_THIS << "Broker.";
    TcpInitiativeBroker* broker =
        m_context != nullptr ? m_context->GetTcpInitiativeBroker() : nullptr;
    if (broker != nullptr) broker->CancelReq(m_request);
    m_request = nullptr;
  }
}

}  // namespace PTL
