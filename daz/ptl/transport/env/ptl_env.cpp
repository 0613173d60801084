/*
 * Runs the transport environment of one local peer: it builds the components on one loop, gathers
 * what they learn about the network and answers questions about it. Run drives the lifetime from
 * frame and Init through onStart and the loop to the close callback. Results of the NAT check, the
 * pings and UPnP come in through the On methods and update shared fields such as external
 * addresses, NAT type and mapped ports, and a change may set off a ping, a mapping request or a
 * notice. Close stops the components first and takes the frame down last.
 */
#include "ptl/transport/env/ptl_env.h"

#include <cstring>

#include "ptl/transport/core/event_loop.h"
#include "ptl/transport/core/ptl_log.h"
#include "ptl/transport/core/timer.h"
#include "ptl/transport/env/ptl_timing.h"
#include "ptl/transport/tcp/tcp_initiative_broker.h"
#include "ptl/transport/udt/udp_transport.h"

namespace PTL {

PtlEnv::PtlEnv(const PtlEnvInitParam& param)
    : m_peerId(param.localPeerId),
      m_bindIPv4(param.bindIPv4),
      m_udtPorts(param.udtPorts),
      m_tcpBrokerPorts(param.tcpBrokerPorts),
      m_flags(param.flags),
      m_config(param.config),
      m_localIPv4(param.bindIPv4),
      m_upnpCallback(param.upnpCallback),
      m_netInfoCallback(param.netInfoCallback),
      m_gatewayFactory(param.gateway) {
  // A bound address is the only local IPv4 address for good: InitLocalIP returns early when one is
  // set, so the map must be filled here.
  if (m_bindIPv4 != 0) {
    InterfaceEntry e;
    e.address.family = e.mask.family = AF_INET;
    std::memcpy(e.address.address, &m_bindIPv4, 4);
    std::memcpy(e.mask.address, &m_subnetMask, 4);
    m_ipv4Map[m_bindIPv4] = e;
  }
  uint32_t bind = m_bindIPv4;
  PTL_INFO_THIS << "BindIP:" << INETToString(AF_INET, &bind) << ", LocalPeerID:" << m_peerId;
}

PtlEnv::~PtlEnv() {
  if (m_upnp != nullptr) m_upnp->Release();
  PTL_INFO_THIS << "PtlEnv destructed";
}

// Blocks its thread until the loop has run out. onStart is called once in each case: with the
// error when the frame or Init fails, otherwise with 0 before the loop starts.
void PtlEnv::Run(OnStart&& onStart) {
  int rc = m_frame.Init();
  if (rc != 0) {
    PTL_ERROR_THIS << "EventLoop::Init failed, error:" << rc;
    onStart(this, rc);
    return;
  }
  rc = Init();
  if (rc != 0) {
    m_frame.Uninit();
    // A failed Init may leave handles that are still closing, so the loop runs until they are done
    // before the caller hears the error.
    m_frame.loop.Run();
    onStart(this, rc);
    return;
  }
  onStart(this, 0);
  m_frame.loop.Run();
  if (m_pendingClose) {
    // Moved out and cleared before the call, because the callback may destroy this object; nothing
    // is touched after it.
    OnClose done = std::move(m_pendingClose);
    m_pendingClose = nullptr;
    done(this);
  }
}

// The UDP transport comes first, since the broker and the queriers take a pointer to it. A failure
// of either the transport or the broker closes the socket and ends Init with the error. A missing
// messenger or timer only leaves out the UPnP client or the periodic refresh, and the result is
// still 0.
int PtlEnv::Init() {
  m_settings.InitConfig(m_config);
  m_udp.reset(new UdpTransport(&m_frame.loop));
  int rc = m_udp->Open(m_bindIPv4, m_udtPorts.first, m_udtPorts.last);
  if (rc != 0) {
    PTL_ERROR_THIS << "UdpTransport::Open failed, error:" << rc;
    m_udp->Close();
    return rc;
  }
  // The getters capture nothing and find this object through the context word, so it must outlive
  // the broker's use of them.
  TcpInitiativeBroker::InforGetter getter;
  getter.ownIPv4 = [](uintptr_t c) {
    auto* env = reinterpret_cast<PtlEnv*>(c);
    // Order of preference: the external address learnt from servers, then the one UPnP reported,
    // then the local address.
    if (env->GetExternalIPv4() != 0) return env->GetExternalIPv4();
    if (env->GetUPnPExternalIP() != 0) return env->GetUPnPExternalIP();
    return env->GetLocalIPv4();
  };
  getter.mySN = [](uintptr_t c) -> const std::vector<SNInfo>& {
    return reinterpret_cast<PtlEnv*>(c)->GetMyIPv4SNInfo();
  };
  getter.upnpBrokerPort = [](uintptr_t c) {
    return reinterpret_cast<PtlEnv*>(c)->GetUPnPBrokerPort();
  };
  getter.context = reinterpret_cast<uintptr_t>(this);
  rc = 0;
  m_broker =
      CreateTcpInitiativeBroker(&m_frame, getter, m_udp.get(), m_bindIPv4, m_tcpBrokerPorts.first,
                                m_tcpBrokerPorts.last, rc, GetObscureVersionEx());
  PTL_INFO_THIS << "CreateInitiativeBroker result: " << rc
                << ", obscureVersion: " << static_cast<unsigned>(GetObscureVersionEx());
  if (m_broker == nullptr) {
    PTL_ERROR_THIS << "InitTcpBroker failed, error:" << rc;
    m_udp->Close();
    return rc;
  }
  // Done before the clients below start, so that the local address is already there when they ask
  // for it.
  InitLocalIP();
  // Without a messenger m_upnp stays null, and its users test for that.
  if (m_frame.msger != nullptr) {
    std::unique_ptr<UPnPGateway> gw =
        m_gatewayFactory ? m_gatewayFactory() : CreateMiniUPnPcGateway();
    m_upnp = new UPnPClient(m_frame.msger, this, std::move(gw));
  }
  m_natCheck.reset(new NatCheckClient(this, this));
  // The client is created even when the flag forbids the check, but it is never started;
  // RestartNatCheck tests the flag again.
  if ((m_flags & kFlagNoNatCheck) == 0) m_natCheck->Start();
  if ((m_flags & kFlagNoPingSN) == 0) {
    m_ipv4PingSN.reset(new PingSNClient(AF_INET, this, this));
    m_ipv6PingSN.reset(new PingSNClient(AF_INET6, this, this));
    m_ipv4PingSN->Start();
    m_ipv6PingSN->Start();
  }
  m_ipv4Querier.reset(new PeerSNQuerier(&m_frame, 41, AF_INET));
  m_ipv6Querier.reset(new PeerSNQuerier(&m_frame, 41, AF_INET6));
  // The queriers begin with a server name; OnGetMySNSuccess later hands them an address of their
  // family.
  m_ipv4Querier->Init(m_udp.get(), m_settings.ipv4NatServerHost.c_str(), m_natCheckServerPort,
                      GetObscureVersionEx());
  m_ipv6Querier->Init(m_udp.get(), m_settings.ipv6NatServerHost.c_str(), m_natCheckServerPort,
                      GetObscureVersionEx());
  // Started only by the caller's first product set.
  m_pingServer.reset(new PingServerClient(this, this));
  m_netInfoTimer = m_frame.loop.CreateTimer([this](Timer* t) { OnNetInfoUpdateTimeout(t); }, 0);
  if (m_netInfoTimer != nullptr) {
    uint32_t every = PtlTiming::Current().networkInfoIntervalMs;
    m_netInfoTimer->Start(every, every);
  }
  PTL_INFO_THIS << "PtlEnv::Init success";
  return 0;
}

// Only begins the shutdown: onClose is called by Run, after the loop has ended. With a port
// mapping still to be removed, the frame stays up until the gateway client reports back.
void PtlEnv::Close(OnClose&& onClose) {
  PTL_INFO_THIS << "PtlEnv::Close";
  // Set first, so that product or transfer updates arriving from now on cannot start the ping
  // client again.
  m_closing = true;
  if ((m_flags & kFlagNoPingSN) == 0) {
    if (m_ipv4PingSN) m_ipv4PingSN->Stop();
    if (m_ipv6PingSN) m_ipv6PingSN->Stop();
  }
  if ((m_flags & kFlagNoNatCheck) == 0 && m_natCheck) m_natCheck->Stop();
  if (m_pingServer) m_pingServer->Stop();
  if (m_netInfoTimer != nullptr) {
    m_netInfoTimer->Release();
    m_netInfoTimer = nullptr;
  }
  if (m_broker != nullptr) {
    m_broker->Close();
    m_broker->Release();
    m_broker = nullptr;
    PTL_INFO_THIS << "PtlEnv::UninitTcpBroker";
  }
  // The lookups may still wait for the NAT server's name: that answer
  // must neither keep the loop running nor reach the closed transport.
  if (m_ipv4Querier) m_ipv4Querier->Stop();
  if (m_ipv6Querier) m_ipv6Querier->Stop();
  if (m_udp) m_udp->Close();
  // Must be stored before the frame is released, since Run looks for it as soon as the loop ends.
  m_pendingClose = std::move(onClose);
  // On 2 the close waits for OnUPnPUnmapPortFinish; any other result finishes it at once.
  if (m_upnp != nullptr && m_upnp->UnmapPort(true) == 2) {
    m_waitingForUnmap = true;
    return;
  }
  FinishClose();
}

// Reached from Close directly or from the unmap event. Releasing the frame lets the loop run out,
// which brings Run to the close callback.
void PtlEnv::FinishClose() {
  if (m_upnp != nullptr) m_upnp->Uninit();
  m_frame.Uninit();
}

void PtlEnv::UpdateTcpListenPort(uint16_t ipv4Port, uint16_t ipv6Port) {
  PTL_INFO_THIS << "ipv4ListenPort:" << ipv4Port << ", ipv6ListenPort:" << ipv6Port;
  m_tcpIPv4Port = ipv4Port;
  m_tcpIPv6Port = ipv6Port;
  // Also true while no external address is known, so the first listen ports can ask for a mapping
  // before any server has answered.
  if (IsLocalNatted()) RequestUPnPMapping();
}

// ---- network facts ----

void PtlEnv::NotifyNetInfo() {
  if (m_netInfoCallback) m_netInfoCallback(m_localIPv4, m_subnetMask, GetExternalIPv4(), m_natType);
}

// Reads the local addresses anew and notifies the caller when the IPv4 address or its mask differs
// from before; a change of IPv6 alone gives no notice.
void PtlEnv::InitLocalIP() {
  if (m_bindIPv4 != 0) return;
  // Saved before the reset below, otherwise each refresh would compare with 0 and send a notice
  // without a change.
  uint32_t oldIp = m_localIPv4, oldMask = m_subnetMask;
  m_subnetMask = 0;
  m_localIPv4 = 0;
  m_localIPv6 = NetIP();
  m_ipv4Map.clear();
  m_ipv6List.clear();
  std::vector<InterfaceEntry> list;
  // An interface source, when set, takes the place of the system's list.
  bool listed = m_interfaceSource ? m_interfaceSource(list) : ListInterfaces(list);
  if (listed) {
    LocalAddresses chosen = ChooseLocalAddresses(list);
    m_localIPv4 = chosen.ipv4;
    m_subnetMask = chosen.mask;
    m_localIPv6 = chosen.ipv6;
    m_ipv4Map = std::move(chosen.ipv4Map);
    m_ipv6List = std::move(chosen.ipv6List);
  } else {
    PTL_ERROR_THIS << "uv_interface_addresses failed.";
    NetIP ip;
    // The probe yields an address but no mask, so the subnet mask stays 0 and the map entry has
    // neither mask nor name.
    if (ProbeLocalAddress(AF_INET, ip)) {
      std::memcpy(&m_localIPv4, ip.address, 4);
      PTL_INFO_THIS << "GetLocalIPv4:" << INETToString(AF_INET, &m_localIPv4);
      InterfaceEntry e;
      e.address = ip;
      m_ipv4Map[m_localIPv4] = e;
    }
    if (ProbeLocalAddress(AF_INET6, ip)) {
      m_localIPv6 = ip;
      PTL_INFO_THIS << "GetLocalIPv6:" << INETToString(AF_INET6, ip.address);
      InterfaceEntry e;
      e.address = ip;
      m_ipv6List.push_back(e);
    }
  }
  m_stat.netInfo->localIPv4 = m_localIPv4;
  m_stat.netInfo->localIPv6 = m_localIPv6;
  if (m_localIPv4 != oldIp || m_subnetMask != oldMask) NotifyNetInfo();
}

void PtlEnv::UpdateNetworkInfo(bool networkChanged) {
  PTL_INFO_THIS << "wifiChanged:" << static_cast<unsigned>(networkChanged ? 1 : 0);
  if (!networkChanged) return;
  // NAT type and UPnP results belong to the old network and are cleared first, so a notice sent by
  // InitLocalIP already carries type 0. The external addresses stay until new answers replace
  // them.
  m_natType = 0;
  m_upnpExternalIPv4 = 0;
  m_upnpUploadPort = 0;
  m_upnpBrokerPort = 0;
  InitLocalIP();
  RestartNatCheck();
}

void PtlEnv::RestartNatCheck() {
  if ((m_flags & kFlagNoNatCheck) != 0 || !m_natCheck) return;
  m_natCheck->Stop();
  m_natCheck->Start();
}

void PtlEnv::OnNetInfoUpdateTimeout(Timer*) { RefreshNetworkInfo(m_frame.loop.GetTickCount()); }

// The time must come from the loop's tick count, because the stored times it is compared with do.
void PtlEnv::RefreshNetworkInfo(uint64_t now) {
  PTL_INFO_THIS;
  InitLocalIP();
  // The time is 0 until the first NAT type came.
  if (now - m_lastNatTime >= PtlTiming::Current().natRecheckMs) RestartNatCheck();
  // Mapped ports are asked for again before their lease runs out.
  if ((m_upnpUploadPort != 0 || m_upnpBrokerPort != 0) &&
      now - m_lastUPnPTime >= PtlTiming::Current().upnpRenewMs) {
    RequestUPnPMapping();
  }
}

void PtlEnv::ForcePing() {
  if (m_pingServer) m_pingServer->ForcePing();
}

void PtlEnv::UpdateProductInfoSet(const ProductInfoSet& set) {
  // Once Close has stopped the ping client, a late call must not start it again.
  if (!m_pingServer || m_closing) return;
  m_pingServer->UpdateProductInfoSet(set);
  m_pingServer->Start();
}

void PtlEnv::UpdateTransferInfo(const PtlTransferInfo& info) {
  if (m_pingServer && !m_closing) m_pingServer->UpdateTransferInfo(info);
}

void PtlEnv::ResetProductInfoSet() {
  // The client is stopped but kept, so a later product set can start it again.
  if (m_pingServer) m_pingServer->Stop();
}

uint32_t PtlEnv::GetExternalIPv4() {
  // When the sources disagree the super nodes win, then the ping server, then the NAT check; 0
  // means none has answered.
  if (m_externalIPv4FromSN != 0) return m_externalIPv4FromSN;
  if (m_externalIPv4FromPing != 0) return m_externalIPv4FromPing;
  return m_externalIPv4;
}

bool PtlEnv::IsOneOfExternalIPv4(uint32_t ip) {
  // 0 marks an unset field and would otherwise match any source that has not answered.
  return ip != 0 &&
         (ip == m_externalIPv4FromSN || ip == m_externalIPv4FromPing || ip == m_externalIPv4);
}

// One external address that is also a local one proves there is no NAT. With none known the answer
// is true, which is why GetLocalCapability asks for a known address as well.
bool PtlEnv::IsLocalNatted() {
  for (uint32_t ip : {m_externalIPv4FromSN, m_externalIPv4FromPing, m_externalIPv4})
    if (ip != 0 && IsOneOfLocalIPv4(ip)) return false;
  return true;
}

void PtlEnv::RequestUPnPMapping() {
  if ((m_flags & kFlagNoUPnP) != 0 || m_upnp == nullptr) return;
  ++m_stat.upnp->attempts;
  // Noted before the outcome is known, so the renewal interval counts from the request, even one
  // that fails.
  m_lastUPnPTime = m_frame.loop.GetTickCount();
  int rc = m_upnp->MapPort(m_peerId, m_tcpIPv4Port, GetUdpIPv4ListenPort(), GetTcpBrokerPort());
  // With 2 the outcome is counted later by the success or failure event.
  if (rc != 2) ++m_stat.upnp->otherFailures;
}

void PtlEnv::OnNatCheckGetExternalIP(uint16_t serverPort, uint32_t externalIP,
                                     uint16_t mappedPort) {
  PTL_INFO_THIS << "natCheckServerPort:" << serverPort
                << ", externalIP:" << INETToString(AF_INET, &externalIP)
                << ", mappedPort:" << mappedPort;
  m_natCheckServerPort = serverPort;
  m_externalIPv4 = externalIP;
}

void PtlEnv::OnNatCheckGetNatType(uint32_t natType) {
  PTL_INFO_THIS << "natType:" << natType;
  // Stored for an unchanged type too, so the recheck interval counts from the latest answer.
  m_lastNatTime = m_frame.loop.GetTickCount();
  if (natType != m_natType) {
    m_natType = natType;
    ForcePing();
    NotifyNetInfo();
  }
  // A public host needs no mapping. With both ports at 0 RefreshNetworkInfo also stops renewing;
  // other types ask for a mapping after each check.
  if (natType == kNatTypePublic) {
    m_upnpUploadPort = 0;
    m_upnpBrokerPort = 0;
  } else {
    RequestUPnPMapping();
  }
}

// The time of the last NAT type is left alone, so the recheck interval still counts from the last
// successful answer. The caller is told only if a type was known before.
void PtlEnv::OnNatCheckFailed(int error) {
  PTL_INFO_THIS << "errorCode:" << error;
  if (m_natType != 0) {
    m_natType = 0;
    NotifyNetInfo();
  }
  if (IsLocalNatted()) RequestUPnPMapping();
}

void PtlEnv::OnGetMySNSuccess(const NetAddr& natServerAddr, const std::vector<SNInfo>& list) {
  std::string text;
  for (const SNInfo& sn : list) text += sn.GetDescription() + "; ";
  PTL_INFO_THIS << "natServerAddr:" << NetAddrToString(natServerAddr) << ", snInfoVector:" << text;
  // The server's family decides which list and which querier are updated; the old list is replaced
  // whole.
  if (natServerAddr.family() == AF_INET) {
    m_ipv4NatServer = natServerAddr;
    m_myIPv4SN = list;
    if (m_ipv4Querier) m_ipv4Querier->UpdateNatServerAddr(natServerAddr);
  } else {
    m_ipv6NatServer = natServerAddr;
    m_myIPv6SN = list;
    if (m_ipv6Querier) m_ipv6Querier->UpdateNatServerAddr(natServerAddr);
  }
}

void PtlEnv::OnPingSNSuccess(const NetIP& externalAddr) {
  if (externalAddr.family == AF_INET) {
    std::memcpy(&m_externalIPv4FromSN, externalAddr.address, 4);
    m_ipv4PingSNResult = 0;
    PTL_INFO_THIS << "m_externalIPv4FromSN:" << INETToString(AF_INET, &m_externalIPv4FromSN);
  } else {
    m_externalIPv6FromSN = externalAddr;
    // Relaxed order makes only the value itself atomic: a thread that reads 0 here cannot conclude
    // that the new IPv6 address is visible to it.
    m_ipv6PingResult.store(0, std::memory_order_relaxed);
    PTL_INFO_THIS << "m_externalIPv6FromSN:" << INETToString(AF_INET6, externalAddr.address);
  }
}

// Stores the error but keeps the external address learnt earlier, which stays in use.
void PtlEnv::OnPingSNFailed(bool ipv4, int error) {
  if (ipv4) {
    m_ipv4PingSNResult = error;
    PTL_INFO_THIS << "m_ipv4PingSNResult:" << error;
  } else {
    m_ipv6PingResult.store(error, std::memory_order_relaxed);
    PTL_INFO_THIS << "m_ipv6PingSNResult:" << error;
  }
}

void PtlEnv::OnPingServerSuccess(uint32_t externalIP) {
  // Used by GetExternalIPv4 only while no super node has reported an address.
  m_externalIPv4FromPing = externalIP;
  m_pingServerResult = 0;
  PTL_INFO_THIS << "externalIP:" << INETToString(AF_INET, &externalIP);
}

void PtlEnv::OnPingServerFailed(int error) {
  m_pingServerResult = error;
  PTL_INFO_THIS << "errorCode:" << error;
}

void PtlEnv::OnUPnPGetIGD(uint32_t localIP, uint32_t externalIP) {
  PTL_INFO_THIS << "localIP:" << INETToString(AF_INET, &localIP)
                << "externalIP:" << INETToString(AF_INET, &externalIP);
  m_upnpLocalIPv4 = localIP;
  // Both mapping events pass this address on to the UPnP callback.
  m_upnpExternalIPv4 = externalIP;
  m_stat.upnp->externalIPv4 = externalIP;
  m_stat.upnp->localIPv4 = localIP;
}

void PtlEnv::OnUPnPMapPortSuccess(uint16_t uploadPort, uint16_t brokerPort) {
  PTL_INFO_THIS << "mappedUploadPort:" << uploadPort << ", mappedBrokerPort:" << brokerPort;
  ++m_stat.upnp->successes;
  // A renewal that returns the same ports sends no ping, though the callback below still runs.
  if (uploadPort != m_upnpUploadPort || brokerPort != m_upnpBrokerPort) {
    m_upnpUploadPort = uploadPort;
    m_upnpBrokerPort = brokerPort;
    ForcePing();
  }
  if (m_upnpCallback) m_upnpCallback(0, m_upnpExternalIPv4, uploadPort, brokerPort);
}

void PtlEnv::OnUPnPMapPortFailed(int error) {
  PTL_INFO_THIS << "errorCode:" << error;
  if (error == 401 || error == 402)
    ++m_stat.upnp->failures401or402;
  else if (error == 403)
    ++m_stat.upnp->failures403;
  else
    ++m_stat.upnp->otherFailures;
  // Losing a working mapping sends a ping, while a failure with no ports stored changes only the
  // counters.
  if (m_upnpUploadPort != 0 || m_upnpBrokerPort != 0) {
    m_upnpUploadPort = 0;
    m_upnpBrokerPort = 0;
    ForcePing();
  }
  if (m_upnpCallback) m_upnpCallback(error, m_upnpExternalIPv4, 0, 0);
}

void PtlEnv::OnUPnPUnmapPortFinish() {
  PTL_INFO_THIS << "Reset m_upnpUploadPort & m_upnpBrokerPort to 0";
  if (m_upnpUploadPort != 0 || m_upnpBrokerPort != 0) {
    m_upnpUploadPort = 0;
    m_upnpBrokerPort = 0;
    // No ping during a close, as Close has already stopped the ping client.
    if (!m_waitingForUnmap) ForcePing();
  }
  if (m_waitingForUnmap) {
    // Cleared first, so that a second finish event cannot run FinishClose again.
    m_waitingForUnmap = false;
    FinishClose();
  }
}

// 0 stands for no broker, which is the case before Init and after Close.
uint16_t PtlEnv::GetTcpBrokerPort() const { return m_broker != nullptr ? m_broker->GetPort() : 0; }

uint16_t PtlEnv::GetUdpIPv4ListenPort() { return m_udp ? m_udp->GetIPv4Port() : 0; }
uint16_t PtlEnv::GetUdpIPv6ListenPort() { return m_udp ? m_udp->GetIPv6Port() : 0; }

PeerCapability PtlEnv::GetLocalCapability() {
  // Behind a NAT is claimed only once an external address is known: an
  // engine that learnt nothing (no NAT server named, none answered) would
  // otherwise be offered only punch holes, never a plain TCP connection.
  const bool natted = GetExternalIPv4() != 0 && IsLocalNatted();
  return PeerCapability::GetLocalDefaultCapability(natted, IsUPnPToWan());
}

// OnGetMySNSuccess overwrites the learnt list, so a caller walking this reference must be done
// before that runs. A source, when set, replaces the learnt lists of both families.
const std::vector<SNInfo>& PtlEnv::GetMyIPv4SNInfo() {
  return m_mySNSource ? m_mySNSource(true) : m_myIPv4SN;
}
const std::vector<SNInfo>& PtlEnv::GetMyIPv6SNInfo() {
  return m_mySNSource ? m_mySNSource(false) : m_myIPv6SN;
}

}  // namespace PTL
