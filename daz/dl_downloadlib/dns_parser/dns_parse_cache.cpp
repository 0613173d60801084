/*
 * Caches the addresses of each host in hash chains, spread over two buckets. Lookups ask the
 * operation bucket first and fall back to the main one, and votes go to both. Set, Append, Remove
 * and Clear touch only the bucket chosen with SetOperationBucket. Inside an entry, votes reorder
 * the addresses and set their weights, while a lookup moves just the rotation index that decides
 * which address is handed out first.
 */
#include "dns_parser/dns_parse_cache.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "utility/pal_time.h"
#include "utility/qj_errno.h"
#include "utility/slog.h"

namespace {

SLogId s_logId("DnsParseCache");

// Overlong names are refused, not shortened: a cut name would never equal the full one in find.
bool HostOk(const char* host) { return host != nullptr && std::strlen(host) <= kDnsHostMaxLen; }

// One unit for all buckets. An entry's storeTime keeps the unit in force when it was written, so
// the switch belongs before the first Set.
bool g_agesInSeconds = false;

uint32_t NowTick() { return DnsParseCacheBucket::Now(); }

// Ticks of the entries' clock in `ms` milliseconds.
uint32_t Ticks(uint32_t ms) { return g_agesInSeconds ? ms / 1000 : ms; }

bool Contains(const PAL_IPADDR* addrs, uint32_t count, const PAL_IPADDR& addr) {
  for (uint32_t i = 0; i < count; ++i) {
    if (addrs[i] == addr) return true;
  }
  return false;
}

}  // namespace

// A length of 0 means the whole text up to its terminator. For "ab" the hash is 97 * 131 + 98 =
// 12805.
uint32_t keyHash(const char* text, uint32_t length) {
  if (text == nullptr) return 0;
  if (length == 0) length = static_cast<uint32_t>(std::strlen(text));
  uint32_t hash = 0;
  for (uint32_t i = 0; i < length; ++i) hash = hash * 131 + static_cast<uint8_t>(text[i]);
  return hash & 0x7FFFFFFF;
}

// The upper half hashes the text forwards and the lower half backwards: "ab" gives 12805 and
// 12935.
uint64_t keyHash64(const char* text, uint32_t length) {
  if (text == nullptr) return 0;
  if (length == 0) length = static_cast<uint32_t>(std::strlen(text));
  uint32_t high = 0;
  uint32_t low = 0;
  for (uint32_t i = 0; i < length; ++i) {
    high = high * 131 + static_cast<uint8_t>(text[i]);
    low = low * 131 + static_cast<uint8_t>(text[length - 1 - i]);
  }
  return (static_cast<uint64_t>(high) << 32) | low;
}

// ---- bucket ----

void DnsParseCacheBucket::SetAgesInSeconds(bool on) { g_agesInSeconds = on; }

uint32_t DnsParseCacheBucket::Now() {
  const uint64_t ms = pal_current_tick_ms();
  // Divided before the cast, so the seconds come from the full 64-bit tick. In milliseconds the
  // result wraps after about 49.7 days, which the unsigned subtractions of ages allow for.
  return static_cast<uint32_t>(g_agesInSeconds ? ms / 1000 : ms);
}

DnsParseCacheBucket::DnsParseCacheBucket(uint32_t ttl_seconds) : m_ttl(ttl_seconds) {}

DnsParseCacheBucket::~DnsParseCacheBucket() { Clear(); }

bool DnsParseCacheBucket::Expired(const StuDnsCacheContent* entry, uint32_t now) const {
  if (m_ttl == 0) return false;
  uint32_t age = now - entry->storeTime;  // modulo 2^32: right however long the tick has run
  // Widened to 64 bits because the limit times 1000 can exceed 32 bits. An entry exactly at the
  // limit still counts: with 60 seconds it expires at 60001 ms.
  return static_cast<uint64_t>(age) > static_cast<uint64_t>(m_ttl) * (g_agesInSeconds ? 1 : 1000);
}

// Walks by the address of the link, so removing the head needs no special case. Callers must go on
// from the returned head, since the old one may have been deleted.
StuDnsCacheContent* DnsParseCacheBucket::washTimeExpire(uint32_t chain, uint32_t now) {
  StuDnsCacheContent** link = &m_chains[chain];
  while (*link != nullptr) {
    StuDnsCacheContent* entry = *link;
    if (Expired(entry, now)) {
      *link = entry->next;
      delete entry;
    } else {
      link = &entry->next;
    }
  }
  return m_chains[chain];
}

// Expired entries are deleted only in the chain being searched, so a pointer from an earlier find
// may be dead after the next. The chain index is stored on a miss too, for Set to insert there.
// Names are compared with case.
StuDnsCacheContent* DnsParseCacheBucket::find(const char* host, uint32_t* chain) {
  uint32_t index = keyHash(host) % kDnsCacheChains;
  if (chain != nullptr) *chain = index;
  StuDnsCacheContent* entry = m_ttl != 0 ? washTimeExpire(index, NowTick()) : m_chains[index];
  for (; entry != nullptr; entry = entry->next) {
    if (std::strcmp(entry->host, host) == 0) return entry;
  }
  return nullptr;
}

// Returns 0 when the addresses match in any order, so that Set can keep the order and weights
// learned from votes.
int DnsParseCacheBucket::cacheRefreshOrNot(const StuDnsCacheContent* entry, const PAL_IPADDR* addrs,
                                           uint32_t count) {
  if (count != entry->ipCount) return 1;
  for (uint32_t i = 0; i < entry->ipCount; ++i) {
    if (!Contains(addrs, count, entry->ipAddrs[i])) return 1;
  }
  return 0;
}

void DnsParseCacheBucket::Fill(StuDnsCacheContent* entry, const PAL_IPADDR* addrs, uint32_t count,
                               uint32_t now) {
  uint32_t n = std::min(count, kDnsCacheMaxAddrs);
  for (uint32_t i = 0; i < kDnsCacheMaxAddrs; ++i) {
    entry->weigh[i] = 0;
    entry->ipAddrs[i] = i < n ? addrs[i] : PAL_IPADDR();
  }
  // Weights: 2 is the fresh first address, 1 worked, 0 is untried, -1 failed.
  entry->weigh[0] = 2;
  entry->idxOfOrderTry = 0;
  entry->ipCount = n;
  entry->storeTime = now;
}

int DnsParseCacheBucket::Get(const char* host, PAL_IPADDR* out, uint32_t* capacity, uint32_t* age) {
  if (!HostOk(host)) return QJ_ERR_INVALID_ARG;
  StuDnsCacheContent* entry = find(host, nullptr);
  if (entry == nullptr) {
    if (capacity != nullptr) *capacity = 0;
    return -1;
  }
  // A null capacity asks for one address.
  uint32_t asked = capacity != nullptr ? *capacity : 1;
  // Reported in milliseconds in either unit: stored at second 10 and read at second 12 gives 2000.
  if (age != nullptr)
    *age = m_ttl == 0 ? 0 : (NowTick() - entry->storeTime) * (g_agesInSeconds ? 1000 : 1);
  uint32_t copied = out != nullptr ? std::min(entry->ipCount, asked) : 0;
  for (uint32_t i = 0; i < copied; ++i) out[i] = entry->ipAddrs[i];
  if (capacity != nullptr) *capacity = copied;
  SLOG_INFO(
      s_logId,
      "get %s hit.rtnAvaSize=%u, rtnRealSize=%u, ipCount=%u, idxOfOrderTry=%hhd, weigh[0]=%hhd",
      host, asked, copied, entry->ipCount, entry->idxOfOrderTry, entry->weigh[0]);

  // Rotation: the stored order is never changed by a lookup; only the first
  // address handed out moves.
  int32_t r = entry->idxOfOrderTry;
  if (r < 0 || static_cast<uint32_t>(r) >= entry->ipCount) return 0;
  // Swaps the chosen address to the front of the output. With A B C stored and position 2, room
  // for three gives C B A; room for two gives C B, and A is left out.
  auto offer = [&](int32_t position) {
    if (copied == 0) return;
    PAL_IPADDR first = out[0];
    out[0] = entry->ipAddrs[position];
    if (static_cast<uint32_t>(position) < copied) out[position] = first;
  };
  int8_t w0 = entry->weigh[0];
  // While the first address is untried or failed, the others without a success take turns in
  // front. If it has worked, only addresses of weight 1 take turns: weights 1 1 0 give A, B, A, B.
  // A fresh first address (2) stays in front.
  if (r > 0 && (w0 == 0 || w0 == -1)) {
    if (entry->weigh[r] <= 0) offer(r);
  } else if (w0 == 1) {
    if (entry->weigh[r] != 1) {
      r = 0;
    } else if (r > 0) {
      offer(r);
    }
  }
  ++r;
  if (static_cast<uint32_t>(r) >= entry->ipCount) r = 0;
  entry->idxOfOrderTry = static_cast<int8_t>(r);
  return 0;
}

int DnsParseCacheBucket::Set(const char* host, const PAL_IPADDR* addrs, uint32_t count) {
  if (!HostOk(host) || addrs == nullptr || count < 1 || count > 255) return QJ_ERR_INVALID_ARG;
  uint32_t chain = 0;
  StuDnsCacheContent* entry = find(host, &chain);
  uint32_t now = NowTick();
  if (entry != nullptr) {
    // A recently stored entry is left untouched, even if the new addresses differ.
    if (now - entry->storeTime <= Ticks(kDnsCacheFreezeMs)) return 0;
    // Renewed before the comparison, so an unchanged answer prolongs the entry without losing its
    // votes.
    entry->storeTime = now;
    if (cacheRefreshOrNot(entry, addrs, count) == 0) return 0;
    Fill(entry, addrs, count, now);
    return 0;
  }
  entry = new (std::nothrow) StuDnsCacheContent();
  if (entry == nullptr) return QJ_ERR_NO_MEMORY;
  std::strncpy(entry->host, host, kDnsHostMaxLen);
  Fill(entry, addrs, count, now);
  entry->next = m_chains[chain];
  m_chains[chain] = entry;
  return 0;
}

int DnsParseCacheBucket::Append(const char* host, const PAL_IPADDR& addr) {
  if (!HostOk(host)) return QJ_ERR_INVALID_ARG;
  uint32_t chain = 0;
  StuDnsCacheContent* entry = find(host, &chain);
  if (entry != nullptr) {
    if (entry->ipCount >= kDnsCacheMaxAddrs) return QJ_ERR_NO_SPARE_NODE;
    entry->ipAddrs[entry->ipCount] = addr;
    // Untried. The store time is not renewed, so an appended address expires with the rest of the
    // entry.
    entry->weigh[entry->ipCount] = 0;
    ++entry->ipCount;
    return 0;
  }
  return Set(host, &addr, 1);
}

int DnsParseCacheBucket::Remove(const char* host) {
  if (!HostOk(host)) return -1;
  // Walks the chain itself and skips find, so an expired entry is still found and removed with
  // result 0.
  uint32_t chain = keyHash(host) % kDnsCacheChains;
  for (StuDnsCacheContent** link = &m_chains[chain]; *link != nullptr; link = &(*link)->next) {
    if (std::strcmp((*link)->host, host) == 0) {
      StuDnsCacheContent* entry = *link;
      *link = entry->next;
      delete entry;
      return 0;
    }
  }
  return -1;
}

void DnsParseCacheBucket::Clear() {
  for (StuDnsCacheContent*& head : m_chains) {
    while (head != nullptr) {
      StuDnsCacheContent* entry = head;
      head = entry->next;
      delete entry;
    }
  }
}

// Moves a working address up behind the leading good ones and a failed one to the end. From A B C
// with weights 2 0 0, a success for C gives A C B with 2 1 0; a failure for A instead gives B C A
// with 0 0 -1. Unknown hosts and addresses change nothing and return 0.
int DnsParseCacheBucket::NotifyIpAddressValid(const char* host, const PAL_IPADDR& addr, bool ok) {
  if (!HostOk(host)) return QJ_ERR_INVALID_ARG;
  StuDnsCacheContent* entry = find(host, nullptr);
  if (entry == nullptr || entry->ipCount == 0) return 0;
  const int8_t v = ok ? 1 : -1;
  const int32_t count = static_cast<int32_t>(entry->ipCount);
  int32_t lead = 0;  // length of the leading run of positions known to work (or fresh)
  for (int32_t j = 0; j < count; ++j) {
    if (lead == j && entry->weigh[j] > 0) lead = j + 1;
    if (!(entry->ipAddrs[j] == addr)) continue;
    // Fresh counts as untried here, so a first failure can still push the address back.
    int8_t w = entry->weigh[j] == 2 ? 0 : entry->weigh[j];
    if (v > w && j > lead) {
      PAL_IPADDR voted = entry->ipAddrs[j];
      for (int32_t k = j; k > lead; --k) {
        entry->ipAddrs[k] = entry->ipAddrs[k - 1];
        entry->weigh[k] = entry->weigh[k - 1];
      }
      entry->ipAddrs[lead] = voted;
      entry->weigh[lead] = 1;
      if (entry->weigh[entry->idxOfOrderTry] != 1) entry->idxOfOrderTry = 0;
    } else if (w > v && j != count - 1) {
      // The addresses behind j slide down one place; the index follows so that it stays on the
      // same address.
      if (entry->idxOfOrderTry > 0 && j < entry->idxOfOrderTry) --entry->idxOfOrderTry;
      PAL_IPADDR voted = entry->ipAddrs[j];
      for (int32_t k = j; k < count - 1; ++k) {
        entry->ipAddrs[k] = entry->ipAddrs[k + 1];
        entry->weigh[k] = entry->weigh[k + 1];
      }
      entry->ipAddrs[count - 1] = voted;
      entry->weigh[count - 1] = -1;
    } else {
      // No move is needed: the address already stands in the right place, or the vote repeats the
      // last one.
      entry->weigh[j] = v;
    }
    // Only the first match takes the vote; after a shift the loop could meet the same address
    // again.
    break;
  }
  return 0;
}

// ---- cache ----

DnsParseCache::DnsParseCache() = default;

DnsParseCache::~DnsParseCache() { delete m_operation; }

DnsParseCacheBucket* DnsParseCache::Writable() {
  if (m_operationFlag != 1) return &m_main;
  // Created on first use with limit 0, so its entries never expire. The result is null if memory
  // runs out, which the callers check.
  if (m_operation == nullptr) m_operation = new (std::nothrow) DnsParseCacheBucket(0);
  return m_operation;
}

int DnsParseCache::Get(const char* host, PAL_IPADDR* out, uint32_t* capacity, uint32_t* age) {
  if (m_operation != nullptr) {
    uint32_t given = capacity != nullptr ? *capacity : 1;
    int ret = m_operation->Get(host, out, capacity, age);
    // Only a plain miss goes on to the main bucket; a refused host name returns at once.
    if (ret != -1) return ret;
    // The miss has set the capacity to 0; without restoring it the main bucket would copy nothing.
    if (capacity != nullptr) *capacity = given;
  }
  return m_main.Get(host, out, capacity, age);
}

int DnsParseCache::Set(const char* host, const PAL_IPADDR* addrs, uint32_t count) {
  DnsParseCacheBucket* bucket = Writable();
  return bucket == nullptr ? QJ_ERR_NO_MEMORY : bucket->Set(host, addrs, count);
}

int DnsParseCache::Append(const char* host, const PAL_IPADDR& addr) {
  DnsParseCacheBucket* bucket = Writable();
  return bucket == nullptr ? QJ_ERR_NO_MEMORY : bucket->Append(host, addr);
}

int DnsParseCache::Remove(const char* host) {
  DnsParseCacheBucket* bucket = Writable();
  return bucket == nullptr ? -1 : bucket->Remove(host);
}

void DnsParseCache::Clear() {
  DnsParseCacheBucket* bucket = Writable();
  if (bucket != nullptr) bucket->Clear();
}

int DnsParseCache::NotifyIpAddressValid(const char* host, const PAL_IPADDR& addr, bool ok) {
  if (m_operation != nullptr) m_operation->NotifyIpAddressValid(host, addr, ok);
  return m_main.NotifyIpAddressValid(host, addr, ok);
}

// Any flag but 1 selects the main bucket. Switching back keeps the operation bucket, and lookups
// still ask it first.
int DnsParseCache::SetOperationBucket(int flag) {
  m_operationFlag = flag == 1 ? 1 : 0;
  return m_operationFlag;
}
