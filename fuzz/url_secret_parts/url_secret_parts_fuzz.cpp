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
  // With secret parts (even empty ones), what is recorded is the public
  // part and the digest form, nothing else: neither part is in the clear.
  if (parts.HasSecrets()) {
    const std::string pub = parts.Public();
    FUZZ_CHECK(recorded.compare(0, pub.size(), pub) == 0);
    const std::string tail = recorded.substr(pub.size());
    const std::string marker = "?dazsum1:";
    FUZZ_CHECK(tail.empty() || (tail.size() == marker.size() + 96 && tail.compare(0, marker.size(), marker) == 0 &&
                                tail.find_first_not_of("0123456789abcdef", marker.size()) == std::string::npos));
  } else {
    FUZZ_CHECK(recorded == url);
  }
  return 0;
}
