#include "Corvekit/framework/framework_http_proxy.h"

#include "task_manager/fuzzy_task.h"
#include "task_manager/hls_task.h"

namespace corvekit {

ProxyAddress SplitProxyAddress(const std::string& address) {
  ProxyAddress out;
  const size_t at = address.rfind('@');
  if (at == std::string::npos) {
    out.host = address;
    return out;
  }
  out.host = address.substr(at + 1);
  const std::string login = address.substr(0, at);
  const size_t colon = login.find(':');
  out.user = login.substr(0, colon);
  if (colon != std::string::npos) out.password = login.substr(colon + 1);
  return out;
}

std::string ProxyHostForLog(const char* address, uint32_t length) {
  if (address == nullptr) return std::string();
  size_t n = 0;
  while (n < length && address[n] != '\0') ++n;
  return SplitProxyAddress(std::string(address, n)).host;
}

bool ApplyHttpProxy(Task* task, const std::string& address, uint16_t port) {
  if (task == nullptr) return false;
  const ProxyAddress split = SplitProxyAddress(address);
  const HLSProxyInfo proxy{split.host, split.user, split.password, port};
  if (auto* hls = dynamic_cast<HLSTask*>(task)) {
    hls->SetHttpProxy(proxy);
    return true;
  }
  if (auto* fuzzy = dynamic_cast<FuzzyTask*>(task)) {
    FuzzyTask::Proxy record = fuzzy->GetProxy();
    record.host = split.host;
    record.user = split.user;
    record.password = split.password;
    record.port = port;
    fuzzy->SetProxy(record);
    if (HLSTask* part = fuzzy->GetHlsTask()) part->SetHttpProxy(proxy);
    if (FuzzySubTask* part = fuzzy->GetP2spTask()) part->SetHttpProxy(proxy);
    return true;
  }
  return false;
}

}  // namespace corvekit
