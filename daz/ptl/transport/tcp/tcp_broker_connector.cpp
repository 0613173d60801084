#include "ptl/transport/tcp/tcp_broker_connector.h"

#include "ptl/transport/core/net_addr.h"
#include "ptl/transport/core/ptl_log.h"
#include "ptl/transport/env/ptl_context.h"
#include "ptl/transport/tcp/tcp_initiative_broker.h"

namespace PTL {

namespace {
PeerSNLookup* g_lookup = nullptr;
}  // namespace

void TcpBrokcerConnector::SetLookup(PeerSNLookup* lookup) { g_lookup = lookup; }

TcpBrokcerConnector::TcpBrokcerConnector(PtlContext* context, const std::string& remotePeerId, Callback cb,
                                         uintptr_t user)
    : m_context(context), m_lookup(g_lookup), m_remotePeerId(remotePeerId), m_cb(cb), m_user(user) {}

TcpBrokcerConnector::~TcpBrokcerConnector() { Cancel(); }

void TcpBrokcerConnector::SetMyNetAddr(uint32_t ip, uint16_t port) {
  PTL_INFO_THIS << "myIp:" << INETToString(AF_INET, &ip) << ", myPort:" << port;
  m_myIp = ip;
  m_myPort = port;
}

int TcpBrokcerConnector::Connect(uint8_t version) {
  PTL_INFO_THIS << "PeerID: " << m_remotePeerId << ". Obscure version: " << static_cast<unsigned>(version)
                << ". BindData: " << reinterpret_cast<const void*>(m_user);
  m_version = version;
  m_stat |= kStatConnect;
  if (m_lookup == nullptr) return kNoLookup;
  std::vector<SNInfo> cached;
  uint64_t cookie = 0;
  int rc = m_lookup->Query(m_remotePeerId, &TcpBrokcerConnector::OnQueryPeerSNCallback,
                           reinterpret_cast<uintptr_t>(this), cookie, cached);
  if (rc == 2) {
    m_queryCookie = cookie;
    return 0;
  }
  if (rc != 0) return rc;
  m_stat |= kStatCached | kStatKnown;
  return CommitRequest(cached);
}

int TcpBrokcerConnector::CommitRequest(const std::vector<SNInfo>& list) {
  TcpInitiativeBroker* broker = m_context != nullptr ? m_context->GetTcpInitiativeBroker() : nullptr;
  if (broker == nullptr) {
    PTL_ERROR_THIS << "Send requeset fail: " << kNoLookup;
    return kNoLookup;
  }
  m_request = broker->SendReq(list, m_remotePeerId, m_version, &TcpBrokcerConnector::OnBrokerDone,
                              reinterpret_cast<uintptr_t>(this), m_nativeProp, m_myIp, m_myPort);
  m_stat |= kStatSent;
  return 0;
}

void TcpBrokcerConnector::OnQueryPeerSNCallback(int result, const std::vector<SNInfo>& list, uintptr_t user) {
  auto* self = reinterpret_cast<TcpBrokcerConnector*>(user);
  std::string text;
  for (const SNInfo& sn : list) text += sn.GetDescription() + "; ";
  PTL_INFO << "result:" << result << ", peerID:" << self->m_remotePeerId << ", peerSNInfos:" << text;
  self->m_queryCookie = 0;
  if (result != 0) {
    PTL_WARN << "Error: " << result;
    if (self->m_cb) self->m_cb(result, nullptr, self->m_user);
    return;
  }
  self->m_stat |= kStatKnown;
  int rc = self->CommitRequest(list);
  if (rc != 0) {
    PTL_WARN << "Send broker request fail: " << rc;
    if (self->m_cb) self->m_cb(rc, nullptr, self->m_user);
  }
}

void TcpBrokcerConnector::OnBrokerDone(int result, TcpObscureSocket* socket, uintptr_t user) {
  auto* self = reinterpret_cast<TcpBrokcerConnector*>(user);
  self->m_request = nullptr;
  if (result == 0 || result == 207 || result == 208 || result == 209) self->m_stat |= kStatAnswered;
  if (self->m_cb) self->m_cb(result, socket, self->m_user);
}

void TcpBrokcerConnector::Cancel() {
  if (m_queryCookie != 0) {
    PTL_INFO_THIS << "Query SN.";
    if (m_lookup != nullptr) m_lookup->Cancel(m_queryCookie);
    m_queryCookie = 0;
    return;
  }
  if (m_request != nullptr) {
    PTL_INFO_THIS << "Broker.";
    TcpInitiativeBroker* broker = m_context != nullptr ? m_context->GetTcpInitiativeBroker() : nullptr;
    if (broker != nullptr) broker->CancelReq(m_request);
    m_request = nullptr;
  }
}

}  // namespace PTL
