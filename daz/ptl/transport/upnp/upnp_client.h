// Asks the local UPnP gateway to forward external ports to this host (the
// upload service over TCP and UDP, and the TCP broker). Gateway calls block,
// so each run happens on a short-lived worker thread; results come back
// through the transport's thread messenger, where the state machine runs
// and the listener is called. The client also removes mappings earlier runs
// of this peer left behind, and its own mappings on request.
//
// Reference-counted: the owner holds one reference, a running worker and
// every posted result another.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <string>

#include "ptl/transport/upnp/upnp_gateway.h"

namespace PTL {

class ThreadMsger;

class UPnPClientEvent {
 public:
  virtual ~UPnPClientEvent() = default;
  virtual void OnUPnPGetIGD(uint32_t localIPv4, uint32_t externalIPv4) = 0;
  virtual void OnUPnPMapPortSuccess(uint16_t uploadPort, uint16_t brokerPort) = 0;
  virtual void OnUPnPMapPortFailed(int error) = 0;
  virtual void OnUPnPUnmapPortFinish() = 0;
};

class UPnPClient {
 public:
  enum State : uint8_t {
    kNotMapped = 0,
    kMapping = 1,
    kRemapPending = 2,
    kMapped = 3,
    kUnmapping = 4
  };

  // The walk over the gateway's mapping table stops here at the latest.
  static constexpr int kMaxTableEntries = 1024;
  static constexpr int kLeftMapping = 7;
  // Mappings are leased, never permanent: a process killed without its
  // removal leaves them to lapse within the hour. A run while mapped
  // renews them (the environment asks again well within the lease).
  static constexpr int kLeaseSeconds = 3600;

  UPnPClient(ThreadMsger* messenger, UPnPClientEvent* listener,
             std::unique_ptr<UPnPGateway> gateway);
  UPnPClient(const UPnPClient&) = delete;
  UPnPClient& operator=(const UPnPClient&) = delete;

  int MapPort(const std::string& peerID, uint16_t tcpUpload, uint16_t udpUpload,
              uint16_t tcpBroker);
  int UnmapPort(bool isUninit);
  void Uninit();
  void AddRef() { m_refCount.fetch_add(1); }
  void Release();

  State GetState() const { return m_state.load(); }
  uint16_t MappedUploadPort() const { return m_mappedUploadPort; }
  uint16_t MappedBrokerPort() const { return m_mappedBrokerPort; }
  const std::string& Description() const { return m_description; }

 private:
  ~UPnPClient() = default;
  bool EnterState(State s);
  int StartWorker(bool mapping);
  void UPnPThreadMapPort();
  void UPnPThreadUnmapPort();
  int UPnPThreadGetIGD();
  void UPnPThreadResetMapping();
  int UPnPThreadCheckPortMapping(const char* protocol, uint16_t internalPort,
                                 uint16_t externalPort);
  int UPnPThreadAddUploadPortMapping();
  int UPnPThreadAddBrokerPortMapping();
  void UPnPThreadDeletePortMapping(const char* protocol, uint16_t internalPort,
                                   uint16_t externalPort);
  uint16_t Candidate(uint16_t base);
  // Posts a result unless uninitialised; the worker's reference passes to
  // the message, or is dropped.
  void PostResult(int kind, int error);
  void OnMapResult(int error);
  void OnUnmapFinished();
  void TakePending();

  std::atomic<int> m_refCount{1};
  ThreadMsger* m_messenger;
  UPnPClientEvent* m_listener;
  std::unique_ptr<UPnPGateway> m_gateway;
  std::atomic<State> m_state{kNotMapped};
  std::mutex m_mutex;
  bool m_uninit = false;
  std::string m_peerID;
  std::string m_description;
  uint16_t m_localTcpUploadPort = 0;
  uint16_t m_localUdpUploadPort = 0;
  uint16_t m_localTcpBrokerPort = 0;
  bool m_cleanupDone = false;
  uint16_t m_mappedUploadPort = 0;
  uint16_t m_mappedBrokerPort = 0;
  std::string m_controlURL;
  std::string m_serviceType;
  std::string m_localIP;
  std::string m_externalIP;
  std::mt19937 m_random;
  // Values given while a mapping run is under way, for the follow-up run.
  bool m_hasPending = false;
  std::string m_pendingPeerID;
  uint16_t m_pendingPorts[3] = {};
};

}  // namespace PTL
