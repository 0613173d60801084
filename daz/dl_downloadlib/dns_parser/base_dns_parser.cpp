/*
 * Gives the resolvers their shared access to the DNS cache and merges address lists. Constructor
 * and destructor take and release one cache reference, so the cache is there while a parser lives.
 * Lookups and votes still handle a null instance, answering -1.
 */
#include "dns_parser/base_dns_parser.h"

#include <cstring>
#include <new>

#include "dns_parser/dns_parse_cache.h"

BaseDnsParser::BaseDnsParser() { DnsParseCache::CreateInstance(); }

BaseDnsParser::~BaseDnsParser() { DnsParseCache::DestroyInstance(); }

int BaseDnsParser::Vote(const char* host, const PAL_IPADDR& address, bool ok) {
  DnsParseCache* cache = DnsParseCache::GetInstance();
  if (cache == nullptr) return -1;
  return cache->NotifyIpAddressValid(host, address, ok);
}

int64_t BaseDnsParser::TryHitCache(const char* host, DNS_RESPONSE_DATA** record) {
  // Cleared before the early returns, so a miss never leaves an old pointer with the caller.
  if (record != nullptr) *record = nullptr;
  DnsParseCache* cache = DnsParseCache::GetInstance();
  if (cache == nullptr || record == nullptr) return -1;
  auto* data = new (std::nothrow) DNS_RESPONSE_DATA();
  if (data == nullptr) return -1;
  // In: the room in ipAddrs. Out: the number of addresses written.
  uint32_t capacity = kDnsMaxResultAddrs;
  uint32_t age = 0;
  if (cache->Get(host, data->ipAddrs, &capacity, &age) != 0) {
    delete data;
    return -1;
  }
  std::strncpy(data->host, host, sizeof(data->host) - 1);
  data->ipCount = capacity;
  *record = data;
  // The mask keeps the age non-negative, so it cannot be mistaken for the -1 of a miss; it wraps
  // after 2^28 ms, about 3.1 days.
  return static_cast<int64_t>(age & 0x0FFFFFFF);
}

uint64_t BaseDnsParser::AlternateDualIPArray(const PAL_IPADDR* v4, uint64_t v4_count,
                                             const PAL_IPADDR* v6, uint64_t v6_count,
                                             PAL_IPADDR* out, uint64_t capacity) {
  uint64_t written = 0;
  uint64_t i4 = 0;
  uint64_t i6 = 0;
  while (written < capacity && (i4 < v4_count || i6 < v6_count)) {
    if (i4 < v4_count) out[written++] = v4[i4++];
    // Checked again because the IPv4 address just written may have filled the last slot.
    if (written < capacity && i6 < v6_count) out[written++] = v6[i6++];
  }
  return written;
}

void BaseDnsParser::LogDnsResponseData(const DNS_RESPONSE_DATA*) {}
