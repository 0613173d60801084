#include "dns_parser/local_host_table.h"

#include <json/value.h>

#include "dns_parser/dns_parse_cache.h"
#include "utility/json_text.h"

namespace {

// The entry of one element; no addresses when it is malformed.
LocalHostEntry EntryOf(const Json::Value& element) {
  LocalHostEntry entry;
  if (!element.isObject()) return entry;
  const Json::Value* domain = element.find("domain", "domain" + 6);
  if (domain == nullptr || !domain->isString() || domain->asString().empty()) return entry;
  const Json::Value* hosts = element.find("hosts", "hosts" + 5);
  if (hosts == nullptr || !hosts->isArray()) return entry;
  for (const Json::Value& host : *hosts) {
    if (entry.addrs.size() >= kDnsCacheMaxAddrs) break;
    if (!host.isString()) continue;
    const std::string text = host.asString();
    if (text.empty()) continue;
    PAL_IPADDR address;
    if (pal_try_convert_host2address(text.c_str(), address) == 1) entry.addrs.push_back(address);
  }
  entry.domain = domain->asString();
  return entry;
}

}  // namespace

bool ParseLocalHostTable(const char* json, uint32_t length, std::vector<LocalHostEntry>& out) {
  if (json == nullptr || length > kLocalHostTableMaxLength) return false;
  Json::Value root;
  if (!ParseJsonText(json, length, root) || !root.isArray()) return false;
  std::vector<LocalHostEntry> entries;
  for (const Json::Value& element : root) {
    LocalHostEntry entry = EntryOf(element);
    if (!entry.addrs.empty()) entries.push_back(std::move(entry));
  }
  out.swap(entries);
  return true;
}
