// HubClientUDP: sends a command's plain package as one UDP datagram, clear
// and unwrapped, and hands the datagram the hub sends back to the command.
//
// The client resolves a host name itself (a literal address is used as it
// stands) and takes the first address of the expected family (2 IPv4, 30
// IPv6). It keeps one socket for its life and can be started again after a
// finished exchange, on the same socket and address. Each datagram waits
// the time-out (10 s; parameter 3, milliseconds) and is sent again up to
// the maximum resends (2; parameter 2); after the last the command fails
// with 119207. In send-only mode (parameter 12) the command hears as soon as
// the datagram went out.
//
// Only a datagram from the hub's address and port is its answer: one from
// any other sender is dropped and the receive stays posted.
//
// Codes: 1 (Start in a wrong state, or a command already set), 115003 (host
// neither an address nor a name), 115005, 115031 (resolution failed or gave
// no address of the expected family), 119204 (resolution timed out), 119205
// (socket creation failed), 119207, 119212 (time-out in an unexpected
// state). Engine thread only.
#pragma once

#include <cstdint>
#include <string>

#include "dns_parser/base_dns_parser.h"
#include "hub_client/hub_client.h"
#include "net_reactor/nr_udp_socket.h"
#include "utility/pal_socket.h"

class HubClientUDP : public IHubClient, public NrUdpSocketEvent {
 public:
  enum State : int32_t {
    kInit = 0,
    kResolving = 1,
    kResolved = 2,
    kRequesting = 3,
    kRequested = 4,
    kFailed = 5,
    kStopped = 6,
    kReleasing = 7,
  };
  static constexpr uint32_t kReceiveBufferSize = 4096;

  HubClientUDP(const std::string& host, uint16_t port, uint64_t protocolId, int32_t family);
  ~HubClientUDP() override;

  int SetParam(HubClientParamType type, uint64_t value) override;
  int SetParamText(HubClientParamType type, const std::string& value) override;
  int Start(IHubProtocol* command) override;
  // Not offered: logs and answers 0.
  int Retry(int maxRetries, int timeoutMs) override;
  int Stop() override;
  bool SupportRestart() override { return m_state == kInit || m_state == kRequested; }
  std::string GetCurStateDescription() override;
  // Deletes the client once its socket is closed.
  void Release() override;

  State GetState() const { return m_state; }
  static const char* GetStateName(int32_t state);

  void OnNrUdpSocketSend(NrUdpSocket* socket, int32_t code, uint64_t sent, const char* data,
                         const NetAddr& to, void* context) override;
  void OnNrUdpSocketRecv(NrUdpSocket* socket, int32_t code, uint64_t received, char* buffer,
                         const NetAddr& from, void* context) override;
  void OnNrUdpSocketClose(NrUdpSocket* socket, void* context) override;

 private:
  int32_t Resolve();
  int32_t Request();
  int32_t SendDatagram();
  int32_t PostReceive();
  void HandleError(int32_t code);
  void Reset(bool vote);
  void ReportDnsConnectStatus(bool good);
  void StartTimer(uint32_t ms);
  void CancelTimer();
  void OnTimer(uint64_t timerId);
  void OnResolved(int error, const DNS_RESPONSE_DATA* data);
  // Hands the failure to the command and forgets it.
  void FailCommand(int32_t code);
  bool FromHub(const NetAddr& from) const;

  static void sTimer(uint64_t timerId, void* user1, void* user2);
  static void sResolved(int error, void* user, const DNS_RESPONSE_DATA* data);

  std::string m_host;
  uint16_t m_port;
  int32_t m_expectFamily;
  bool m_hostIsName = false;
  PAL_IPADDR m_address;
  uint64_t m_dnsRequestId = 0;
  uint64_t m_dnsStartMs = 0;
  IHubProtocol* m_command = nullptr;
  NrUdpSocket* m_socket = nullptr;
  std::string m_sendBuffer;
  char m_recvBuffer[kReceiveBufferSize];
  bool m_recvPosted = false;
  uint64_t m_timer = 0;
  uint32_t m_timeoutMs = 10000;
  int32_t m_maxResends = 2;
  int32_t m_resends = 0;
  bool m_sendOnly = false;
  State m_state = kInit;
};
