#include "ptl/transport/udt/udt_super_node_call_connector.h"

#include "ptl/transport/core/ptl_log.h"
#include "ptl/transport/core/timer.h"
#include "ptl/transport/env/ptl_context.h"
#include "ptl/transport/protocol/peer_id_hash.h"
#include "ptl/transport/udt/udp_transport.h"

namespace PTL {

const UdtSuperNodeCallConnector::LookupTexts UdtSuperNodeCallConnector::kPunchHoleTexts = {
    "Send GetPeerSN failed, error:", ", peerSNInfo:", "GetPeerSNResp failed, error:"};
const UdtSuperNodeCallConnector::LookupTexts UdtSuperNodeCallConnector::kBrokerTexts = {
    "Send GetPeerSN faild, error:", ", peerSNInfos:", "GetPeerSNResp faild, error:"};

UdtSuperNodeCallConnector::UdtSuperNodeCallConnector(
    PtlContext* context, PeerSNQuerier* querier, uint8_t localObscureVersion,
    uint16_t localVirtualPort, const std::string& remotePeerID, uint32_t connectionType,
    UdtConnectionConnectorEvent* listener, const LookupTexts& texts)
    : UdtConnectionConnector(context, connectionType, listener),
      m_loop(&context->GetAsynFrame()->loop),
      m_transport(context->GetUdpTransport()),
      m_querier(querier),
      localObscureVersion(localObscureVersion),
      localVirtualPort(localVirtualPort),
      remotePeerID(remotePeerID),
      m_texts(texts) {}

uint64_t UdtSuperNodeCallConnector::Key() const {
  return HandlerKey(PeerIdHash(remotePeerID), 0, localVirtualPort);
}

int UdtSuperNodeCallConnector::QueryPeerSN() {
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
  PTL_WARN_THIS << m_texts.sendFailed << r.result;
  return r.result;
}

void UdtSuperNodeCallConnector::OnQueryPeerSNCallback(PeerSNQuerier*, int result,
                                                      const std::vector<SNInfo>& list) {
  std::string text;
  for (const SNInfo& sn : list) text += sn.GetDescription() + "; ";
  PTL_INFO_THIS << "result:" << result << ", peerID:" << remotePeerID << m_texts.listName << text;
  m_cookie.reset();
  if (result != 0) {
    PTL_WARN_THIS << m_texts.answerFailed << result;
    NotifyError(result);
    return;
  }
  m_stat |= kStatSNList;
  m_answers.sns = list;
  if (m_callTimer != nullptr) SendCall();
}

void UdtSuperNodeCallConnector::CancelQuery() {
  if (m_cookie == nullptr) return;
  if (m_querier != nullptr) m_querier->Cancel(*m_cookie);
  m_cookie.reset();
}

void UdtSuperNodeCallConnector::SendCallRound(PtlCmd& cmd, SNInfo& snInfo, bool mayRelay,
                                              uint32_t roundMs) {
  bool lastRound = mayRelay && m_callRetryCount >= kMaxCallRetries;
  const std::vector<SNInfo>* mine = lastRound ? &m_context->GetMyIPv4SNInfo() : nullptr;
  uint8_t version = m_context->GetObscureVersionEx();
  auto send = [&](const NetAddr& to) {
    m_transport->SendCommand(to, &cmd, version);
    PTL_INFO_THIS << "To:" << NetAddrToString(to) << ", cmd:" << cmd.ToString()
                  << ", obscureVersion " << version;
  };
  for (const SNInfo& sn : m_answers.sns) {
    if (m_answers.Skip(sn)) continue;
    snInfo = sn;
    if (mine == nullptr || mine->empty() || m_answers.Answered(sn)) {
      send(sn.addr);
    } else {
      m_stat |= kStatRelayed;
      for (const SNInfo& own : *mine) send(own.addr);
    }
  }
  m_stat |= kStatRoundSent;
  m_callTimer->Start(roundMs, 0);
}

void UdtSuperNodeCallConnector::OnCallRoundTimeout(Timer*) {
  if (m_callRetryCount < kMaxCallRetries) {
    ++m_callRetryCount;
    SendCall();
    return;
  }
  PTL_ERROR_THIS << "RetryTimes exceed limit:" << m_callRetryCount;
  NotifyError(m_answers.Check());
}

bool UdtSuperNodeCallConnector::AcceptAnswer(const std::string& snPeerID, const NetAddr* from,
                                             const char* cmdName) {
  if (!IsFromSuperNodeOrMine(m_context, m_answers.sns, snPeerID, from)) {
    PTL_WARN_THIS << cmdName << " not from that super node";
    return false;
  }
  m_stat |= kStatAnswered;
  return true;
}

}  // namespace PTL
