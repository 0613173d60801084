// The process-wide DNS cache: for each host name up to twelve addresses in
// the order in which they should be tried. Callers vote on addresses after
// connecting; working ones climb, failing ones sink, and successive lookups
// offer the working (or, while none works, the untried) addresses first in
// turn.
//
// Two buckets: the main bucket keeps resolved addresses for 300 s; the
// operation bucket holds the local host table, never expires and is asked
// first. While the operation flag is 1 the writing calls (Set, Append,
// Remove, Clear) address the operation bucket.
//
// Single-threaded: used only on the thread that runs name resolution. The
// shared instance is created and released through SingletonEx (the
// resolvers hold the references). Ages come from pal_current_tick_ms, so
// tests move them with a PalManualClock.
#pragma once

#include <cstdint>

#include "utility/pal_socket.h"
#include "utility/singleton_ex.h"

constexpr uint32_t kDnsHostMaxLen = 128;
constexpr uint32_t kDnsCacheMaxAddrs = 12;
constexpr uint32_t kDnsCacheChains = 97;
constexpr uint32_t kDnsCacheTtlSeconds = 300;
// A store within this many milliseconds of the previous one changes nothing.
constexpr uint32_t kDnsCacheFreezeMs = 3000;

// Hash of a byte string (length 0: up to its NUL): hash * 131 + byte over
// the bytes, wrapping in 32 bits, top bit cleared. The empty string gives 0.
uint32_t keyHash(const char* text, uint32_t length = 0);
// High half: the same recurrence (top bit kept); low half: the recurrence
// over the bytes in reverse order.
uint64_t keyHash64(const char* text, uint32_t length = 0);

struct StuDnsCacheContent {
  char host[kDnsHostMaxLen + 1] = {};
  // Per position: 2 first address never voted on since stored, 0 no vote,
  // +1 last vote said it worked, -1 it failed. Moves with its address.
  int8_t weigh[kDnsCacheMaxAddrs] = {};
  int8_t idxOfOrderTry = 0;  // the position the next lookup may offer first
  PAL_IPADDR ipAddrs[kDnsCacheMaxAddrs];
  uint32_t ipCount = 0;
  uint32_t storeTime = 0;  // low 32 bits of the tick when stored or refreshed
  StuDnsCacheContent* next = nullptr;
};

class DnsParseCacheBucket {
 public:
  // ttl_seconds 0: entries never expire.
  explicit DnsParseCacheBucket(uint32_t ttl_seconds);
  ~DnsParseCacheBucket();
  DnsParseCacheBucket(const DnsParseCacheBucket&) = delete;
  DnsParseCacheBucket& operator=(const DnsParseCacheBucket&) = delete;

  // capacity: in, the room of out (null means 1); out, the addresses copied.
  // 0 on a hit (and the rotation advances), -1 on a miss (capacity 0),
  // 111041 for a null or over-long host. age: milliseconds, 0 when entries
  // never expire.
  int Get(const char* host, PAL_IPADDR* out, uint32_t* capacity, uint32_t* age);
  // Stores the first min(count, 12) addresses. An entry stored 3000 ms ago or
  // less is left alone; the same set of addresses only refreshes its time.
  // 111041 for a bad host or a count outside 1-255.
  int Set(const char* host, const PAL_IPADDR* addrs, uint32_t count);
  // 111033 when the entry already holds 12 addresses.
  int Append(const char* host, const PAL_IPADDR& addr);
  int Remove(const char* host);  // 0, or -1 without an entry
  void Clear();
  // A vote: a working address climbs to just below those known to work, a
  // failing one sinks to the end. Unknown hosts and addresses are ignored.
  int NotifyIpAddressValid(const char* host, const PAL_IPADDR& addr, bool ok);

  StuDnsCacheContent* find(const char* host, uint32_t* chain);
  StuDnsCacheContent* washTimeExpire(uint32_t chain, uint32_t now);
  static int cacheRefreshOrNot(const StuDnsCacheContent* entry, const PAL_IPADDR* addrs,
                               uint32_t count);
  // Whether entries keep their times in whole seconds (the time-to-live and
  // the freeze window compared in seconds, washTimeExpire's `now` in
  // seconds) instead of milliseconds; the age Get reports stays in
  // milliseconds. Off by default; set once before any use.
  static void SetAgesInSeconds(bool on);
  // The clock the entries' times are read from, in the unit above.
  static uint32_t Now();

 private:
  bool Expired(const StuDnsCacheContent* entry, uint32_t now) const;
  static void Fill(StuDnsCacheContent* entry, const PAL_IPADDR* addrs, uint32_t count,
                   uint32_t now);

  StuDnsCacheContent* m_chains[kDnsCacheChains] = {};
  uint32_t m_ttl;
};

class DnsParseCache : public SingletonEx<DnsParseCache> {
 public:
  DnsParseCache();
  ~DnsParseCache();

  int Get(const char* host, PAL_IPADDR* out, uint32_t* capacity, uint32_t* age);
  int Set(const char* host, const PAL_IPADDR* addrs, uint32_t count);
  int Append(const char* host, const PAL_IPADDR& addr);
  int Remove(const char* host);
  void Clear();
  int NotifyIpAddressValid(const char* host, const PAL_IPADDR& addr, bool ok);
  // 1 directs the writing calls at the operation bucket; anything else at
  // the main bucket. Returns the new flag.
  int SetOperationBucket(int flag);

 private:
  DnsParseCacheBucket* Writable();

  DnsParseCacheBucket m_main{kDnsCacheTtlSeconds};
  DnsParseCacheBucket* m_operation = nullptr;
  int m_operationFlag = 0;
};
