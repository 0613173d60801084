/*
 * Fills the adapter's switch and TCP quota from the settings store; without one, the member
 * initialisers stay in force.
 */
#include "data_pipe/quic_tcp_adapter.h"

#include "utility/setting.h"
#include "utility/singleton_ex.h"

QuicTcpAdapter::QuicTcpAdapter() {
  if (const Setting* setting = SingletonEx<Setting>::GetInstance()) {
    m_enabled = setting->GetBool("download_play", "b_enable_quic", true);
    m_tcpQuota = setting->GetUInt32("download_play", "uint32_idc_origin_tcp_pipe_count", 0);
  }
}
