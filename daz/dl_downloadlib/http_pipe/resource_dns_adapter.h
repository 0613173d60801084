// ResourceDnsAdapter: resolves the host names of one resource for all of its
// data pipes.
//
// Requests of the pipes merge into one resolver query per host; a waiting
// pipe is answered 119204 once it has waited 25000 ms (origin) or 5500 ms
// (others) while the query goes on for later askers. Each answer picks one
// address between IPv4 and IPv6; IP literals are answered at once. The
// pipes' verdicts on addresses go back to the resolver's cache as votes.
// Everything runs on the engine's main thread; listeners may call back into
// the adapter from their callback.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dns_parser/base_dns_parser.h"
#include "utility/pal_socket.h"

class IDnsParserListener {
 public:
  // result 0 with an address, or an error with an empty IPv4 address;
  // exceptionInfo is the resolver's error text.
  virtual void OnDnsParseFinish(int result, const PAL_IPADDR& address,
                                const std::string& exceptionInfo) = 0;

 protected:
  ~IDnsParserListener() = default;
};

// The resolver the adapter asks; the engine's by default, a fake in tests.
class IDnsResolver {
 public:
  virtual ~IDnsResolver() = default;
  virtual int Parse(const char* host, msg_callback callback, void* user, uint64_t* id,
                    int32_t priority, int flags) = 0;
  virtual int Vote(const char* host, const PAL_IPADDR& address, bool ok) = 0;
  virtual int Cancel(uint64_t id) = 0;
};

class ResourceDnsAdapter {
 public:
  static const std::string sNoException;
  static constexpr const char* UNIVERSAL_HOST = "*.*";

  struct HostInfoGroup {
    PAL_IPADDR literal;
    bool isLiteral = false;
    bool preferV6Next = false;
    uint64_t queryId = 0;
    std::list<std::pair<IDnsParserListener*, uint64_t>> waiting;
  };

  // How a resource gets its adapter: a build may hand out another kind of
  // address provider (null: this class).
  using Factory = ResourceDnsAdapter* (*)(const std::string& host, bool isOrigin,
                                          int32_t queryFlags);
  static void SetFactory(Factory factory);
  static ResourceDnsAdapter* Make(const std::string& host, bool isOrigin, int32_t queryFlags);
  // Asks for the pipes to be spread over all of the host's addresses; true
  // when the provider does so. This class hands out one address at a time.
  virtual bool TryOpenMultiIp() { return false; }

  ResourceDnsAdapter(const std::string& host, bool isOrigin, int32_t queryFlags);
  virtual ~ResourceDnsAdapter();
  ResourceDnsAdapter(const ResourceDnsAdapter&) = delete;
  ResourceDnsAdapter& operator=(const ResourceDnsAdapter&) = delete;

  // 1 answered inside the call, 0 waiting, -1 empty host, else the
  // resolver's refusal (the listener is then not queued).
  virtual int32_t QueryIpAddress(IDnsParserListener* listener);
  virtual int32_t QueryIpAddress(IDnsParserListener* listener, const std::string& host);
  // Forgets every waiting entry of the listener (also when the pipe goes).
  virtual void Detach(IDnsParserListener* listener);
  virtual void NotifyIpAddressValid(const PAL_IPADDR& address, bool good);
  virtual void NotifyIpAddressValid(const PAL_IPADDR& address, bool good, const std::string& host);
  // The verdict of one pipe on the address it was handed (host: the host it
  // asked for, null for the resource's own). A provider that tells its
  // hand-outs apart judges by the pipe's; this class as above.
  virtual void NotifyPipeAddressValid(IDnsParserListener* pipe, const PAL_IPADDR& address,
                                      bool good, const std::string* host = nullptr);
  bool CanUseMoreV6(const std::string& host) const;
  // Whether the pipes are spread over several addresses of the host (a
  // provider that rotates them); this class hands out one at a time.
  virtual bool IsDnsMultiIp() const { return false; }

  void StartTimer();
  void StopTimer();
  static void Handle(int result, void* user, const DNS_RESPONSE_DATA* data);
  void HandleDnsParseResponse(int result, const DNS_RESPONSE_DATA* response);
  static void HandleTimeOut(uint64_t timerId, void* user, void* data);
  void HandleTimeOut();

  // Replaces the resolver of every adapter made afterwards (null: the
  // engine's). For tests.
  static void SetResolverForTest(IDnsResolver* resolver);

  const std::vector<std::string>& MoreV6Hosts() const { return m_moreV6Hosts; }
  int32_t InvalidV6Count() const { return m_invalidV6Count; }

 private:
  HostInfoGroup* FindGroup(const std::string& host);

  bool m_bOrigin;
  int32_t m_invalidV6Count = 0;
  uint32_t m_maxInvalidV6 = 6;
  std::vector<std::string> m_moreV6Hosts;
  std::string m_strHost;
  std::unordered_map<std::string, std::unique_ptr<HostInfoGroup>> m_groups;
  uint64_t m_lastWaitStamp = 0;
  uint64_t m_timerId = 0;
  int32_t m_queryFlags;
  IDnsResolver* m_resolver;
};
