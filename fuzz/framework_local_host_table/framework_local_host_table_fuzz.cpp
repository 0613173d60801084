// The local host table the host application hands the framework build: any
// text, read as exactly its length, loaded into the shared cache; every
// domain it keeps answers with 1 to 12 addresses.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Corvekit/framework/framework_dns.h"
#include "dns_parser/dns_parse_cache.h"
#include "dns_parser/dns_pool_parser.h"
#include "dns_parser/local_host_table.h"
#include "support/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The pool object only (no threads): the entry point needs it to exist.
  static DnsPoolParser* pool = DnsPoolParser::CreateInstance();
  (void)pool;
  if (size > UINT32_MAX) return 0;
  // A copy without a terminator, so reading past the length shows.
  std::vector<char> text(data, data + size);
  int ret = corvekit::fwdns::qj_set_localhost_resolve(text.data(), static_cast<uint32_t>(size), nullptr, 0);
  std::vector<LocalHostEntry> entries;
  bool parsed = ParseLocalHostTable(text.data(), static_cast<uint32_t>(size), entries);
  FUZZ_CHECK(ret == (parsed ? 0 : 119203));
  if (!parsed) return 0;
  for (const LocalHostEntry& e : entries) {
    if (e.domain.size() > kDnsHostMaxLen) continue;
    PAL_IPADDR out[kDnsCacheMaxAddrs];
    uint32_t cap = kDnsCacheMaxAddrs;
    if (DnsParseCache::GetInstance()->Get(e.domain.c_str(), out, &cap, nullptr) == 0) {
      FUZZ_CHECK(cap >= 1 && cap <= kDnsCacheMaxAddrs);
    }
  }
  return 0;
}
