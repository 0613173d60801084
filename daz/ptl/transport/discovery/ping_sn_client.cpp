#include "ptl/transport/discovery/ping_sn_client.h"

#include <algorithm>
#include <cstring>

#include "ptl/transport/core/ptl_log.h"
#include "ptl/transport/core/string_utility.h"
#include "ptl/transport/discovery/sender_check.h"
#include "ptl/transport/env/ptl_context.h"
#include "ptl/transport/env/ptl_timing.h"
#include "ptl/transport/udt/udp_transport.h"

namespace PTL {

PingSNClient::PingSNClient(uint8_t addrFamily, PtlContext* context, PingSNClientEvent* sink)
    : m_addrFamily(addrFamily),
      m_context(context),
      m_frame(context->GetAsynFrame()),
      m_transport(context->GetUdpTransport()),
      m_sink(sink),
      m_resolution(context->GetAsynFrame()) {}

PingSNClient::~PingSNClient() { Stop(); }

uint64_t PingSNClient::Now() const { return m_frame->loop.GetTickCount(); }

PtlPingSNStat* PingSNClient::Stat() {
  PtlGlobalStat* g = m_context->GetGlobalStat();
  return IsIPv4() ? g->ipv4PingSN : g->ipv6PingSN;
}

std::vector<SNInfo> PingSNClient::GetSNList() const {
  std::vector<SNInfo> out;
  for (const auto& e : m_sns) {
    SNInfo sn;
    sn.peerID = e.second.peerID;
    sn.addr = e.second.addr;
    out.push_back(sn);
  }
  return out;
}

int PingSNClient::Start() {
  PTL_INFO_THIS << "m_addrFamily:" << m_addrFamily;
  if (m_pingTimer != nullptr) return 3;
  PtlCmdDispatcher* d = m_transport->GetDispatcher();
  if (IsIPv4()) {
    d->getMySNRespHandler = this;
    d->pingSNRespHandler = this;
  } else {
    d->ipv6GetMySNRespHandler = this;
    d->ipv6PingSNRespHandler = this;
  }
  EventLoop& loop = m_frame->loop;
  m_resolution.Open([this] { ResolveNatServerAddr(); });
  m_getMySNTimer = loop.CreateTimer([this](Timer* t) { OnGetMySNTimeout(t); }, 0);
  m_pingTimer = loop.CreateTimer([this](Timer* t) { OnPingSNTimeout(t); }, 0);
  m_pingRecvTimer = loop.CreateTimer([this](Timer* t) { OnPingSNRecvTimeout(t); }, 0);
  if (!m_natServerAddrs.empty()) return SendGetMySN();
  return ResolveNatServerAddr();
}

void PingSNClient::Stop() {
  PTL_INFO_THIS;
  if (m_pingTimer == nullptr) return;
  for (Timer** t : {&m_pingTimer, &m_pingRecvTimer, &m_getMySNTimer}) {
    (*t)->Release();
    *t = nullptr;
  }
  m_resolution.Close();
  m_getMySNRunning = false;
  m_getMySNSends = 0;
  m_maxSN = 0;
  PtlCmdDispatcher* d = m_transport->GetDispatcher();
  if (IsIPv4()) {
    if (d != nullptr && d->getMySNRespHandler == this) d->getMySNRespHandler = nullptr;
    if (d != nullptr && d->pingSNRespHandler == this) d->pingSNRespHandler = nullptr;
  } else {
    if (d != nullptr && d->ipv6GetMySNRespHandler == this) d->ipv6GetMySNRespHandler = nullptr;
    if (d != nullptr && d->ipv6PingSNRespHandler == this) d->ipv6PingSNRespHandler = nullptr;
  }
  SendNN2SNLogout();
  m_sns.clear();
}

int PingSNClient::ResolveNatServerAddr() {
  ++Stat()->resolutions;
  const std::string& host =
      IsIPv4() ? m_context->GetIPv4NatServerHost() : m_context->GetIPv6NatServerHost();
  int error = m_resolution.Resolve<PingSNClient, &PingSNClient::OnResolveNatServerAddrCallback>(
      this, IsIPv4() ? AF_INET : AF_INET6, host.c_str(), m_context->GetNatCheckServerPort());
  if (error != 0) {
    NotifyError(error);
    return error;
  }
  PTL_INFO_THIS << "natServerHost: " << host;
  return 0;
}

void PingSNClient::OnResolveNatServerAddrCallback(int status,
                                                  const std::vector<NetAddr>& addresses) {
  if (int error = m_resolution.Answered(this, status, addresses.size())) {
    NotifyError(error);
    return;
  }
  m_natServerAddrs = addresses;
  m_addrIndex = 0;
  if (m_pingTimer != nullptr) SendGetMySN();
}

int PingSNClient::SendGetMySN() {
  if (m_natServerAddrs.empty()) return 0;
  if (m_addrIndex >= m_natServerAddrs.size()) m_addrIndex = 0;
  const NetAddr& to = m_natServerAddrs[m_addrIndex];
  PtlCmdGetMySN v4;
  PtlCmdIPv6GetMySN v6;
  PtlCmdGetMySN& cmd = IsIPv4() ? v4 : static_cast<PtlCmdGetMySN&>(v6);
  cmd.peerID = m_context->GetLocalPeerID();
  cmd.unavailableSNArray = m_unavailable;
  PtlPingSNStat* s = Stat();
  ++s->getMySNRequests;
  s->natServer = to.ip();
  s->natServerPort = to.port();
  uint8_t version = m_context->GetObscureVersionEx();
  m_transport->SendCommand(to, &cmd, version);
  PTL_INFO_THIS << "To:" << NetAddrToString(to) << ", cmd:" << cmd.ToString()
                << ", obscureVersion:" << version;
  ++m_getMySNSends;
  m_getMySNTimer->Start(PtlTiming::Current().getMySNWaitMs, 0);
  m_getMySNRunning = true;
  return 0;
}

void PingSNClient::OnGetMySNTimeout(Timer*) {
  m_getMySNRunning = false;
  if (m_getMySNSends < kGetMySNSendsPerAddress) {
    PTL_INFO_THIS << "GetMySN timeout. Try again.";
    SendGetMySN();
    return;
  }
  m_getMySNSends = 0;
  ++m_addrIndex;
  if (m_addrIndex < m_natServerAddrs.size()) {
    PTL_INFO_THIS << "GetMySN timeout exceed limit, change natServerAddr.";
    SendGetMySN();
    return;
  }
  m_addrIndex = 0;
  NotifyError(202);
  if (m_pingTimer == nullptr || IsWaitForDNS()) return;
  if (Now() - m_resolution.LastAnswerTime() >= PtlTiming::Current().dnsRetryMs) {
    PTL_INFO_THIS << "Current IP may be stale. Start DNS to renew IP.";
    ResolveNatServerAddr();
  } else {
    m_resolution.RetryLater();
  }
}

bool PingSNClient::IsFromNatServer(const NetAddr* from) const {
  for (const NetAddr& a : m_natServerAddrs)
    if (IsSameEndpoint(from, a)) return true;
  return false;
}

void PingSNClient::OnReceivePtlCmdGetMySNResp(const PtlCmdGetMySNResp* cmd, const NetAddr* from) {
  OnGetMySNAnswer(cmd->result, cmd->maxSN, cmd->snList, from);
}

void PingSNClient::OnReceivePtlCmdIPv6GetMySNResp(const PtlCmdIPv6GetMySNResp* cmd,
                                                  const NetAddr* from) {
  OnGetMySNAnswer(cmd->result, cmd->maxSN, cmd->snList, from);
}

void PingSNClient::OnGetMySNAnswer(uint8_t result, uint16_t maxSN, const std::vector<SNInfo>& list,
                                   const NetAddr* from) {
  // The answer names the super nodes every relayed call is checked
  // against, and its sender becomes the lookup's NAT server: only a NAT
  // server this client asked may give it.
  if (!IsFromNatServer(from)) {
    PTL_WARN_THIS << "GetMySNResp not from a NAT server: "
                  << (from ? NetAddrToString(*from) : std::string("none"));
    return;
  }
  PTL_INFO_THIS << "result:" << result << ", maxSN:" << maxSN
                << ", snCount:" << static_cast<unsigned long long>(list.size());
  ++Stat()->getMySNResponses;
  if (result == 1 && !list.empty()) {
    ++Stat()->getMySNSuccesses;
    OnGetMySNSuccess(maxSN, list, from);
  } else {
    NotifyError(201);
  }
}

void PingSNClient::OnGetMySNSuccess(uint16_t maxSN, const std::vector<SNInfo>& list,
                                    const NetAddr* from) {
  m_getMySNTimer->Stop();
  m_getMySNRunning = false;
  m_getMySNSends = 0;
  m_maxSN = maxSN;
  m_sns.clear();
  for (const SNInfo& sn : list) {
    PTL_INFO_THIS << "snPeerID:" << sn.peerID << ", snAddr:" << NetAddrToString(sn.addr);
    m_sns[sn.peerID] = PingSNInfo{sn.peerID, sn.addr, 0};
  }
  NetAddr sender = *from;
  m_sink->OnGetMySNSuccess(this, sender, list);
  if (m_pingTimer != nullptr) SendPingSN();
}

int PingSNClient::SendPingSN() {
  PtlContext* c = m_context;
  uint8_t version = c->GetObscureVersionEx();
  PtlCmdPingSN v4;
  PtlCmdIPv6PingSN v6;
  PtlCmd* cmd = nullptr;
  if (IsIPv4()) {
    v4.peerID = c->GetLocalPeerID();
    v4.natType = c->GetNatType();
    v4.latestPort = c->GetLatestExternalPort();
    v4.timeElapsed = static_cast<uint32_t>(Now() - c->GetLastNatCheckTime());
    v4.deltaPort = c->GetDeltaExternalPort();
    v4.udtVersion = kUdtVersion;
    v4.localPort = c->GetUdpIPv4ListenPort();
    v4.vuzoVersion = version;
    v4.tcpPort = c->GetTcpIPv4ListenPort();
    v4.internalIP = c->GetLocalIPv4();
    v4.upnpIP = c->GetUPnPExternalIP();
    v4.upnpPort = c->GetUPnPUploadPort();
    v4.peerStatusFlag = c->GetPeerStatusFlag();
    cmd = &v4;
  } else {
    v6.peerID = c->GetLocalPeerID();
    v6.udtVersion = kUdtVersion;
    v6.localPort = c->GetUdpIPv6ListenPort();
    v6.vuzoVersion = version;
    v6.tcpPort = c->GetTcpIPv6ListenPort();
    NetIP ip = c->GetLocalIPv6();
    std::memcpy(&v6.internalIP, ip.address, 16);
    cmd = &v6;
  }
  for (auto& e : m_sns) {
    m_transport->SendCommand(e.second.addr, cmd, version);
    ++e.second.unanswered;
    ++Stat()->pingSNRequests;
    PTL_INFO_THIS << "snPeerID:" << e.first << ", addr:" << NetAddrToString(e.second.addr)
                  << ", cmd:" << cmd->ToString() << ", obscureVersion " << version;
  }
  const PtlTiming& t = PtlTiming::Current();
  m_pingTimer->Start(t.pingSNRoundMs, 0);
  m_pingRecvTimer->Start(t.pingSNAnswerMs, 0);
  return 0;
}

void PingSNClient::OnReceivePtlCmdPingSNResp(const PtlCmdPingSNResp* cmd, const NetAddr* from) {
  NetIP ip;
  ip.family = AF_INET;
  std::memcpy(ip.address, &cmd->externalIP, 4);
  PTL_INFO_THIS << "snPeerID:" << cmd->snPeerID
                << ", externalIP:" << StringUtility::IPToString(cmd->externalIP);
  OnPingSNAnswer(cmd->snPeerID, ip, from);
}

void PingSNClient::OnReceivePtlCmdIPv6PingSNResp(const PtlCmdIPv6PingSNResp* cmd,
                                                 const NetAddr* from) {
  NetIP ip;
  ip.family = AF_INET6;
  std::memcpy(ip.address, &cmd->externalIP, 16);
  PTL_INFO_THIS << "snPeerID:" << cmd->snPeerID
                << ", externalIP:" << StringUtility::IPToString(cmd->externalIP);
  OnPingSNAnswer(cmd->snPeerID, ip, from);
}

void PingSNClient::OnPingSNAnswer(const std::string& snPeerID, const NetIP& external,
                                  const NetAddr* from) {
  auto it = m_sns.find(snPeerID);
  if (it == m_sns.end()) return;
  // A peer id alone is no proof: the answer must come from that super node.
  if (!IsSameEndpoint(from, it->second.addr)) {
    PTL_WARN_THIS << "PingSNResp not from the super node: "
                  << (from ? NetAddrToString(*from) : std::string("none"));
    return;
  }
  it->second.unanswered = 0;
  PtlPingSNStat* s = Stat();
  ++s->pingSNResponses;
  s->external = external;
  m_sink->OnPingSNSuccess(this, external);
  if (m_pingRecvTimer != nullptr) m_pingRecvTimer->Stop();
}

void PingSNClient::OnPingSNRecvTimeout(Timer*) { NotifyError(206); }

void PingSNClient::OnPingSNTimeout(Timer*) {
  for (auto it = m_sns.begin(); it != m_sns.end();) {
    if (it->second.unanswered < kMaxUnansweredPings) {
      ++it;
      continue;
    }
    PTL_INFO_THIS << "PingSN timeout exceed limit:" << it->second.unanswered
                  << ", snPeerID:" << it->first;
    auto pos = std::find(m_unavailable.begin(), m_unavailable.end(), it->first);
    if (pos != m_unavailable.end()) {
      if (pos + 1 != m_unavailable.end()) std::iter_swap(pos, m_unavailable.end() - 1);
    } else {
      if (m_unavailable.size() >= kMaxUnavailable) m_unavailable.erase(m_unavailable.begin());
      m_unavailable.push_back(it->first);
    }
    it = m_sns.erase(it);
    ++Stat()->pingSNTimeouts;
  }
  if (m_sns.size() < m_maxSN) {
    NotifyError(206);
    SendGetMySN();
  } else {
    SendPingSN();
  }
}

int PingSNClient::SendNN2SNLogout() {
  PtlCmdNN2SNLogout v4;
  PtlCmdIPv6NN2SNLogout v6;
  PtlCmdNN2SNLogout& cmd = IsIPv4() ? v4 : static_cast<PtlCmdNN2SNLogout&>(v6);
  cmd.snPeerID = m_context->GetLocalPeerID();
  uint8_t version = m_context->GetObscureVersionEx();
  for (const auto& e : m_sns) {
    m_transport->SendCommand(e.second.addr, &cmd, version);
    PTL_INFO_THIS << "snPeerID:" << e.first << ", addr:" << NetAddrToString(e.second.addr)
                  << ", cmd:" << cmd.ToString() << ", obscureVersion " << version;
  }
  return 0;
}

void PingSNClient::NotifyError(int code) {
  PTL_ERROR_THIS << "errorCode:" << code;
  m_sink->OnPingSNFailed(this, code);
  if (m_pingRecvTimer != nullptr) m_pingRecvTimer->Stop();
}

}  // namespace PTL
