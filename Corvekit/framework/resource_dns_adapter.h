// ResourceDnsAdapter: the addresses of one resource's host and how they are
// handed to its pipes.
//
// It keeps every address the resolver returned, IPv4 and IPv6 apart. Until
// a connection succeeds it alternates between the families and cycles each
// list; the family of the first address that connects becomes the chief
// family, that address moves to the front, and further choices keep the
// open connections per family near the configured weights (5 IPv4 to 3
// IPv6 by default). Failed connections demote their address, request
// failures are counted per address, the lists are refreshed 30 minutes
// after they were filled, and a redirect to another host starts over.
//
// Engine thread only. Answers to waiting pipes are deferred to a later turn
// of the thread, so QueryIpAddress never calls back from inside itself
// except for an address-literal host.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "Corvekit/framework/framework_dns.h"
#include "utility/pal_socket.h"
#include "utility/qj_errno.h"

namespace corvekit {

using fwdns::TAG_DNS_RESPONSE_DATA;

constexpr int kDnsErrParseFail = QJ_ERR_DNS_LOCAL_TABLE_INVALID;
constexpr int kDnsErrParseTimeout = QJ_ERR_DNS_PARSE_TIMEOUT;
constexpr int kDnsErrCancelByResource = QJ_ERR_DNS_CANCEL_BY_RESOURCE;

class IDnsParserListener {
 public:
  virtual ~IDnsParserListener() = default;
  // result 0: success; response may be null.
  virtual void OnDnsParseFinish(int result, const PAL_IPADDR& address, uint64_t resolutionId,
                                const TAG_DNS_RESPONSE_DATA* response) = 0;
};

// What the adapter needs of the engine; the default is the engine's own
// resolver, cache votes, thread timers and clock.
class IDnsAdapterEnv {
 public:
  using Answer = std::function<void(int error, const TAG_DNS_RESPONSE_DATA* answer)>;
  virtual ~IDnsAdapterEnv() = default;
  // 0 with the id, or an error; the answer comes later unless cancelled.
  virtual int Resolve(const std::string& host, fwdns::DNS_PARSE_PRIORITY priority, Answer answer,
                      uint64_t* id) = 0;
  virtual void CancelResolve(uint64_t id) = 0;
  virtual void Vote(const std::string& host, const PAL_IPADDR& address, bool ok) = 0;
  // A one-shot timer; its id (0: failed).
  virtual uint64_t StartTimer(uint32_t ms, std::function<void()> fire) = 0;
  virtual void CancelTimer(uint64_t id) = 0;
  // Runs the call on a later turn of the thread.
  virtual void Post(std::function<void()> call) = 0;
  // Seconds of the engine tick.
  virtual uint32_t NowSeconds() = 0;
  virtual uint32_t SettingUInt32(const char* section, const char* key, uint32_t fallback) = 0;
  virtual bool SettingBool(const char* section, const char* key, bool fallback) = 0;
};

// The engine's environment (one shared instance).
IDnsAdapterEnv& EngineDnsAdapterEnv();

class ResourceDnsAdapter {
 public:
  struct AddrInfo {
    PAL_IPADDR address;
    uint32_t requestFailCount = 0;
  };
  struct MultiAddrInfo {
    uint64_t resolutionId = 0;
    uint64_t resolutionTime = 0;
    uint32_t v4Cursor = 0, v6Cursor = 0;
    uint32_t v4Open = 0, v6Open = 0;
    std::deque<AddrInfo> v4, v6;
  };

  ResourceDnsAdapter(const std::string& host, bool origin,
                     IDnsAdapterEnv& env = EngineDnsAdapterEnv());
  ~ResourceDnsAdapter();
  ResourceDnsAdapter(const ResourceDnsAdapter&) = delete;
  ResourceDnsAdapter& operator=(const ResourceDnsAdapter&) = delete;

  // 1 answered at once, 0 the answer comes later, -1 no resolution started.
  int QueryIpAddress(IDnsParserListener* listener);
  void Detach(IDnsParserListener* listener) { m_waiting.erase(listener); }
  bool IsListened(IDnsParserListener* listener) const { return m_waiting.count(listener) != 0; }
  void NotifyIpAddressValid(const PAL_IPADDR& address, bool connected, uint64_t resolutionId);
  void GiveBackIpAddress(const PAL_IPADDR& address) { DecreaseAddrOpenCount(address); }
  void DecreaseAddrOpenCount(const PAL_IPADDR& address);
  void IncreaseAddressRequestFailCount(const PAL_IPADDR& address) {
    SetAddressFailCount(address, 0);
  }
  void ResetAddressRequestFailCount(const PAL_IPADDR& address) { SetAddressFailCount(address, 1); }
  uint32_t GetAddressRequestFailCount(uint16_t family) { return GetAddressFailCount(0, family); }
  uint32_t GetRotateAddrRequestFailCount();
  int OnResourceRedirect(const std::string& host, uint32_t unused = 0);
  bool IsDnsMultiIp() const;
  bool TryOpenMultiIp();
  bool HasIPv4Addr() const { return !m_info.v4.empty(); }
  bool HasIPv6Addr() const { return !m_info.v6.empty(); }

  PAL_IPADDR GetRequestAddr();
  PAL_IPADDR GetRequestIPv4Addr() { return TakeFrom(PAL_AF_INET); }
  PAL_IPADDR GetRequestIPv6Addr() { return TakeFrom(PAL_AF_INET6); }
  PAL_IPADDR GetRotateAddr();
  uint16_t GetRequestAddrFamily() const;
  void MoveChiefAddrFront(const PAL_IPADDR& address);
  void RemoveAddr(const PAL_IPADDR& address);
  void ResetMultiAddrInfo();

  // Read access for tests and the resource.
  const MultiAddrInfo& Info() const { return m_info; }
  int ChiefFamily() const { return m_chiefFamily; }
  bool MultiIpOpen() const { return m_multiIp; }
  float WeightRatio() const { return m_ratio; }
  uint64_t RequestId() const { return m_requestId; }
  const std::string& Host() const { return m_host; }

 private:
  int DoDnsParser();
  void HandleDnsParseResponse(int result, const TAG_DNS_RESPONSE_DATA* answer);
  void NotifyDnsParseSucceed(IDnsParserListener* listener);
  void NotifyDnsParseFailed(int code, const PAL_IPADDR& address,
                            const TAG_DNS_RESPONSE_DATA* answer);
  void CancelTimer();
  void HandleTimeOut();
  void SetAddressFailCount(const PAL_IPADDR& address, int type);
  uint32_t GetAddressFailCount(int type, uint16_t family);
  // Step 3 of the choice with the given open counts.
  uint16_t ChooseFamily(uint32_t o4, uint32_t o6) const;
  PAL_IPADDR TakeFrom(uint16_t family);
  std::deque<AddrInfo>& List(uint16_t family) {
    return family == PAL_AF_INET6 ? m_info.v6 : m_info.v4;
  }
  bool IsLiteral() const { return m_literal; }

  IDnsAdapterEnv& m_env;
  std::string m_host;
  PAL_IPADDR m_hostAddress;
  bool m_literal = false;
  bool m_origin;
  uint64_t m_requestId = 0;
  uint64_t m_timerId = 0;
  std::set<IDnsParserListener*> m_waiting;
  bool m_rotateV4 = true;
  bool m_multiIp = false;
  int m_chiefFamily = 0;
  uint32_t m_v4Weight = 5, m_v6Weight = 3;
  float m_ratio = 5.0f / 3.0f;
  PAL_IPADDR m_fallback;
  MultiAddrInfo m_info;
  // Deferred answers and callbacks check it: they do nothing once the
  // adapter is gone.
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace corvekit
