#include "ptl/transport/upnp/upnp_client.h"

#include <arpa/inet.h>

#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "ptl/transport/core/ptl_log.h"
#include "ptl/transport/core/thread_msger.h"
#include "ptl/transport/env/ptl_timing.h"

namespace PTL {

namespace {

enum ResultKind { kMapSuccess = 0, kMapFailed = 1, kUnmapDone = 2 };
// Check results of one mapping.
constexpr int kCheckOurs = 0;
constexpr int kCheckOtherDescription = 3;
constexpr int kCheckTaken = 8;
constexpr int kCheckNone = 9;

uint32_t ToIPv4(const std::string& text) {
  in_addr a{};
  if (inet_pton(AF_INET, text.c_str(), &a) != 1) return 0;
  return a.s_addr;
}

}  // namespace

UPnPClient::UPnPClient(ThreadMsger* messenger, UPnPClientEvent* listener,
                       std::unique_ptr<UPnPGateway> gateway)
    : m_messenger(messenger),
      m_listener(listener),
      m_gateway(std::move(gateway)),
      m_random(std::random_device{}()) {}

void UPnPClient::Release() {
  if (m_refCount.fetch_sub(1) == 1) delete this;
}

bool UPnPClient::EnterState(State to) {
  State from = m_state.load();
  if (from == to) return true;
  bool ok = false;
  switch (to) {
    case kNotMapped:
      ok = from == kMapping || from == kUnmapping;
      break;
    case kMapping:
      ok = from == kNotMapped || from == kRemapPending || from == kMapped;
      break;
    case kRemapPending:
    case kMapped:
      ok = from == kMapping;
      break;
    case kUnmapping:
      ok = from == kMapping || from == kRemapPending || from == kMapped;
      break;
  }
  if (!ok) {
    PTL_WARN_THIS << "Invalid state change, from " << static_cast<unsigned>(from) << " to "
                  << static_cast<unsigned>(to);
    return false;
  }
  PTL_INFO_THIS << "Change state from " << static_cast<unsigned>(from) << " to "
                << static_cast<unsigned>(to);
  m_state.store(to);
  return true;
}

int UPnPClient::StartWorker(bool mapping) {
  try {
    std::thread([this, mapping] {
      if (mapping)
        UPnPThreadMapPort();
      else
        UPnPThreadUnmapPort();
    }).detach();
  } catch (const std::system_error& e) {
    return e.code().value() != 0 ? e.code().value() : EAGAIN;
  }
  return 0;
}

int UPnPClient::MapPort(const std::string& peerID, uint16_t tcpUpload, uint16_t udpUpload,
                        uint16_t tcpBroker) {
  PTL_INFO_THIS << "m_state:" << static_cast<unsigned>(m_state.load()) << ", peerID:" << peerID
                << ", localTcpUploadPort:" << tcpUpload << ", localUdpUploadPort:" << udpUpload
                << ", localTcpBrokerPort:" << tcpBroker;
  State s = m_state.load();
  if (s == kUnmapping) return 3;
  if (s == kMapping) {
    // The running worker reads these fields: the follow-up run takes them.
    m_pendingPeerID = peerID;
    m_pendingPorts[0] = tcpUpload;
    m_pendingPorts[1] = udpUpload;
    m_pendingPorts[2] = tcpBroker;
    m_hasPending = true;
    EnterState(kRemapPending);
    return 2;
  }
  if (s == kRemapPending) {
    m_pendingPeerID = peerID;
    m_pendingPorts[0] = tcpUpload;
    m_pendingPorts[1] = udpUpload;
    m_pendingPorts[2] = tcpBroker;
    m_hasPending = true;
    return 2;
  }
  m_peerID = peerID;
  m_description = "PTL-" + peerID;
  m_localTcpUploadPort = tcpUpload;
  m_localUdpUploadPort = udpUpload;
  m_localTcpBrokerPort = tcpBroker;
  EnterState(kMapping);
  AddRef();
  int rc = StartWorker(true);
  if (rc != 0) {
    Release();
    EnterState(kNotMapped);
    return rc;
  }
  return 2;
}

void UPnPClient::TakePending() {
  if (!m_hasPending) return;
  m_hasPending = false;
  m_peerID = m_pendingPeerID;
  m_description = "PTL-" + m_peerID;
  m_localTcpUploadPort = m_pendingPorts[0];
  m_localUdpUploadPort = m_pendingPorts[1];
  m_localTcpBrokerPort = m_pendingPorts[2];
}

int UPnPClient::UnmapPort(bool isUninit) {
  PTL_INFO_THIS << "m_state:" << static_cast<unsigned>(m_state.load()) << ", isUninit:" << isUninit;
  switch (m_state.load()) {
    case kNotMapped:
      return 0;
    case kMapped: {
      EnterState(kUnmapping);
      AddRef();
      int rc = StartWorker(false);
      if (rc != 0) {
        Release();
        EnterState(kNotMapped);
        return rc;
      }
      return 2;
    }
    case kMapping:
    case kRemapPending:
      EnterState(kUnmapping);
      return isUninit ? 0 : 2;
    case kUnmapping:
      return 2;
  }
  return 0;
}

void UPnPClient::Uninit() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_uninit = true;
}

uint16_t UPnPClient::Candidate(uint16_t base) {
  uint32_t last = ntohl(ToIPv4(m_localIP)) & 0xFF;
  return static_cast<uint16_t>((m_random() % 100) * 256 + last + base);
}

void UPnPClient::PostResult(int kind, int error) {
  // The worker's reference goes only once the mutex is free again: the
  // last release deletes the client, and its mutex with it.
  bool release = true;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_uninit && m_messenger != nullptr) {
      const int rc = m_messenger->Post([this, kind, error] {
        if (kind == kUnmapDone)
          OnUnmapFinished();
        else
          OnMapResult(kind == kMapSuccess ? 0 : error);
        Release();
      });
      release = rc != 0;
    }
  }
  if (release) Release();
}

// ---- worker: mapping ----

void UPnPClient::UPnPThreadMapPort() {
  int rc = UPnPThreadGetIGD();
  if (rc == 0) {
    // A reference goes only once the mutex is free again: the last release
    // deletes the client, and its mutex with it.
    bool stopped = false, posted = false;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      stopped = m_uninit;
      if (!stopped) {
        uint32_t local = ToIPv4(m_localIP), external = ToIPv4(m_externalIP);
        AddRef();
        posted = m_messenger->Post([this, local, external] {
          bool uninit;
          {
            std::lock_guard<std::mutex> l(m_mutex);
            uninit = m_uninit;
          }
          if (m_state.load() == kMapping && !uninit && m_listener != nullptr)
            m_listener->OnUPnPGetIGD(local, external);
          Release();
        }) == 0;
      }
    }
    if (stopped) {
      Release();
      return;
    }
    if (!posted) Release();
    if (!m_cleanupDone) {
      UPnPThreadResetMapping();
      m_cleanupDone = true;
    }
    if (m_localTcpUploadPort != 0 || m_localUdpUploadPort != 0) {
      if (m_mappedUploadPort == 0)
        m_mappedUploadPort =
            m_localUdpUploadPort != 0 ? m_localUdpUploadPort : m_localTcpUploadPort;
      for (int attempt = 0; attempt < 3; ++attempt) {
        rc = UPnPThreadAddUploadPortMapping();
        if (rc == 0 || rc == kLeftMapping) break;
        m_mappedUploadPort = Candidate(11008);
      }
    }
    if (rc == 0 && m_localTcpBrokerPort != 0) {
      if (m_mappedBrokerPort == 0) m_mappedBrokerPort = m_localTcpBrokerPort;
      for (int attempt = 0; attempt < 3; ++attempt) {
        rc = UPnPThreadAddBrokerPortMapping();
        if (rc == 0 || rc == kLeftMapping) break;
        m_mappedBrokerPort = Candidate(37632);
      }
    }
  }
  PostResult(rc == 0 ? kMapSuccess : kMapFailed, rc);
}

int UPnPClient::UPnPThreadGetIGD() {
  if (m_state.load() != kMapping) return kLeftMapping;
  int error = 0;
  std::string control, service, lan;
  int rc = m_gateway->Discover(static_cast<int>(PtlTiming::Current().upnpDiscoverMs), control,
                               service, lan, error);
  if (rc == 401) {
    PTL_ERROR_THIS << "upnpDiscover failed, error:" << error;
    return 401;
  }
  if (rc != 0) {
    PTL_ERROR_THIS << "UPNP_GetValidIGD failed, error:" << error << ", pLocalIP:" << lan;
    return 402;
  }
  if (m_state.load() != kMapping) return kLeftMapping;
  std::string external;
  int r = m_gateway->GetExternalIPAddress(control, service, external);
  if (r != 0 || external.empty() || external == "0.0.0.0") {
    PTL_ERROR_THIS << "UPNP_GetExternalIPAddress failed, error:" << r
                   << ", pExternalIP:" << external;
    return 403;
  }
  m_controlURL = control;
  m_serviceType = service;
  m_localIP = lan;
  m_externalIP = external;
  PTL_INFO_THIS << "Find an IGD device, controlURL:" << control << ", serviceType:" << service
                << ", localIP:" << lan << ", externalIP:" << external;
  return 0;
}

void UPnPClient::UPnPThreadResetMapping() {
  std::vector<std::pair<std::string, std::string>> matched;
  int r = 0;
  int index = 0;
  for (; index < kMaxTableEntries; ++index) {
    UPnPMappingEntry e;
    r = m_gateway->GetGenericPortMappingEntry(m_controlURL, m_serviceType, std::to_string(index),
                                              e);
    if (r != 0) break;
    PTL_INFO_THIS << "[Found existing]: " << index << " " << e.protocol << " " << e.externalPort
                  << "->" << e.client << ":" << e.internalPort << " '" << e.description << "' '"
                  << e.remoteHost << "' " << e.lease;
    if (e.description == "PTL SDK" || e.description == m_description) {
      PTL_INFO_THIS << "[ResetMapping matched]: " << e.externalPort << "->" << e.internalPort << " "
                    << e.protocol;
      matched.emplace_back(e.externalPort, e.protocol);
    }
  }
  if (index == kMaxTableEntries)
    PTL_WARN_THIS << "GetGenericPortMappingEntry() stopped after " << kMaxTableEntries
                  << " entries, url=" << m_controlURL;
  else
    PTL_INFO_THIS << "GetGenericPortMappingEntry() returned " << r << "(" << m_gateway->ErrorText(r)
                  << "), url=" << m_controlURL;
  for (const auto& m : matched) {
    int d = m_gateway->DeletePortMapping(m_controlURL, m_serviceType, m.first, m.second);
    if (d == 0)
      PTL_INFO_THIS << "[Deleted]: " << m.first << " - " << m.second << ", ret=" << d;
    else
      PTL_ERROR_THIS << "[Deletion failed]: " << m.first << " - " << m.second << ", ret=" << d;
  }
}

namespace {
const std::string& Lease() {
  static const std::string text = std::to_string(UPnPClient::kLeaseSeconds);
  return text;
}
}  // namespace

int UPnPClient::UPnPThreadCheckPortMapping(const char* protocol, uint16_t internalPort,
                                           uint16_t externalPort) {
  UPnPMappingEntry e;
  int r = m_gateway->GetSpecificPortMappingEntry(m_controlURL, m_serviceType,
                                                 std::to_string(externalPort), protocol, e);
  if (r != 0) return kCheckNone;
  if (e.client != m_localIP || e.internalPort != std::to_string(internalPort)) return kCheckTaken;
  return e.description == m_description ? kCheckOurs : kCheckOtherDescription;
}

int UPnPClient::UPnPThreadAddUploadPortMapping() {
  const uint16_t ext = m_mappedUploadPort;
  int tcp = kCheckOurs, udp = kCheckOurs;
  if (m_state.load() != kMapping) return kLeftMapping;
  if (m_localTcpUploadPort != 0) tcp = UPnPThreadCheckPortMapping("TCP", m_localTcpUploadPort, ext);
  if (m_localUdpUploadPort != 0) udp = UPnPThreadCheckPortMapping("UDP", m_localUdpUploadPort, ext);
  if (tcp == kCheckTaken || udp == kCheckTaken) {
    PTL_WARN_THIS << "UPnPThreadCheckPortMapping upload mappedPort " << ext << " had been used.";
    return 404;
  }
  if (tcp == kCheckOurs && udp == kCheckOurs) {
    // Added again below: that renews the lease.
    PTL_INFO_THIS << "UPnPThreadCheckPortMapping upload mappedPort " << ext << " already success.";
  }
  if (m_state.load() != kMapping) return kLeftMapping;
  const std::string port = std::to_string(ext);
  if (tcp == kCheckOtherDescription) {
    int d = m_gateway->DeletePortMapping(m_controlURL, m_serviceType, port, "TCP");
    if (d != 0) {
      PTL_ERROR_THIS << "UPNP_DeletePortMapping tcp upload failed, error:" << d;
      return 405;
    }
  }
  if (udp == kCheckOtherDescription) {
    int d = m_gateway->DeletePortMapping(m_controlURL, m_serviceType, port, "UDP");
    if (d != 0) {
      PTL_ERROR_THIS << "UPNP_DeletePortMapping udp upload failed, error:" << d;
      return 405;
    }
  }
  if (m_localTcpUploadPort != 0) {
    int a = m_gateway->AddPortMapping(m_controlURL, m_serviceType, port,
                                      std::to_string(m_localTcpUploadPort), m_localIP,
                                      m_description, "TCP", Lease());
    if (a != 0) {
      PTL_ERROR_THIS << "UPNP_AddPortMapping tcp upload failed, error:" << a;
      return 406;
    }
    PTL_INFO_THIS << "Mapped tcp upload " << m_localIP << ":" << m_localTcpUploadPort << " to "
                  << ext << " success.";
  }
  if (m_localUdpUploadPort != 0) {
    if (m_state.load() != kMapping) return kLeftMapping;
    int a = m_gateway->AddPortMapping(m_controlURL, m_serviceType, port,
                                      std::to_string(m_localUdpUploadPort), m_localIP,
                                      m_description, "UDP", Lease());
    if (a != 0) {
      PTL_ERROR_THIS << "UPNP_AddPortMapping udp upload failed, error:" << a;
      if (m_localTcpUploadPort != 0) {
        int d = m_gateway->DeletePortMapping(m_controlURL, m_serviceType, port, "TCP");
        if (d != 0) {
          PTL_ERROR_THIS << "UPNP_DeletePortMapping tcp upload failed, error:" << d;
        }
      }
      return 406;
    }
    PTL_INFO_THIS << "Mapped udp upload " << m_localIP << ":" << m_localUdpUploadPort << " to "
                  << ext << " success.";
  }
  return 0;
}

int UPnPClient::UPnPThreadAddBrokerPortMapping() {
  const uint16_t ext = m_mappedBrokerPort;
  if (m_state.load() != kMapping) return kLeftMapping;
  int c = UPnPThreadCheckPortMapping("TCP", m_localTcpBrokerPort, ext);
  if (c == kCheckOurs) {
    // Added again below: that renews the lease.
    PTL_INFO_THIS << "UPnPThreadCheckPortMapping tcp broker mappedPort " << ext
                  << " already success.";
  }
  if (c == kCheckTaken) {
    PTL_WARN_THIS << "UPnPThreadCheckPortMapping tcp broker mappedPort " << ext
                  << " had been used.";
    return 404;
  }
  const std::string port = std::to_string(ext);
  if (c == kCheckOtherDescription) {
    int d = m_gateway->DeletePortMapping(m_controlURL, m_serviceType, port, "TCP");
    if (d != 0) {
      PTL_ERROR_THIS << "UPNP_DeletePortMapping tcp broker failed, error:" << d;
      return 405;
    }
  }
  if (m_state.load() != kMapping) return kLeftMapping;
  int a = m_gateway->AddPortMapping(m_controlURL, m_serviceType, port,
                                    std::to_string(m_localTcpBrokerPort), m_localIP, m_description,
                                    "TCP", Lease());
  if (a != 0) {
    PTL_ERROR_THIS << "UPNP_AddPortMapping tcp broker failed, error:" << a;
    return 406;
  }
  PTL_INFO_THIS << "Mapped tcp broker " << m_localIP << ":" << m_localTcpBrokerPort << " to " << ext
                << " success.";
  return 0;
}

// ---- worker: unmapping ----

void UPnPClient::UPnPThreadDeletePortMapping(const char* protocol, uint16_t internalPort,
                                             uint16_t externalPort) {
  UPnPMappingEntry e;
  const std::string port = std::to_string(externalPort);
  int r = m_gateway->GetSpecificPortMappingEntry(m_controlURL, m_serviceType, port, protocol, e);
  if (r != 0 || e.client != m_localIP || e.internalPort != std::to_string(internalPort)) {
    PTL_INFO_THIS << "Mapping not found, do nothing";
    return;
  }
  int d = m_gateway->DeletePortMapping(m_controlURL, m_serviceType, port, protocol);
  if (d != 0)
    PTL_ERROR_THIS << "UPNP_DeletePortMapping failed, error:" << d;
  else
    PTL_INFO_THIS << "Mapping " << e.client << ":" << internalPort << " to " << externalPort
                  << " has been deleted.";
}

void UPnPClient::UPnPThreadUnmapPort() {
  if (m_localTcpUploadPort != 0)
    UPnPThreadDeletePortMapping("TCP", m_localTcpUploadPort, m_mappedUploadPort);
  if (m_localUdpUploadPort != 0)
    UPnPThreadDeletePortMapping("UDP", m_localUdpUploadPort, m_mappedUploadPort);
  if (m_localTcpBrokerPort != 0)
    UPnPThreadDeletePortMapping("TCP", m_localTcpBrokerPort, m_mappedBrokerPort);
  PostResult(kUnmapDone, 0);
}

// ---- results on the transport thread ----

void UPnPClient::OnMapResult(int error) {
  bool uninit;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    uninit = m_uninit;
  }
  State s = m_state.load();
  if (s == kRemapPending || (s == kUnmapping)) {
    bool mapping = s == kRemapPending;
    if (mapping) {
      EnterState(kMapping);
      TakePending();
    }
    AddRef();  // the follow-up worker's own reference
    if (StartWorker(mapping) != 0) {
      Release();
      if (mapping) EnterState(kNotMapped);
      if (!mapping) EnterState(kNotMapped);
    }
    return;
  }
  if (error == 0) {
    if (s == kMapping) {
      EnterState(kMapped);
      if (!uninit && m_listener != nullptr)
        m_listener->OnUPnPMapPortSuccess(m_mappedUploadPort, m_mappedBrokerPort);
    }
    return;
  }
  bool wasMapping = s == kMapping;
  EnterState(kNotMapped);
  if (wasMapping && !uninit && m_listener != nullptr) m_listener->OnUPnPMapPortFailed(error);
}

void UPnPClient::OnUnmapFinished() {
  bool uninit;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    uninit = m_uninit;
  }
  if (m_state.load() != kUnmapping) return;
  EnterState(kNotMapped);
  if (!uninit && m_listener != nullptr) m_listener->OnUPnPUnmapPortFinish();
}

}  // namespace PTL
