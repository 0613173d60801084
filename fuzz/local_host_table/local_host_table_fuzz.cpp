// The local host table is text the host application hands the engine.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dns_parser/dns_parse_cache.h"
#include "dns_parser/local_host_table.h"
#include "support/fuzz_checks.h"

// Parses the input as one table and checks the bounds of what was accepted; a refused table ends
// the run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A larger size would wrap in the 32-bit cast below.
  if (size > UINT32_MAX) return 0;
  std::vector<LocalHostEntry> entries;
  if (!ParseLocalHostTable(reinterpret_cast<const char*>(data), static_cast<uint32_t>(size), entries)) return 0;
  // Reached only on acceptance, so an overlong table has to be refused, not cut short.
  FUZZ_CHECK(size <= kLocalHostTableMaxLength);
  for (const LocalHostEntry& e : entries) {
    FUZZ_CHECK(!e.domain.empty());
    FUZZ_CHECK(!e.addrs.empty() && e.addrs.size() <= kDnsCacheMaxAddrs);
  }
  return 0;
}
