// Keeps the local peer known to its super nodes, for one address family:
// asks the NAT server which super nodes to use (GetMySN), pings each of
// them every round (PingSN), learns the external address from their
// answers, drops silent ones and asks again naming them, and logs out of
// each on stop. Answers count only from the NAT server addresses the
// request went to, and a PingSN answer only from that super node.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ptl/transport/core/net_addr.h"
#include "ptl/transport/discovery/retried_resolution.h"
#include "ptl/transport/env/ptl_records.h"
#include "ptl/transport/protocol/ptl_cmd_dispatcher.h"

namespace PTL {

struct PtlAsynFrame;
class PtlContext;
class PingSNClient;
class Timer;
class UdpTransport;

class PingSNClientEvent {
 public:
  virtual void OnGetMySNSuccess(PingSNClient* client, const NetAddr& natServer,
                                const std::vector<SNInfo>& list) = 0;
  virtual void OnPingSNSuccess(PingSNClient* client, const NetIP& externalIP) = 0;
  virtual void OnPingSNFailed(PingSNClient* client, int errorCode) = 0;

 protected:
  ~PingSNClientEvent() = default;
};

class PingSNClient final : public PtlCmdGetMySNRespHandler,
                           public PtlCmdPingSNRespHandler,
                           public PtlCmdIPv6GetMySNRespHandler,
                           public PtlCmdIPv6PingSNRespHandler {
 public:
  static constexpr uint32_t kGetMySNSendsPerAddress = 3;
  static constexpr uint32_t kMaxUnansweredPings = 5;
  static constexpr size_t kMaxUnavailable = 5;
  static constexpr uint16_t kUdtVersion = 2;

  struct PingSNInfo {
    std::string peerID;
    NetAddr addr;
    uint32_t unanswered = 0;
  };

  PingSNClient(uint8_t addrFamily, PtlContext* context, PingSNClientEvent* sink);
  PingSNClient(const PingSNClient&) = delete;
  PingSNClient& operator=(const PingSNClient&) = delete;
  ~PingSNClient();

  int Start();
  void Stop();
  bool IsWaitForDNS() const { return m_resolution.Waiting(); }
  bool IsStarted() const { return m_pingTimer != nullptr; }
  bool IsIPv4() const { return m_addrFamily == AF_INET; }
  // The super nodes being pinged, in peer-id order.
  std::vector<SNInfo> GetSNList() const;
  const std::vector<std::string>& GetUnavailableSNList() const { return m_unavailable; }
  const std::vector<NetAddr>& GetNatServerAddrs() const { return m_natServerAddrs; }

  void OnReceivePtlCmdGetMySNResp(const PtlCmdGetMySNResp* cmd, const NetAddr* from) override;
  void OnReceivePtlCmdIPv6GetMySNResp(const PtlCmdIPv6GetMySNResp* cmd,
                                      const NetAddr* from) override;
  void OnReceivePtlCmdPingSNResp(const PtlCmdPingSNResp* cmd, const NetAddr* from) override;
  void OnReceivePtlCmdIPv6PingSNResp(const PtlCmdIPv6PingSNResp* cmd, const NetAddr* from) override;

  // Inner step, reachable for tests.
  void OnResolveNatServerAddrCallback(int status, const std::vector<NetAddr>& addresses);

 private:
  int ResolveNatServerAddr();
  int SendGetMySN();
  void OnGetMySNTimeout(Timer*);
  void OnGetMySNAnswer(uint8_t result, uint16_t maxSN, const std::vector<SNInfo>& list,
                       const NetAddr* from);
  void OnGetMySNSuccess(uint16_t maxSN, const std::vector<SNInfo>& list, const NetAddr* from);
  int SendPingSN();
  void OnPingSNTimeout(Timer*);
  void OnPingSNRecvTimeout(Timer*);
  void OnPingSNAnswer(const std::string& snPeerID, const NetIP& external, const NetAddr* from);
  int SendNN2SNLogout();
  void NotifyError(int code);
  bool IsFromNatServer(const NetAddr* from) const;
  PtlPingSNStat* Stat();
  uint64_t Now() const;

  uint8_t m_addrFamily;
  PtlContext* m_context;
  PtlAsynFrame* m_frame;
  UdpTransport* m_transport;
  PingSNClientEvent* m_sink;
  RetriedResolution m_resolution;
  std::vector<NetAddr> m_natServerAddrs;
  uint32_t m_addrIndex = 0;
  Timer* m_getMySNTimer = nullptr;
  bool m_getMySNRunning = false;
  uint32_t m_getMySNSends = 0;
  Timer* m_pingTimer = nullptr;
  Timer* m_pingRecvTimer = nullptr;
  uint32_t m_maxSN = 0;
  std::vector<std::string> m_unavailable;
  std::map<std::string, PingSNInfo> m_sns;
};

}  // namespace PTL
