// The one object behind a transport handle: the transport thread's frame
// (loop, clock, messenger), the settings, the UDP transport and the network
// facts, offered to every component through the context interface. Run and
// Close happen on the transport thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ptl/transport/env/ptl_context.h"
#include "ptl/transport/env/ptl_settings.h"
#include "ptl/transport/env/ptl_shared_records.h"

namespace PTL {

class UdpTransport;

struct PtlEnvInitParam {
  std::string localPeerId;
  uint32_t bindIPv4 = 0;
  PtlPortScope udtPorts;
  PtlPortScope tcpBrokerPorts;
  uint64_t flags = 0;
  std::string config;
};

class PtlEnv : public PtlContext {
 public:
  using OnStart = std::function<void(PtlEnv*, int result)>;
  using OnClose = std::function<void(PtlEnv*)>;
  // Where the local peer's own super nodes come from (the super-node ping
  // client fills it); until one is given the lists are empty.
  using MySNSource = std::function<const std::vector<SNInfo>&(bool ipv4)>;

  static constexpr uint64_t kFlagNoPingSN = 1;
  static constexpr uint64_t kFlagNoNatCheck = 2;
  static constexpr uint64_t kFlagNoUPnP = 4;
  static constexpr int kPingNone = 11;

  explicit PtlEnv(const PtlEnvInitParam& param);
  ~PtlEnv() override;

  // Starts everything, reports through onStart, then runs the loop until
  // every handle has closed; a pending close completion runs last.
  void Run(OnStart&& onStart);
  void Close(OnClose&& onClose);

  PtlSettings& Settings() { return m_settings; }
  void SetConfigStr(const std::string& section, const std::string& key, const std::string& value) {
    m_settings.SetConfigStr(section, key, value);
  }
  void SetConfigU64(const std::string& section, const std::string& key, uint64_t value) {
    m_settings.SetConfigU64(section, key, value);
  }
  uint16_t GetTcpBrokerPort() const;
  int GetIPv6PingResult() const { return m_ipv6PingResult.load(std::memory_order_relaxed); }
  void SetMySNSource(MySNSource source) { m_mySNSource = std::move(source); }
  uint64_t Flags() const { return m_flags; }

  // ---- context ----
  void UpdateTcpListenPort(uint16_t ipv4Port, uint16_t ipv6Port) override;
  int GetConfigU64(const std::string& section, const std::string& key, uint64_t& out, uint64_t def) override {
    return m_settings.GetConfigU64(section, key, out, def);
  }
  PtlAsynFrame* GetAsynFrame() override { return &m_frame; }
  UdpTransport* GetUdpTransport() override { return m_udp.get(); }
  PeerSNQuerier* GetIPv4PeerSNQuerier() override { return nullptr; }
  PeerSNQuerier* GetIPv6PeerSNQuerier() override { return nullptr; }
  TcpInitiativeBroker* GetTcpInitiativeBroker() override { return m_broker; }
  PtlGlobalStat* GetGlobalStat() override { return &m_stat; }
  const std::string& GetLocalPeerID() override { return m_peerId; }
  uint8_t GetObscureVersion() override { return m_settings.obscureVersion; }
  uint8_t GetObscureVersionEx() override { return m_settings.GetObscureVersionEx(); }
  const std::string& GetPingServerHost() override { return m_settings.pingHost; }
  const std::string& GetIPv4NatServerHost() override { return m_settings.ipv4NatServerHost; }
  const std::string& GetIPv6NatServerHost() override { return m_settings.ipv6NatServerHost; }
  const std::string& GetNatCheckServerHost() override { return m_settings.natCheckHost; }
  const std::string& GetNatCheckServerPorts() override { return m_settings.natCheckPorts; }
  uint32_t GetSubnetMask() override { return m_subnetMask; }
  uint32_t GetBindIPv4() override { return m_bindIPv4; }
  uint32_t GetLocalIPv4() override { return m_localIPv4; }
  NetIP GetLocalIPv6() override { return m_localIPv6; }
  uint32_t GetExternalIPv4() override { return m_externalIPv4; }
  uint16_t GetTcpIPv4ListenPort() override { return m_tcpIPv4Port; }
  uint16_t GetTcpIPv6ListenPort() override { return m_tcpIPv6Port; }
  uint16_t GetUdpIPv4ListenPort() override;
  uint16_t GetUdpIPv6ListenPort() override;
  uint32_t GetUPnPExternalIP() override { return 0; }
  uint16_t GetUPnPUploadPort() override { return 0; }
  uint16_t GetUPnPBrokerPort() override { return 0; }
  uint32_t GetNatType() override { return m_natType; }
  uint64_t GetLastNatCheckTime() override { return 0; }
  uint16_t GetLatestExternalPort() override { return 0; }
  uint32_t GetDeltaExternalPort() override { return 0; }
  uint16_t GetNatCheckServerPort() override { return 8000; }
  uint16_t GetPeerStatusFlag() override { return 0; }
  PeerCapability GetLocalCapability() override;
  bool IsPingSNSuccess() override { return false; }
  bool IsPingServerSuccess() override { return false; }
  const std::vector<SNInfo>& GetMyIPv4SNInfo() override;
  const std::vector<SNInfo>& GetMyIPv6SNInfo() override;
  bool IsOneOfLocalIPv4(uint32_t ip) override { return ip != 0 && ip == m_localIPv4; }
  bool IsOneOfExternalIPv4(uint32_t ip) override { return ip != 0 && ip == m_externalIPv4; }
  bool IsLocalNatted() override { return false; }
  bool IsUPnPSuccess() override { return false; }
  bool IsUPnPToWan() override { return false; }

 private:
  int Init();

  PtlAsynFrame m_frame;
  PtlSettings m_settings;
  std::unique_ptr<UdpTransport> m_udp;
  PtlGlobalStat m_stat;
  std::string m_peerId;
  uint32_t m_bindIPv4;
  PtlPortScope m_udtPorts;
  PtlPortScope m_tcpBrokerPorts;
  uint64_t m_flags;
  std::string m_config;
  uint32_t m_subnetMask = 0x00FFFFFFu;  // 255.255.255.0 as it lies in memory
  uint32_t m_localIPv4;
  NetIP m_localIPv6;
  uint32_t m_externalIPv4 = 0;
  uint16_t m_tcpIPv4Port = 0;
  uint16_t m_tcpIPv6Port = 0;
  uint32_t m_natType = 0;
  std::atomic<int> m_ipv6PingResult{kPingNone};
  MySNSource m_mySNSource;
  std::vector<SNInfo> m_noSN;
  OnClose m_pendingClose;
  TcpInitiativeBroker* m_broker = nullptr;
};

}  // namespace PTL
