// The UPnP gateway over MiniUPnPc. Its calls changed over the library's
// versions; MINIUPNPC_API_VERSION picks the form.
#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>
#include <miniupnpc/upnperrors.h>

#include <cstring>

#include "ptl/transport/upnp/upnp_gateway.h"

namespace PTL {

namespace {

class MiniUPnPcGateway : public UPnPGateway {
 public:
  int Discover(int delayMs, std::string& controlURL, std::string& serviceType,
               std::string& lanAddress, int& error) override {
    error = 0;
    UPNPDev* list = upnpDiscover(delayMs, nullptr, nullptr, UPNP_LOCAL_PORT_ANY, 0, 2, &error);
    if (list == nullptr) return 401;
    UPNPUrls urls{};
    IGDdatas data{};
    char lan[64] = {};
#if MINIUPNPC_API_VERSION >= 18
    char wan[64] = {};
    int r = UPNP_GetValidIGD(list, &urls, &data, lan, sizeof(lan), wan, sizeof(wan));
#else
    int r = UPNP_GetValidIGD(list, &urls, &data, lan, sizeof(lan));
#endif
    int result = 0;
    if (r <= 0 || lan[0] == '\0' || std::strcmp(lan, "0.0.0.0") == 0) {
      error = r;
      result = 402;
    } else {
      controlURL = urls.controlURL != nullptr ? urls.controlURL : "";
      serviceType = data.first.servicetype;
      lanAddress = lan;
    }
    if (r > 0) FreeUPNPUrls(&urls);
    freeUPNPDevlist(list);
    return result;
  }

  int GetExternalIPAddress(const std::string& controlURL, const std::string& serviceType,
                           std::string& ip) override {
    char buf[64] = {};
    int r = UPNP_GetExternalIPAddress(controlURL.c_str(), serviceType.c_str(), buf);
    ip = buf;
    return r;
  }

  int GetSpecificPortMappingEntry(const std::string& controlURL, const std::string& serviceType,
                                  const std::string& externalPort, const std::string& protocol,
                                  UPnPMappingEntry& out) override {
    char client[64] = {}, port[16] = {}, desc[80] = {}, enabled[16] = {}, lease[16] = {};
    int r = UPNP_GetSpecificPortMappingEntry(controlURL.c_str(), serviceType.c_str(),
                                             externalPort.c_str(), protocol.c_str(), nullptr,
                                             client, port, desc, enabled, lease);
    out = UPnPMappingEntry{externalPort, client, port, protocol, desc, "", lease};
    return r;
  }

  int GetGenericPortMappingEntry(const std::string& controlURL, const std::string& serviceType,
                                 const std::string& index, UPnPMappingEntry& out) override {
    char ext[16] = {}, client[64] = {}, port[16] = {}, proto[8] = {}, desc[80] = {},
         enabled[16] = {}, host[64] = {}, lease[16] = {};
    int r = UPNP_GetGenericPortMappingEntry(controlURL.c_str(), serviceType.c_str(), index.c_str(),
                                            ext, client, port, proto, desc, enabled, host, lease);
    out = UPnPMappingEntry{ext, client, port, proto, desc, host, lease};
    return r;
  }

  int AddPortMapping(const std::string& controlURL, const std::string& serviceType,
                     const std::string& externalPort, const std::string& internalPort,
                     const std::string& client, const std::string& description,
                     const std::string& protocol, const std::string& leaseSeconds) override {
    return UPNP_AddPortMapping(controlURL.c_str(), serviceType.c_str(), externalPort.c_str(),
                               internalPort.c_str(), client.c_str(), description.c_str(),
                               protocol.c_str(), nullptr, leaseSeconds.c_str());
  }

  int DeletePortMapping(const std::string& controlURL, const std::string& serviceType,
                        const std::string& externalPort, const std::string& protocol) override {
    return UPNP_DeletePortMapping(controlURL.c_str(), serviceType.c_str(), externalPort.c_str(),
                                  protocol.c_str(), nullptr);
  }

  std::string ErrorText(int error) override {
    const char* t = strupnperror(error);
    return t != nullptr ? t : "";
  }
};

}  // namespace

std::unique_ptr<UPnPGateway> CreateMiniUPnPcGateway() {
  return std::make_unique<MiniUPnPcGateway>();
}

}  // namespace PTL
