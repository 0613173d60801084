// What the UPnP client asks of an Internet Gateway Device, one blocking
// call each (run on the client's worker thread). The one real
// implementation speaks through MiniUPnPc; tests put a scripted gateway in
// its place.
#pragma once

#include <memory>
#include <string>

namespace PTL {

struct UPnPMappingEntry {
  std::string externalPort;
  std::string client;
  std::string internalPort;
  std::string protocol;
  std::string description;
  std::string remoteHost;
  std::string lease;
};

class UPnPGateway {
 public:
  virtual ~UPnPGateway() = default;
  // 0 with the gateway's control URL, service type and this host's LAN
  // address; 401 when no device answered, 402 when none is a valid gateway
  // (the library's own error goes to `error`).
  virtual int Discover(int delayMs, std::string& controlURL, std::string& serviceType,
                       std::string& lanAddress, int& error) = 0;
  // The library's result; 0 with the address.
  virtual int GetExternalIPAddress(const std::string& controlURL, const std::string& serviceType,
                                   std::string& ip) = 0;
  virtual int GetSpecificPortMappingEntry(const std::string& controlURL,
                                          const std::string& serviceType,
                                          const std::string& externalPort,
                                          const std::string& protocol, UPnPMappingEntry& out) = 0;
  virtual int GetGenericPortMappingEntry(const std::string& controlURL,
                                         const std::string& serviceType, const std::string& index,
                                         UPnPMappingEntry& out) = 0;
  virtual int AddPortMapping(const std::string& controlURL, const std::string& serviceType,
                             const std::string& externalPort, const std::string& internalPort,
                             const std::string& client, const std::string& description,
                             const std::string& protocol, const std::string& leaseSeconds) = 0;
  virtual int DeletePortMapping(const std::string& controlURL, const std::string& serviceType,
                                const std::string& externalPort, const std::string& protocol) = 0;
  virtual std::string ErrorText(int error) = 0;
};

// The gateway reached through MiniUPnPc (SSDP discovery on IPv4, TTL 2).
std::unique_ptr<UPnPGateway> CreateMiniUPnPcGateway();

}  // namespace PTL
