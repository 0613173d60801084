// QuicTcpAdapter: a QSTP resource's count of its pipes per connection type,
// and which type a new pipe should take: QUIC once the TCP pipes reach the
// TCP quota (setting "uint32_idc_origin_tcp_pipe_count" of domain
// "download_play", default 0), while QUIC is enabled ("b_enable_quic",
// default true). This engine's QSTP pipes all run over TCP: the resource
// asks, but makes a TCP pipe and counts it as one whatever the answer.
#pragma once

#include <cstdint>

class QuicTcpAdapter {
 public:
  enum ConnType : uint32_t { kTcp = 0, kQuic = 1 };

  // Reads the two settings (their defaults without a settings store).
  QuicTcpAdapter();
  QuicTcpAdapter(bool enabled, uint32_t tcpQuota) : m_enabled(enabled), m_tcpQuota(tcpQuota) {}

  // Any type but 0 counts as QUIC; a count never goes below 0.
  void IncreaseCount(uint32_t type) { ++m_counts[Index(type)]; }
  void DecreaseCount(uint32_t type) {
    if (m_counts[Index(type)] > 0) --m_counts[Index(type)];
  }
  uint32_t GetConnType() const { return m_enabled && m_counts[kTcp] >= m_tcpQuota ? kQuic : kTcp; }
  uint32_t Count(uint32_t type) const { return m_counts[Index(type)]; }

 private:
  static uint32_t Index(uint32_t type) { return type == kTcp ? kTcp : kQuic; }

  bool m_enabled = true;
  uint32_t m_counts[2] = {0, 0};
  uint32_t m_tcpQuota = 0;
};
