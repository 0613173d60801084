// PingClientIPv6: keeps a seeding peer registered with the IPv6 ping hub.
// While uploading runs, the upload manager feeds it every second
// (UpdateTransferInfo, then Poll); it pings at the interval the hub asks for
// (1 s to 600 s; 120 s until the hub names one), retries a connect time-out
// after 10 s at most twice in a row, and logs out when stopped.
//
// Engine main thread only; time is the engine's tick.
#pragma once

#include <cstdint>
#include <memory>

#include "query/ping_ipv6_protocols.h"
#include "utility/qj_errno.h"

class PingClientIPv6 : public IQueryHubEvent {
 public:
  static constexpr uint32_t kDefaultIntervalMs = 120000;
  static constexpr uint32_t kRetryMs = 10000;
  static constexpr uint32_t kNotStarted = 0xFFFFFFFFu;
  static constexpr uint32_t kNotDue = 2;
  static constexpr int32_t kConnectTimeout = QJ_ERR_CONNECT_TIMEOUT;

  PingClientIPv6() = default;
  ~PingClientIPv6() override = default;

  void OnQuerySuccess(IHubProtocol* protocol, ProtocolResponse* response) override;
  void OnQueryFailed(IHubProtocol* protocol, int code) override;

  // The IPv6 listen ports; the next poll pings at once.
  void SetUploadListenPorts(uint16_t tcpPort, uint16_t udtPort);
  // The current figures; the highest speeds only rise.
  void UpdateTransferInfo(uint32_t downloadSpeed, uint32_t uploadSpeed, uint32_t uploadingPipes,
                          uint32_t maxPipes);
  // Creates the ping command and polls; 0 and nothing when started already.
  uint32_t Start();
  // 0xFFFFFFFF not started, 2 not due or in flight, else the ping's send
  // result (0: sent).
  uint32_t Poll();
  // 0 when not started; else drops the ping and sends one logout, whose
  // result it returns.
  uint32_t Stop();
  // Sends the held logout again.
  uint32_t Logout();

  bool IsStarted() const { return m_ping != nullptr; }
  bool InFlight() const { return m_inFlight; }
  uint32_t IntervalMs() const { return m_intervalMs; }
  uint64_t NextPingTick() const { return m_nextPingTick; }
  uint64_t LastSendTick() const { return m_lastSendTick; }
  const PingIPv6Param& Param() const { return m_param; }

 private:
  std::unique_ptr<ProtocolPingIPv6> m_ping;
  std::unique_ptr<ProtocolLogoutIPv6> m_logout;
  PingIPv6Param m_param;
  uint64_t m_lastSendTick = 0;
  uint64_t m_nextPingTick = 0;
  uint32_t m_intervalMs = kDefaultIntervalMs;
  bool m_inFlight = false;
  uint32_t m_timeouts = 0;
};
