#include "ptl/tcp_info_poll.h"

#include <algorithm>

int TcpInfoPoll::Start(uint64_t intervalMs) {
  if (!m_host.IsTcp()) return kNotTcp;
  if (!m_host.IsConnected() || m_host.IsIncoming()) return kNotConnected;
  if (m_running) return kAlreadyPolling;
  m_running = true;
  m_host.Deliver(m_host.ReadTcpInfo());
  // The callback may have stopped the polling.
  if (!m_running) return kStarted;
  m_intervalMs = std::max(m_intervalMs, intervalMs);
  if (!m_host.ArmTimer(m_intervalMs)) m_running = false;
  return kStarted;
}

void TcpInfoPoll::Stop() {
  if (!m_running) return;
  m_running = false;
  m_host.ReleaseTimer();
}

void TcpInfoPoll::OnTimer() {
  if (!m_running) return;
  if (!m_host.IsConnected()) {
    Stop();
    return;
  }
  const tagPtlTcpInfo* info = m_host.ReadTcpInfo();
  m_host.Deliver(info);
  if (!m_running) return;
  // Without a record there is nothing more to poll.
  if (info == nullptr || !m_host.IsConnected() || !m_host.ArmTimer(m_intervalMs)) Stop();
}
