// Keeps the local peer registered with the ping server: a Ping every two
// minutes with the peer's facts, resent while unanswered, an error after
// three unanswered pings (and a fresh resolution of a stale address), a
// Logout on stop. Only an answer from the ping server address counts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ptl/transport/core/net_addr.h"
#include "ptl/transport/discovery/retried_resolution.h"
#include "ptl/transport/env/ptl_records.h"
#include "ptl/transport/protocol/ptl_cmd_dispatcher.h"

namespace PTL {

struct PtlAsynFrame;
class PtlContext;
class Timer;
class UdpTransport;

class PingServerClientEvent {
 public:
  virtual void OnPingServerSuccess(uint32_t externalIP) = 0;
  virtual void OnPingServerFailed(int errorCode) = 0;

 protected:
  ~PingServerClientEvent() = default;
};

class PingServerClient final : public PtlCmdPingRespHandler {
 public:
  static constexpr uint32_t kMaxUnanswered = 3;

  PingServerClient(PtlContext* context, PingServerClientEvent* sink);
  PingServerClient(const PingServerClient&) = delete;
  PingServerClient& operator=(const PingServerClient&) = delete;
  ~PingServerClient();

  int Start();
  void Stop();
  void ForcePing();
  void UpdateProductInfoSet(const ProductInfoSet& set);
  void UpdateTransferInfo(const tagPtlTransferInfo& info);

  void OnReceivePtlCmdPingResp(const PtlCmdPingResp* cmd, const NetAddr* from) override;

  bool IsStarted() const { return m_pingTimer != nullptr; }
  const NetAddr& GetServerAddr() const { return m_serverAddr; }
  // Inner step, reachable for tests.
  void OnResolvePingServerAddrCallback(int status, const std::vector<NetAddr>& addresses);

 private:
  int ResolvePingServerAddr();
  int SendPing();
  int SendLogout();
  void OnPingTimeout(Timer*);
  void NotifyError(int code);
  uint64_t Now() const;

  PtlContext* m_context;
  PtlAsynFrame* m_frame;
  UdpTransport* m_transport;
  PingServerClientEvent* m_sink;
  uint32_t m_productFlag = 0;
  uint32_t m_productVersion = 0;
  std::string m_partnerID;
  std::string m_version;
  std::vector<ProductInfo> m_productInfos;
  tagPtlTransferInfo m_transferInfo;
  RetriedResolution m_resolution;
  NetAddr m_serverAddr;
  uint32_t m_unanswered = 0;
  Timer* m_pingTimer = nullptr;
  uint64_t m_onlineSince = 0;
  uint64_t m_lastPingTime = 0;
};

}  // namespace PTL
