#include "dns_parser/dns_wrap.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dns_parser/dns_parse_cache.h"
#include "dns_parser/dns_pool_parser.h"
#include "dns_parser/local_host_table.h"
#include "utility/qj_errno.h"

namespace {

bool Started() { return DnsPoolParser::GetInstance() != nullptr; }

// The host-supplied resolver of this start of the layer, when installed.
OuterDnsParser* s_outer = nullptr;

OuterDnsParser* InstalledOuter() {
  // A resolver still shutting down from an earlier start serves nothing.
  return Started() && s_outer != nullptr && s_outer->IsInstalled() && !s_outer->IsStopping()
             ? s_outer
             : nullptr;
}

}  // namespace

int qj_dns_wrap_init() {
  if (Started()) return 0;
  DnsPoolParser* pool = DnsPoolParser::CreateInstance();
  if (pool == nullptr) return QJ_ERR_NO_MEMORY;
  int err = pool->Init();
  if (err != 0) {
    DnsPoolParser::DestroyInstance();
    return err;
  }
  s_outer = OuterDnsParser::CreateInstance();
  return 0;
}

int qj_dns_wrap_uninit() {
  if (!Started()) return QJ_ERR_DNS_NOT_STARTED;
  DnsPoolParser::DestroyInstance();
  if (s_outer != nullptr) {
    // Installed: shuts down and frees itself once no host query runs.
    OuterDnsParser::DestroyInstance();
    s_outer = nullptr;
  }
  return 0;
}

int qj_parse_dns(const char* host, msg_callback callback, void* user, uint64_t* msgID,
                 int32_t priority, int kinds) {
  DnsPoolParser* pool = DnsPoolParser::GetInstance();
  if (pool == nullptr) return QJ_ERR_DNS_NOT_STARTED;
  OuterDnsParser* outer = InstalledOuter();
  if (outer != nullptr && (kinds & outer->Kinds()) != 0)
    return outer->Parse(host, callback, user, priority, msgID);
  return pool->Parse(host, callback, user, priority, msgID);
}

int qj_dns_vote(const char* host, const PAL_IPADDR& address, bool ok) {
  DnsPoolParser* pool = DnsPoolParser::GetInstance();
  if (pool == nullptr) return QJ_ERR_DNS_NOT_STARTED;
  if (host == nullptr || std::strlen(host) > kDnsHostMaxLen) return QJ_ERR_INVALID_ARG;
  OuterDnsParser* outer = InstalledOuter();
  if (outer != nullptr) return outer->Vote(host, address, ok);
  return pool->Vote(host, address, ok);
}

int qj_dns_from_cache(const char* host, PAL_IPADDR& address) {
  DnsParseCache* cache = Started() ? DnsParseCache::GetInstance() : nullptr;
  if (cache == nullptr) return QJ_ERR_DNS_NOT_STARTED;
  uint32_t capacity = 1;
  return cache->Get(host, &address, &capacity, nullptr);
}

int qj_dns_cancel(uint64_t msgID) {
  DnsPoolParser* pool = DnsPoolParser::GetInstance();
  if (pool == nullptr) return QJ_ERR_DNS_NOT_STARTED;
  OuterDnsParser* outer = InstalledOuter();
  if (outer != nullptr && outer->HasRegistration(msgID)) return outer->Cancel(msgID);
  return pool->Cancel(msgID);
}

int qj_set_local_host_resolve(const char* json, uint32_t json_len, const char* extra,
                              uint32_t extra_len) {
  (void)extra;
  (void)extra_len;
  DnsParseCache* cache = Started() ? DnsParseCache::GetInstance() : nullptr;
  if (cache == nullptr) return QJ_ERR_DNS_NOT_STARTED;
  if (json == nullptr) return QJ_ERR_DNS_LOCAL_TABLE_INVALID;
  // Exactly the given bytes: the host's buffer need not end in NUL. A
  // refused table leaves the old one in place.
  std::vector<LocalHostEntry> entries;
  if (!ParseLocalHostTable(json, json_len, entries)) return QJ_ERR_DNS_LOCAL_TABLE_INVALID;
  cache->SetOperationBucket(1);
  cache->Clear();
  for (const LocalHostEntry& entry : entries) {
    cache->Set(entry.domain.c_str(), entry.addrs.data(), static_cast<uint32_t>(entry.addrs.size()));
  }
  cache->SetOperationBucket(0);
  return 0;
}

int qj_set_dns_interface(QJFN_DNSQueryCallback query, QJFN_DNSReportCallback report, void* user,
                         int kinds) {
  if (!Started() || s_outer == nullptr) return QJ_ERR_DNS_NOT_STARTED;
  if (s_outer->IsInstalled()) return QJ_ERR_DNS_INTERFACE_SET;
  return s_outer->Init(query, report, user, kinds);
}

int qj_get_dns_interface_flag() {
  OuterDnsParser* outer = InstalledOuter();
  return outer != nullptr ? outer->Kinds() : 0;
}
