// A task proxy's address as QJSetHttpProxy hands it over: the split into
// host and login, and the host-only text that logs and statistics show.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Corvekit/framework/framework_http_proxy.h"
#include "support/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string address(reinterpret_cast<const char*>(data), size);
  const corvekit::ProxyAddress split = corvekit::SplitProxyAddress(address);
  FUZZ_CHECK(split.host.size() + split.user.size() + split.password.size() <= address.size());
  // The host never carries the login's separator.
  FUZZ_CHECK(split.host.find('@') == std::string::npos);
  const std::string shown = corvekit::ProxyHostForLog(reinterpret_cast<const char*>(data), static_cast<uint32_t>(size));
  FUZZ_CHECK(shown.size() <= size);
  FUZZ_CHECK(shown.find('@') == std::string::npos);
  return 0;
}
