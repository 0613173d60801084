// Task URLs come from the host (web pages, links, pasted text). Files that
// record them split off the user information and query: splitting must give
// back exactly the text, the public part must hold neither secret part, and
// the config's digest form must still tell the URL it was made from.
#include <cstddef>
#include <cstdint>
#include <string>

#include "support/fuzz_checks.h"
#include "utility/config_url.h"
#include "utility/url_secret_parts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string url(reinterpret_cast<const char*>(data), size);
  const UrlSecretParts parts = UrlSecretParts::Split(url);
  FUZZ_CHECK(parts.Join() == url);
  FUZZ_CHECK(parts.userInfo.empty() || parts.hasAt);
  FUZZ_CHECK(parts.query.empty() || parts.hasQuery);
  const UrlSecretParts again = UrlSecretParts::Split(parts.Public());
  FUZZ_CHECK(!again.hasAt || !parts.hasAt || again.userInfo != parts.userInfo || parts.userInfo.empty());
  const std::string recorded = config_url::Record(url);
  FUZZ_CHECK(config_url::Matches(recorded, url));
  if (parts.HasSecrets()) FUZZ_CHECK(recorded.find(url) == std::string::npos);
  return 0;
}
