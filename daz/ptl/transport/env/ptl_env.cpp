#include "ptl/transport/env/ptl_env.h"

#include "ptl/transport/core/ptl_log.h"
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
      m_localIPv4(param.bindIPv4) {
  uint32_t bind = m_bindIPv4;
  PTL_INFO_THIS << "BindIP:" << INETToString(AF_INET, &bind) << ", LocalPeerID:" << m_peerId;
}

PtlEnv::~PtlEnv() { PTL_INFO_THIS << "PtlEnv destructed"; }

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
    m_frame.loop.Run();
    onStart(this, rc);
    return;
  }
  onStart(this, 0);
  m_frame.loop.Run();
  if (m_pendingClose) {
    OnClose done = std::move(m_pendingClose);
    m_pendingClose = nullptr;
    done(this);
  }
}

int PtlEnv::Init() {
  m_settings.InitConfig(m_config);
  m_udp.reset(new UdpTransport(&m_frame.loop));
  int rc = m_udp->Open(m_bindIPv4, m_udtPorts.first, m_udtPorts.last);
  if (rc != 0) {
    PTL_ERROR_THIS << "UdpTransport::Open failed, error:" << rc;
    m_udp->Close();
    return rc;
  }
  TcpInitiativeBroker::InforGetter getter;
  getter.ownIPv4 = [](uintptr_t c) {
    auto* env = reinterpret_cast<PtlEnv*>(c);
    if (env->GetExternalIPv4() != 0) return env->GetExternalIPv4();
    if (env->GetUPnPExternalIP() != 0) return env->GetUPnPExternalIP();
    return env->GetLocalIPv4();
  };
  getter.mySN = [](uintptr_t c) -> const std::vector<SNInfo>& { return reinterpret_cast<PtlEnv*>(c)->GetMyIPv4SNInfo(); };
  getter.upnpBrokerPort = [](uintptr_t c) { return reinterpret_cast<PtlEnv*>(c)->GetUPnPBrokerPort(); };
  getter.context = reinterpret_cast<uintptr_t>(this);
  rc = 0;
  m_broker = CreateTcpInitiativeBroker(&m_frame, getter, m_udp.get(), m_bindIPv4, m_tcpBrokerPorts.first,
                                       m_tcpBrokerPorts.last, rc, GetObscureVersionEx());
  PTL_INFO_THIS << "CreateInitiativeBroker result: " << rc << ", obscureVersion: "
                << static_cast<unsigned>(GetObscureVersionEx());
  if (m_broker == nullptr) {
    PTL_ERROR_THIS << "InitTcpBroker failed, error:" << rc;
    m_udp->Close();
    return rc;
  }
  PTL_INFO_THIS << "PtlEnv::Init success";
  return 0;
}

void PtlEnv::Close(OnClose&& onClose) {
  PTL_INFO_THIS << "PtlEnv::Close";
  if (m_broker != nullptr) {
    m_broker->Close();
    m_broker->Release();
    m_broker = nullptr;
    PTL_INFO_THIS << "PtlEnv::UninitTcpBroker";
  }
  if (m_udp) m_udp->Close();
  m_pendingClose = std::move(onClose);
  m_frame.Uninit();
}

void PtlEnv::UpdateTcpListenPort(uint16_t ipv4Port, uint16_t ipv6Port) {
  m_tcpIPv4Port = ipv4Port;
  m_tcpIPv6Port = ipv6Port;
}

uint16_t PtlEnv::GetTcpBrokerPort() const { return m_broker != nullptr ? m_broker->GetPort() : 0; }

uint16_t PtlEnv::GetUdpIPv4ListenPort() { return m_udp ? m_udp->GetIPv4Port() : 0; }
uint16_t PtlEnv::GetUdpIPv6ListenPort() { return m_udp ? m_udp->GetIPv6Port() : 0; }

PeerCapability PtlEnv::GetLocalCapability() {
  return PeerCapability::GetLocalDefaultCapability(IsLocalNatted(), IsUPnPToWan());
}

const std::vector<SNInfo>& PtlEnv::GetMyIPv4SNInfo() { return m_mySNSource ? m_mySNSource(true) : m_noSN; }
const std::vector<SNInfo>& PtlEnv::GetMyIPv6SNInfo() { return m_mySNSource ? m_mySNSource(false) : m_noSN; }

}  // namespace PTL
