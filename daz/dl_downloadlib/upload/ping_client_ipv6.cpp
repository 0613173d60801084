/*
 * Sends periodic pings carrying the listen ports and transfer figures, and a logout when stopped.
 * Start sends the first ping through Poll; later ones need further Poll calls, as no timer is set
 * here. One ping is in flight at a time, and its success or failure callback sets when the next is
 * due, counted from the send.
 */
#include "upload/ping_client_ipv6.h"

#include "utility/pal_time.h"
#include "utility/slog.h"

namespace {
SLogId s_logId("PingClientIPv6");

uint64_t Now() {
  const int64_t now = pal_current_tick_ms();
  return now > 0 ? static_cast<uint64_t>(now) : 0;
}
}  // namespace

void PingClientIPv6::SetUploadListenPorts(uint16_t tcpPort, uint16_t udtPort) {
  m_param.tcpUploadListenPort = tcpPort;
  m_param.udpUploadListenPort = udtPort;
  // Zero means due at once, so Poll skips the remaining interval unless a ping is in flight.
  m_nextPingTick = 0;
}

void PingClientIPv6::UpdateTransferInfo(uint32_t downloadSpeed, uint32_t uploadSpeed,
                                        uint32_t uploadingPipes, uint32_t maxPipes) {
  m_param.downloadingSpeed = downloadSpeed;
  m_param.uploadingSpeed = uploadSpeed;
  m_param.currentConnectionNum = uploadingPipes;
  m_param.maxConnectionNum = maxPipes;
  if (downloadSpeed > m_param.maxDownloadSpeed) m_param.maxDownloadSpeed = downloadSpeed;
  if (uploadSpeed > m_param.maxUploadSpeed) m_param.maxUploadSpeed = uploadSpeed;
}

uint32_t PingClientIPv6::Start() {
  if (m_ping != nullptr) return 0;
  m_logout.reset();
  m_ping = std::make_unique<ProtocolPingIPv6>(this);
  return Poll();
}

uint32_t PingClientIPv6::Poll() {
  if (m_ping == nullptr) return kNotStarted;
  const uint64_t now = Now();
  if (m_inFlight || (m_nextPingTick != 0 && now < m_nextPingTick)) return kNotDue;
  const int32_t ret = m_ping->Ping(&m_param);
  // A failed send leaves the due tick unchanged, so the next Poll may try again immediately.
  if (ret != 0) {
    SLOG_ERROR(s_logId, "Ping failed, pingResult=%d", ret);
    return static_cast<uint32_t>(ret);
  }
  m_lastSendTick = now;
  m_inFlight = true;
  return 0;
}

uint32_t PingClientIPv6::Stop() {
  if (m_ping == nullptr) return 0;
  m_ping.reset();
  m_inFlight = false;
  m_logout = std::make_unique<ProtocolLogoutIPv6>(this);
  const int32_t ret = m_logout->Logout();
  if (ret != 0) SLOG_ERROR(s_logId, "Logout failed, logoutResult=%d", ret);
  return static_cast<uint32_t>(ret);
}

uint32_t PingClientIPv6::Logout() {
  if (m_logout == nullptr) return 0;
  const int32_t ret = m_logout->Logout();
  if (ret != 0) SLOG_ERROR(s_logId, "Logout failed, logoutResult=%d", ret);
  return static_cast<uint32_t>(ret);
}

void PingClientIPv6::OnQuerySuccess(IHubProtocol* protocol, ProtocolResponse* response) {
  // Logout reports here too; its replies, and those of a ping already dropped, must not touch the
  // schedule.
  if (protocol == nullptr || protocol != m_ping.get() || !m_inFlight) return;
  m_inFlight = false;
  const auto* r = static_cast<PingIPv6Response*>(response);
  const uint64_t ms = r != nullptr ? static_cast<uint64_t>(r->pingInterval) * 1000 : 0;
  // Accepts 1 to 600 seconds; a reply of 0 or 601 keeps the previous interval.
  if (ms >= 1000 && ms <= 600000) m_intervalMs = static_cast<uint32_t>(ms);
  m_nextPingTick = m_lastSendTick + m_intervalMs;
  m_timeouts = 0;
}

void PingClientIPv6::OnQueryFailed(IHubProtocol* protocol, int code) {
  if (protocol == nullptr || protocol != m_ping.get() || !m_inFlight) return;
  m_inFlight = false;
  // Two timeouts in a row each retry after kRetryMs; a third waits the full interval and restarts
  // the count.
  if (code == kConnectTimeout && m_timeouts < 2) {
    ++m_timeouts;
    m_nextPingTick = m_lastSendTick + kRetryMs;
    return;
  }
  m_nextPingTick = m_lastSendTick + m_intervalMs;
  m_timeouts = 0;
}
