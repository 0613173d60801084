#include "ptl/transport/discovery/peer_sn_querier.h"

#include <algorithm>
#include <utility>

#include "ptl/transport/core/ptl_log.h"
#include "ptl/transport/discovery/sender_check.h"
#include "ptl/transport/discovery/server_resolution.h"
#include "ptl/transport/env/ptl_context.h"
#include "ptl/transport/env/ptl_timing.h"
#include "ptl/transport/udt/udp_transport.h"

namespace PTL {

PeerSNQuerier::PeerSNQuerier(PtlAsynFrame* frame, uint8_t obscureVersion, sa_family_t family)
    : m_frame(frame),
      m_obscureVersion(obscureVersion),
      m_family(family),
      m_clock(&frame->clocks.clock) {
  PTL_INFO_THIS << "CACHE_GC_THRESHOLD: " << static_cast<unsigned long long>(CACHE_GC_THRESHOLD)
                << ". CACHE_GC_NUM_PER_TIME: "
                << static_cast<unsigned long long>(CACHE_GC_NUM_PER_TIME);
}

PeerSNQuerier::~PeerSNQuerier() { Stop(); }

void PeerSNQuerier::Stop() {
  CancelServerResolution(m_frame->loop.Resolver(), m_resolveCookie);
  if (m_watching) m_clock->StopWatch(m_watch);
  m_watching = false;
  if (!m_waiting.empty()) {
    PTL_INFO_THIS << "Dropping waiting requests: "
                  << static_cast<unsigned long long>(m_waiting.size());
  }
  m_waiting.clear();
  m_natServerHost.clear();
  if (m_transport != nullptr) {
    PtlCmdDispatcher* d = m_transport->GetDispatcher();
    if (d != nullptr && IsIPv4() && d->getPeerSNRespHandler == this)
      d->getPeerSNRespHandler = nullptr;
    if (d != nullptr && !IsIPv4() && d->ipv6GetPeerSNRespHandler == this)
      d->ipv6GetPeerSNRespHandler = nullptr;
  }
  m_transport = nullptr;
}

uint64_t PeerSNQuerier::Now() const { return m_frame->loop.GetTickCount(); }

void PeerSNQuerier::Init(UdpTransport* transport, const char* natServerHost, uint16_t natServerPort,
                         uint8_t obscureVersion) {
  PTL_INFO_THIS << "natServerHost:" << (natServerHost ? natServerHost : "")
                << ", natServerPort:" << natServerPort << ", obscureVersion:" << obscureVersion;
  if (natServerHost == nullptr || *natServerHost == '\0') {
    PTL_INFO_THIS << "natServerHost is empty";
    return;
  }
  m_obscureVersion = obscureVersion;
  m_natServerHost = natServerHost;
  m_natServerPort = natServerPort;
  m_transport = transport;
  if (IsIPv4())
    transport->GetDispatcher()->getPeerSNRespHandler = this;
  else
    transport->GetDispatcher()->ipv6GetPeerSNRespHandler = this;
  RequestDNS();
}

int PeerSNQuerier::RequestDNS() {
  if (m_natServerHost.empty()) return 100;
  return m_frame->loop.Resolver().Resolve(
      m_family, m_natServerHost.c_str(), m_natServerPort,
      &OnServerResolved<PeerSNQuerier, &PeerSNQuerier::m_resolveCookie,
                        &PeerSNQuerier::OnDNSResponse>,
      reinterpret_cast<unsigned long>(this), m_resolveCookie);
}

void PeerSNQuerier::OnDNSResponse(int status, const std::vector<NetAddr>& addresses) {
  m_lastDnsAnswerTime = Now();
  if (!IsNatServerAddrValid()) {
    if (status != 0 || addresses.empty())
      OnInitialDNSError();
    else
      InitNatServerAddr(addresses.front());
    return;
  }
  if (status != 0 || addresses.empty()) return;
  if (std::find(addresses.begin(), addresses.end(), m_natServerAddr) != addresses.end()) return;
  m_natServerAddr = addresses.front();
  PTL_INFO_THIS << NetAddrToString(m_natServerAddr);
}

void PeerSNQuerier::OnInitialDNSError() {
  for (auto it = m_waiting.begin(); it != m_waiting.end();)
    it = LaunchCallback(it, m_emptySNList, 101);
  TryStopTick();
}

void PeerSNQuerier::InitNatServerAddr(const NetAddr& addr) {
  PTL_INFO_THIS << NetAddrToString(addr);
  m_natServerAddr = addr;
  SendAllRequest();
}

void PeerSNQuerier::SendAllRequest() {
  PTL_INFO_THIS << "Waiting request size: " << static_cast<unsigned long long>(m_waiting.size());
  for (auto it = m_waiting.begin(); it != m_waiting.end();) {
    int rc = SendCommand(it->first);
    PTL_INFO_THIS << "Request " << it->first << ". Result: " << rc;
    if (rc != 0) {
      it = LaunchCallback(it, m_emptySNList, rc);
      continue;
    }
    it->second.nextSendTime = Now() + PtlTiming::Current().peerSNResendMs;
    ++it;
  }
  if (!m_waiting.empty()) StartTick();
}

void PeerSNQuerier::UpdateNatServerAddr(const NetAddr& addr) {
  PTL_INFO_THIS << NetAddrToString(addr);
  if (m_transport == nullptr) return;
  if (IsNatServerAddrValid()) {
    m_natServerAddr = addr;
    return;
  }
  CancelServerResolution(m_frame->loop.Resolver(), m_resolveCookie);
  InitNatServerAddr(addr);
}

PeerSNQuerier::SNInfoCacheItem* PeerSNQuerier::FindCacheItem(const std::string& peerID) {
  auto it = m_cache.find(peerID);
  return it == m_cache.end() ? nullptr : &it->second;
}

bool PeerSNQuerier::ExamineSNInfo(SNInfoCacheItem& item) {
  if (Now() - item.updateTime >= PtlTiming::Current().peerSNCacheMs) item.valid = false;
  return item.valid;
}

PeerSNQuerier::QueryResult PeerSNQuerier::Query(const std::string& peerID,
                                                PeerSNQuerierCallback* callback) {
  QueryResult out;
  auto cached = m_cache.find(peerID);
  if (cached != m_cache.end() && cached->second.valid && ExamineSNInfo(cached->second)) {
    PTL_INFO_THIS << "Cache hit. CallbackPtr: " << static_cast<const void*>(callback);
    out.result = 0;
    out.snList = &cached->second.snList;
    return out;
  }
  auto it = m_waiting.find(peerID);
  if (it == m_waiting.end()) {
    int rc = TrySendCommand(peerID);
    if (rc != 0) {
      PTL_ERROR_THIS << "Send Request fail:" << rc
                     << ", IsNatServerAddrValid:" << (IsNatServerAddrValid() ? 1 : 0)
                     << ", pCallback:" << static_cast<const void*>(callback);
      out.result = rc;
      return out;
    }
    PTL_INFO_THIS << "Send Request success, pCallback:" << static_cast<const void*>(callback);
    SNInfoQueryItem item;
    item.nextSendTime = Now();
    it = m_waiting.emplace(peerID, std::move(item)).first;
  } else {
    PTL_INFO_THIS << "Request already sent, pCallback:" << static_cast<const void*>(callback);
  }
  uint64_t serial = m_nextSerial++;
  it->second.callbacks.push_back({serial, callback});
  out.result = 2;
  out.cookie.peerID = peerID;
  out.cookie.serial = serial;
  return out;
}

void PeerSNQuerier::Cancel(const Cookie& cookie) {
  auto it = m_waiting.find(cookie.peerID);
  if (cookie.serial == 0 || it == m_waiting.end()) return;
  auto& list = it->second.callbacks;
  for (auto c = list.begin(); c != list.end(); ++c) {
    if (c->serial != cookie.serial) continue;
    PTL_INFO_THIS << "pCallback: " << static_cast<const void*>(c->callback);
    list.erase(c);
    break;
  }
  if (list.empty()) m_waiting.erase(it);
  TryStopTick();
}

int PeerSNQuerier::TrySendCommand(const std::string& peerID) {
  if (IsNatServerAddrValid()) {
    int rc = SendCommand(peerID);
    if (rc == 0) StartTick();
    return rc;
  }
  if (m_resolveCookie != nullptr) {
    PTL_INFO_THIS << "Resolving nat server host...";
    return 0;
  }
  if (m_natServerHost.empty()) return 100;
  return RequestDNS();
}

int PeerSNQuerier::SendCommand(const std::string& peerID) {
  if (m_transport == nullptr) return 100;
  PtlCmdGetPeerSN& cmd = IsIPv4() ? m_request : m_ipv6Request;
  cmd.peerID = peerID;
  PTL_INFO_THIS << "To:" << NetAddrToString(m_natServerAddr) << ", cmd:" << cmd.ToString()
                << ", obscureVersion:" << m_obscureVersion;
  return m_transport->SendCommand(m_natServerAddr, &cmd, m_obscureVersion);
}

void PeerSNQuerier::StartTick() {
  if (m_watching) return;
  m_watch = m_clock->WatchTick(
      [](Clock*, uint64_t now, unsigned long user) {
        reinterpret_cast<PeerSNQuerier*>(user)->OnClockTick(now);
      },
      reinterpret_cast<unsigned long>(this));
  m_watching = true;
}

void PeerSNQuerier::TryStopTick() {
  if (!m_watching || !m_waiting.empty()) return;
  m_clock->StopWatch(m_watch);
  m_watching = false;
}

void PeerSNQuerier::OnClockTick(uint64_t now) {
  for (auto it = m_waiting.begin(); it != m_waiting.end();) {
    SNInfoQueryItem& item = it->second;
    if (item.nextSendTime > now) {
      ++it;
      continue;
    }
    if (item.resendCount >= kMaxResends) {
      PTL_INFO_THIS << "Time out: " << it->first;
      it = LaunchCallback(it, m_emptySNList, 203);
      continue;
    }
    int rc = SendCommand(it->first);
    PTL_INFO_THIS << "Resend " << it->first << ". Result: " << rc;
    if (rc != 0) {
      it = LaunchCallback(it, m_emptySNList, rc);
      continue;
    }
    ++item.resendCount;
    item.nextSendTime = now + PtlTiming::Current().peerSNResendMs;
    HintDNS(now);
    ++it;
  }
  TryStopTick();
}

void PeerSNQuerier::HintDNS(uint64_t now) {
  if (now - m_lastDnsAnswerTime < PtlTiming::Current().dnsRetryMs) return;
  if (m_resolveCookie != nullptr || m_natServerHost.empty()) return;
  RequestDNS();
}

void PeerSNQuerier::OnReceivePtlCmdGetPeerSNResp(const PtlCmdGetPeerSNResp* cmd,
                                                 const NetAddr* from) {
  PTL_INFO_THIS << cmd->GetBodyDescription();
  OnQueryResp(cmd->peerID, cmd->snList, cmd->result, from);
}

void PeerSNQuerier::OnReceivePtlCmdIPv6GetPeerSNResp(const PtlCmdIPv6GetPeerSNResp* cmd,
                                                     const NetAddr* from) {
  PTL_INFO_THIS << cmd->GetBodyDescription();
  OnQueryResp(cmd->peerID, cmd->snList, cmd->result, from);
}

void PeerSNQuerier::OnQueryResp(const std::string& peerID, const std::vector<SNInfo>& snList,
                                int result, const NetAddr* from) {
  // Only the NAT server the requests go to may answer them: a list from
  // anyone else would steer broker and punch calls for as long as it is
  // cached.
  if (!IsNatServerAddrValid() || !IsSameEndpoint(from, m_natServerAddr)) {
    PTL_WARN_THIS << "Answer not from the NAT server: "
                  << (from ? NetAddrToString(*from) : std::string("none"));
    return;
  }
  int code = 0;
  if (result == 0)
    code = 204;
  else if (snList.empty())
    code = 205;
  if (code == 0) {
    UpdateCache(peerID, snList);
    GcSNInfoCache();
  }
  auto it = m_waiting.find(peerID);
  if (it == m_waiting.end()) {
    PTL_INFO_THIS << "The request is canceled. PeerID: " << peerID;
    return;
  }
  if (code == 0) {
    std::vector<SNInfo> copy = snList;  // the cache may be cleaned by a callback's query
    LaunchCallback(it, copy, 0);
  } else {
    LaunchCallback(it, m_emptySNList, code);
  }
  TryStopTick();
}

PeerSNQuerier::WaitMap::iterator PeerSNQuerier::LaunchCallback(WaitMap::iterator it,
                                                               const std::vector<SNInfo>& snList,
                                                               int result) {
  std::list<CallbackEntry> callbacks = std::move(it->second.callbacks);
  auto next = m_waiting.erase(it);
  std::string nextKey = next == m_waiting.end() ? std::string() : next->first;
  bool atEnd = next == m_waiting.end();
  for (const CallbackEntry& c : callbacks) c.callback->OnQueryPeerSNCallback(this, result, snList);
  // A callback may have started new requests: find the position again.
  if (atEnd) return m_waiting.end();
  return m_waiting.lower_bound(nextKey);
}

void PeerSNQuerier::UpdateCache(const std::string& peerID, const std::vector<SNInfo>& snList) {
  SNInfoCacheItem& item = m_cache[peerID];
  item.snList = snList;
  item.updateTime = Now();
  item.valid = true;
}

void PeerSNQuerier::GcSNInfoCache() {
  if (m_cache.size() < CACHE_GC_THRESHOLD) return;
  std::vector<std::pair<uint64_t, std::string>> ages;
  ages.reserve(m_cache.size());
  for (const auto& e : m_cache) ages.emplace_back(e.second.updateTime, e.first);
  std::nth_element(ages.begin(), ages.begin() + (CACHE_GC_NUM_PER_TIME - 1), ages.end());
  for (size_t i = 0; i < CACHE_GC_NUM_PER_TIME; ++i) m_cache.erase(ages[i].second);
}

}  // namespace PTL
