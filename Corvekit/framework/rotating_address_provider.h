// The framework build's address provider of HTTP, FTP and QSTP resources:
// the resource's pipes take their addresses from the rotation of
// ResourceDnsAdapter (resource_dns_adapter.h) instead of one resolution per
// request. A pipe's address counts as open from the answer until the pipe
// asks again or goes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Corvekit/framework/resource_dns_adapter.h"
#include "http_pipe/resource_dns_adapter.h"

namespace corvekit {

class RotatingAddressProvider : public ::ResourceDnsAdapter {
 public:
  RotatingAddressProvider(const std::string& host, bool origin, int32_t flags,
                          IDnsAdapterEnv& env = EngineDnsAdapterEnv());
  ~RotatingAddressProvider() override;
  // The setting decides whether the rotation cycles through each family's
  // addresses or keeps to the first of each.
  bool TryOpenMultiIp() override { return m_rotation.TryOpenMultiIp(); }

  int32_t QueryIpAddress(::IDnsParserListener* listener) override;
  int32_t QueryIpAddress(::IDnsParserListener* listener, const std::string& host) override;
  void Detach(::IDnsParserListener* listener) override;
  void NotifyIpAddressValid(const PAL_IPADDR& address, bool good) override;
  void NotifyIpAddressValid(const PAL_IPADDR& address, bool good, const std::string& host) override;
  // Judged under the resolution the pipe's address came from: an outcome
  // of an address from before a refresh or a redirect changes no list.
  void NotifyPipeAddressValid(::IDnsParserListener* pipe, const PAL_IPADDR& address, bool good,
                              const std::string* host = nullptr) override;

  bool IsDnsMultiIp() const override { return m_rotation.IsDnsMultiIp(); }

  corvekit::ResourceDnsAdapter& Rotation() { return m_rotation; }

 private:
  // One pipe as the rotation sees it.
  struct Pipe : corvekit::IDnsParserListener {
    RotatingAddressProvider* owner = nullptr;
    ::IDnsParserListener* pipe = nullptr;
    bool holds = false;  // an address is handed out to the pipe
    PAL_IPADDR address;
    bool answered = false;      // an address was handed out once
    uint64_t resolutionId = 0;  // of the last address handed out
    void OnDnsParseFinish(int result, const PAL_IPADDR& a, uint64_t resolutionId,
                          const TAG_DNS_RESPONSE_DATA* response) override;
  };
  Pipe& PipeOf(::IDnsParserListener* listener);
  void GiveBack(Pipe& p);

  corvekit::ResourceDnsAdapter m_rotation;
  std::map<::IDnsParserListener*, std::unique_ptr<Pipe>> m_pipes;
};

// The factory the framework installs for its resources.
::ResourceDnsAdapter* MakeRotatingAddressProvider(const std::string& host, bool origin,
                                                  int32_t flags);

}  // namespace corvekit
