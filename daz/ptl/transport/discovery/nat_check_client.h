// Learns the external IPv4 address and the kind of NAT in front of the
// peer from the NAT-check servers: up to five binding steps against the
// server and the second server it names, each resent up to four times,
// the server ports tried in turn while the first step goes unanswered.
// Answers count only from the server's address or the second server's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ptl/transport/core/dns_service.h"
#include "ptl/transport/core/net_addr.h"
#include "ptl/transport/protocol/ptl_cmd_dispatcher.h"

namespace PTL {

struct PtlAsynFrame;
class PtlContext;
class Timer;
class UdpTransport;

class NatCheckClientEvent {
 public:
  virtual void OnNatCheckGetExternalIP(uint16_t serverPort, uint32_t externalIP,
                                       uint16_t externalPort) = 0;
  virtual void OnNatCheckGetNatType(uint32_t natType) = 0;
  virtual void OnNatCheckFailed(int errorCode) = 0;

 protected:
  ~NatCheckClientEvent() = default;
};

class NatCheckClient final : public PtlCmdBindingResponseHandler {
 public:
  enum State : uint8_t {
    kIdle = 0,
    kResolving = 1,
    kStep1 = 2,
    kStep2 = 3,
    kStep3 = 4,
    kStep4 = 5,
    kStep5 = 6,
    kFailed = 7,
    kFinished = 8,
  };
  static constexpr uint32_t kMaxRetries = 4;
  static constexpr uint16_t kDefaultPort = 8000;
  static constexpr uint32_t kNoNat = 0xFFFFFFFDu;

  NatCheckClient(PtlContext* context, NatCheckClientEvent* sink);
  NatCheckClient(const NatCheckClient&) = delete;
  NatCheckClient& operator=(const NatCheckClient&) = delete;
  ~NatCheckClient();

  int Start();
  void Stop();
  uint32_t GetSequence() const;
  bool CheckSequence(uint32_t sequence) const;

  void OnReceivePtlCmdBindingResponse(const PtlCmdBindingResponse* cmd,
                                      const NetAddr* from) override;

  State GetState() const { return static_cast<State>(m_state); }
  uint16_t GetCurrentPort() const { return m_currentPort; }
  const std::vector<uint16_t>& GetServerPorts() const { return m_serverPorts; }
  // Inner steps, reachable for tests.
  void OnResolveNatCheckServerAddrCallback(int status, const std::vector<NetAddr>& addresses);
  static std::vector<uint16_t> ParsePorts(const std::string& text);

 private:
  int ResolveNatCheckServerAddr();
  int SendBindingRequest();
  void OnBindingRequestTimeout(Timer*);
  bool EnterState(State to, int errorCode);
  bool EnterAndSend(State to);

  PtlContext* m_context;
  PtlAsynFrame* m_frame;
  UdpTransport* m_transport;
  NatCheckClientEvent* m_sink;
  uint8_t m_state = kIdle;
  DNSService::CookieType* m_resolveCookie = nullptr;
  std::vector<uint16_t> m_serverPorts;
  uint32_t m_portIndex = 0;
  uint32_t m_runCount = 0;
  uint32_t m_retryCount = 0;
  Timer* m_timer = nullptr;
  NetAddr m_serverAddr;
  NetAddr m_secondServerAddr;
  uint16_t m_currentPort = 0;
  uint16_t m_secondPort = 0;
  uint32_t m_externalIP = 0;
  uint16_t m_externalPort = 0;
  uint16_t m_step4Port = 0;
  uint32_t m_filteringClass = 0;
  uint32_t m_mappingClass = 0;
};

}  // namespace PTL
