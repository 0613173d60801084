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
#include <map>
#include <vector>

#include "ptl/transport/discovery/nat_check_client.h"
#include "ptl/transport/discovery/peer_sn_querier.h"
#include "ptl/transport/discovery/ping_server_client.h"
#include "ptl/transport/discovery/ping_sn_client.h"
#include "ptl/transport/env/ptl_context.h"
#include "ptl/transport/env/ptl_settings.h"
#include "ptl/transport/env/local_address.h"
#include "ptl/transport/env/ptl_shared_records.h"
#include "ptl/transport/upnp/upnp_client.h"

namespace PTL {

class UdpTransport;

struct PtlEnvInitParam {
  std::string localPeerId;
  uint32_t bindIPv4 = 0;
  PtlPortScope udtPorts;
  PtlPortScope tcpBrokerPorts;
  uint64_t flags = 0;
  std::string config;
  // (result, UPnP external IPv4, mapped upload port, mapped broker port)
  std::function<void(int, uint32_t, uint16_t, uint16_t)> upnpCallback;
  // (local IPv4, subnet mask, external IPv4, NAT type)
  std::function<void(uint32_t, uint32_t, uint32_t, uint32_t)> netInfoCallback;
  // The gateway the UPnP client talks to (MiniUPnPc unless a test gives one).
  std::function<std::unique_ptr<UPnPGateway>()> gateway;
};

class PtlEnv : public PingSNClientEvent,
               public PingServerClientEvent,
               public NatCheckClientEvent,
               public PtlContext,
               public UPnPClientEvent {
 public:
  using OnStart = std::function<void(PtlEnv*, int result)>;
  using OnClose = std::function<void(PtlEnv*)>;
  // A source of the local peer's own super nodes in place of what the
  // super-node ping clients reported (tests).
  using MySNSource = std::function<const std::vector<SNInfo>&(bool ipv4)>;

  static constexpr uint64_t kFlagNoPingSN = 1;
  static constexpr uint64_t kFlagNoNatCheck = 2;
  static constexpr uint64_t kFlagNoUPnP = 4;
  static constexpr int kPingNone = 11;
  // The NAT check saw one of the local addresses: no NAT.
  static constexpr uint32_t kNatTypePublic = 0xFFFFFFFDu;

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

  // ---- network facts ----
  void InitLocalIP();
  void UpdateNetworkInfo(bool networkChanged);
  void OnNatCheckGetExternalIP(uint16_t serverPort, uint32_t externalIP,
                               uint16_t mappedPort) override;
  void OnNatCheckGetNatType(uint32_t natType) override;
  void OnNatCheckFailed(int error) override;
  void OnGetMySNSuccess(const NetAddr& natServerAddr, const std::vector<SNInfo>& list);
  void OnPingSNSuccess(const NetIP& externalAddr);
  void OnPingSNFailed(bool ipv4, int error);
  void OnGetMySNSuccess(PingSNClient*, const NetAddr& natServerAddr,
                        const std::vector<SNInfo>& list) override {
    OnGetMySNSuccess(natServerAddr, list);
  }
  void OnPingSNSuccess(PingSNClient*, const NetIP& externalAddr) override {
    OnPingSNSuccess(externalAddr);
  }
  void OnPingSNFailed(PingSNClient* client, int error) override {
    OnPingSNFailed(client->IsIPv4(), error);
  }
  void OnPingServerSuccess(uint32_t externalIP) override;
  void OnPingServerFailed(int error) override;
  void OnUPnPGetIGD(uint32_t localIP, uint32_t externalIP) override;
  void OnUPnPMapPortSuccess(uint16_t uploadPort, uint16_t brokerPort) override;
  void OnUPnPMapPortFailed(int error) override;
  void OnUPnPUnmapPortFinish() override;
  UPnPClient* GetUPnPClient() { return m_upnp; }
  // The network-info timer: the local addresses again, and the NAT check
  // anew once its last result is old (`now` is the loop time).
  void OnNetInfoUpdateTimeout(Timer*);
  void RefreshNetworkInfo(uint64_t now);

  // ---- the ping server client ----
  // Hands the set over and starts the client; the transfer figures only
  // reach a client the set started.
  void UpdateProductInfoSet(const ProductInfoSet& set);
  void UpdateTransferInfo(const PtlTransferInfo& info);
  void ResetProductInfoSet();
  PingServerClient* GetPingServerClient() { return m_pingServer.get(); }
  // A fixed interface list in place of the system's (tests).
  void SetInterfaceSource(std::function<bool(std::vector<InterfaceEntry>&)> source) {
    m_interfaceSource = std::move(source);
  }

  // ---- context ----
  void UpdateTcpListenPort(uint16_t ipv4Port, uint16_t ipv6Port) override;
  int GetConfigU64(const std::string& section, const std::string& key, uint64_t& out,
                   uint64_t def) override {
    return m_settings.GetConfigU64(section, key, out, def);
  }
  PtlAsynFrame* GetAsynFrame() override { return &m_frame; }
  UdpTransport* GetUdpTransport() override { return m_udp.get(); }
  PeerSNQuerier* GetIPv4PeerSNQuerier() override { return m_ipv4Querier.get(); }
  PeerSNQuerier* GetIPv6PeerSNQuerier() override { return m_ipv6Querier.get(); }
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
  uint32_t GetExternalIPv4() override;
  uint16_t GetTcpIPv4ListenPort() override { return m_tcpIPv4Port; }
  uint16_t GetTcpIPv6ListenPort() override { return m_tcpIPv6Port; }
  uint16_t GetUdpIPv4ListenPort() override;
  uint16_t GetUdpIPv6ListenPort() override;
  uint32_t GetUPnPExternalIP() override { return m_upnpExternalIPv4; }
  uint16_t GetUPnPUploadPort() override { return m_upnpUploadPort; }
  uint16_t GetUPnPBrokerPort() override { return m_upnpBrokerPort; }
  uint32_t GetNatType() override { return m_natType; }
  uint64_t GetLastNatCheckTime() override { return m_lastNatTime; }
  uint16_t GetLatestExternalPort() override { return 0; }
  uint32_t GetDeltaExternalPort() override { return 0; }
  uint16_t GetNatCheckServerPort() override { return m_natCheckServerPort; }
  uint16_t GetPeerStatusFlag() override {
    return static_cast<uint16_t>(0x10 | (IsPingSNSuccess() ? 0x400 : 0));
  }
  PeerCapability GetLocalCapability() override;
  bool IsPingSNSuccess() override { return m_ipv4PingSNResult == 0; }
  bool IsPingServerSuccess() override { return m_pingServerResult == 0; }
  const std::vector<SNInfo>& GetMyIPv4SNInfo() override;
  const std::vector<SNInfo>& GetMyIPv6SNInfo() override;
  bool IsOneOfLocalIPv4(uint32_t ip) override { return m_ipv4Map.count(ip) != 0; }
  bool IsOneOfExternalIPv4(uint32_t ip) override;
  bool IsLocalNatted() override;
  bool IsUPnPSuccess() override { return m_upnpUploadPort != 0 || m_upnpBrokerPort != 0; }
  bool IsUPnPToWan() override { return IsUPnPSuccess() && IsOneOfExternalIPv4(m_upnpExternalIPv4); }

 private:
  int Init();
  void RequestUPnPMapping();
  void FinishClose();
  void NotifyNetInfo();
  void ForcePing();
  void RestartNatCheck();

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
  uint32_t m_externalIPv4 = 0;  // from the NAT check
  uint32_t m_externalIPv4FromSN = 0;
  uint32_t m_externalIPv4FromPing = 0;
  NetIP m_externalIPv6FromSN;
  std::map<uint32_t, InterfaceEntry> m_ipv4Map;
  std::vector<InterfaceEntry> m_ipv6List;
  uint64_t m_lastNatTime = 0;
  // Loop time of the last UPnP mapping request.
  uint64_t m_lastUPnPTime = 0;
  uint16_t m_natCheckServerPort = 8000;
  int m_ipv4PingSNResult = kPingNone;
  int m_pingServerResult = kPingNone;
  uint32_t m_upnpLocalIPv4 = 0;
  uint32_t m_upnpExternalIPv4 = 0;
  uint16_t m_upnpUploadPort = 0;
  uint16_t m_upnpBrokerPort = 0;
  UPnPClient* m_upnp = nullptr;
  bool m_waitingForUnmap = false;
  bool m_closing = false;
  Timer* m_netInfoTimer = nullptr;
  std::function<bool(std::vector<InterfaceEntry>&)> m_interfaceSource;
  std::function<void(int, uint32_t, uint16_t, uint16_t)> m_upnpCallback;
  std::function<void(uint32_t, uint32_t, uint32_t, uint32_t)> m_netInfoCallback;
  std::function<std::unique_ptr<UPnPGateway>()> m_gatewayFactory;
  NetAddr m_ipv4NatServer;
  NetAddr m_ipv6NatServer;
  std::vector<SNInfo> m_myIPv4SN;
  std::vector<SNInfo> m_myIPv6SN;
  uint16_t m_tcpIPv4Port = 0;
  uint16_t m_tcpIPv6Port = 0;
  uint32_t m_natType = 0;
  std::atomic<int> m_ipv6PingResult{kPingNone};
  MySNSource m_mySNSource;
  std::vector<SNInfo> m_noSN;
  OnClose m_pendingClose;
  TcpInitiativeBroker* m_broker = nullptr;
  // Made at start once the UDP transport is open; gone before it is.
  std::unique_ptr<PeerSNQuerier> m_ipv4Querier;
  std::unique_ptr<PeerSNQuerier> m_ipv6Querier;
  std::unique_ptr<PingSNClient> m_ipv4PingSN;
  std::unique_ptr<PingSNClient> m_ipv6PingSN;
  std::unique_ptr<PingServerClient> m_pingServer;
  // Declared last: it goes first, while the transport is still there.
  std::unique_ptr<NatCheckClient> m_natCheck;
};

}  // namespace PTL
