// Which super nodes serve a remote peer, asked of the NAT server: questions
// about one peer share one request, unanswered requests are resent on the
// frame's clock, answers stay in a cache for two minutes, and the server's
// name is resolved again when requests go unanswered. Only an answer from
// the NAT server address the request went to counts.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "ptl/transport/core/clock.h"
#include "ptl/transport/core/dns_service.h"
#include "ptl/transport/core/net_addr.h"
#include "ptl/transport/protocol/ptl_cmd_dispatcher.h"
#include "ptl/transport/protocol/ptl_cmd_server.h"

namespace PTL {

struct PtlAsynFrame;
class PeerSNQuerier;
class UdpTransport;

class PeerSNQuerierCallback {
 public:
  virtual void OnQueryPeerSNCallback(PeerSNQuerier* querier, int result,
                                     const std::vector<SNInfo>& snList) = 0;

 protected:
  ~PeerSNQuerierCallback() = default;
};

class PeerSNQuerier final : public PtlCmdGetPeerSNRespHandler,
                            public PtlCmdIPv6GetPeerSNRespHandler {
 public:
  static constexpr size_t CACHE_GC_THRESHOLD = 32768;
  static constexpr size_t CACHE_GC_NUM_PER_TIME = 16384;
  static constexpr uint32_t kMaxResends = 3;

  struct SNInfoCacheItem {
    std::vector<SNInfo> snList;
    uint64_t updateTime = 0;
    bool valid = false;
  };
  struct CallbackEntry {
    uint64_t serial;
    PeerSNQuerierCallback* callback;
  };
  struct SNInfoQueryItem {
    uint64_t nextSendTime = 0;
    uint32_t resendCount = 0;
    std::list<CallbackEntry> callbacks;
  };
  // Names one caller's interest in one waiting request; empty (serial 0)
  // when there is nothing to cancel.
  struct Cookie {
    std::string peerID;
    uint64_t serial = 0;
  };
  struct QueryResult {
    int result = 0;
    Cookie cookie;
    const std::vector<SNInfo>* snList = nullptr;
  };

  PeerSNQuerier(PtlAsynFrame* frame, uint8_t obscureVersion, sa_family_t family);
  PeerSNQuerier(const PeerSNQuerier&) = delete;
  PeerSNQuerier& operator=(const PeerSNQuerier&) = delete;
  ~PeerSNQuerier();

  void Init(UdpTransport* transport, const char* natServerHost, uint16_t natServerPort,
            uint8_t obscureVersion);
  // 0 a cache hit (the list is given, no callback follows); 2 waiting (one
  // callback follows unless cancelled); any other value a failure without
  // callback.
  QueryResult Query(const std::string& peerID, PeerSNQuerierCallback* callback);
  void Cancel(const Cookie& cookie);
  // Ends the querier's work before its transport goes: the pending
  // resolution and the resend clock are cancelled, waiting questions are
  // dropped without a callback and nothing is sent any more. Queries that
  // follow fail without a callback.
  void Stop();
  void UpdateNatServerAddr(const NetAddr& addr);

  void OnReceivePtlCmdGetPeerSNResp(const PtlCmdGetPeerSNResp* cmd, const NetAddr* from) override;
  void OnReceivePtlCmdIPv6GetPeerSNResp(const PtlCmdIPv6GetPeerSNResp* cmd,
                                        const NetAddr* from) override;

  // Inner steps, reachable for tests.
  void OnDNSResponse(int status, const std::vector<NetAddr>& addresses);
  void OnClockTick(uint64_t now);
  bool IsNatServerAddrValid() const { return m_natServerAddr.family() != 0; }
  const NetAddr& GetNatServerAddr() const { return m_natServerAddr; }
  bool IsResolving() const { return m_resolveCookie != nullptr; }
  size_t WaitingCount() const { return m_waiting.size(); }
  size_t CacheSize() const { return m_cache.size(); }
  SNInfoCacheItem* FindCacheItem(const std::string& peerID);
  void UpdateCache(const std::string& peerID, const std::vector<SNInfo>& snList);
  bool IsIPv4() const { return m_family == AF_INET; }

 private:
  using WaitMap = std::map<std::string, SNInfoQueryItem>;

  int RequestDNS();
  void OnInitialDNSError();
  void InitNatServerAddr(const NetAddr& addr);
  void SendAllRequest();
  int TrySendCommand(const std::string& peerID);
  int SendCommand(const std::string& peerID);
  void StartTick();
  void TryStopTick();
  void HintDNS(uint64_t now);
  void OnQueryResp(const std::string& peerID, const std::vector<SNInfo>& snList, int result,
                   const NetAddr* from);
  WaitMap::iterator LaunchCallback(WaitMap::iterator it, const std::vector<SNInfo>& snList,
                                   int result);
  void GcSNInfoCache();
  bool ExamineSNInfo(SNInfoCacheItem& item);
  uint64_t Now() const;

  PtlAsynFrame* m_frame;
  uint8_t m_obscureVersion;
  sa_family_t m_family;
  Clock* m_clock;
  bool m_watching = false;
  Clock::iterator m_watch;
  UdpTransport* m_transport = nullptr;
  std::map<std::string, SNInfoCacheItem> m_cache;
  WaitMap m_waiting;
  DNSService::CookieType* m_resolveCookie = nullptr;
  uint64_t m_lastDnsAnswerTime = 0;
  std::string m_natServerHost;
  uint16_t m_natServerPort = 0;
  NetAddr m_natServerAddr;
  PtlCmdGetPeerSN m_request;
  PtlCmdIPv6GetPeerSN m_ipv6Request;
  std::vector<SNInfo> m_emptySNList;
  uint64_t m_nextSerial = 1;
};

}  // namespace PTL
