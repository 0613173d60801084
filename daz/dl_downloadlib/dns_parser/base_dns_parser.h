// What the two resolvers (the thread pool and the host-supplied resolver)
// and their callers share: the result record, the callback type, the
// priorities and the common base with its cache lookup and the interleaving
// of IPv4 and IPv6 addresses.
#pragma once

#include <cstdint>
#include <string>

#include "utility/pal_socket.h"

constexpr uint32_t kDnsMaxResultAddrs = 10;

// The result of one resolution. The layer allocates it, the callback reads
// it during the call only, and the layer frees it when the callback returns.
struct DNS_RESPONSE_DATA {
  char host[136] = {};                     // as requested, at most 128 characters
  uint64_t ipCount = 0;                    // valid entries of ipAddrs, 0-10
  PAL_IPADDR ipAddrs[kDnsMaxResultAddrs];  // in the order of trying; the rest IPv4 0.0.0.0
  // The request this call answers; one record can answer several requests
  // one after another, and msgID is set anew before each call.
  uint64_t msgID = 0;
  // Empty on success; on failure the system resolver's message (pool) or the
  // decimal error code (host-supplied resolver).
  std::string errorText;
};

// (error, user pointer, result valid during the call only)
typedef void (*msg_callback)(int error, void* user, const DNS_RESPONSE_DATA* data);

enum DNS_PARSE_PRIORITY : int32_t {
  DNS_PARSE_PRIORITY_LOW = 0,  // background refreshes of cache entries
  DNS_PARSE_PRIORITY_NORMAL = 1,
  DNS_PARSE_PRIORITY_URGENT = 2,
};

class BaseDnsParser {
 public:
  // Takes a reference on the shared DNS cache (the first creates it).
  BaseDnsParser();
  // Releases the reference (the last frees the cache).
  virtual ~BaseDnsParser();
  BaseDnsParser(const BaseDnsParser&) = delete;
  BaseDnsParser& operator=(const BaseDnsParser&) = delete;

  // Passes a vote on an address to the cache; the cache's result.
  virtual int Vote(const char* host, const PAL_IPADDR& address, bool ok);

  // Looks the host up in the cache (advancing its rotation). On a hit stores
  // a new record in *record (the caller owns it) and returns the entry's age
  // in milliseconds (0 for the local host table), reduced to its low 28 bits.
  // On a miss: -1 and no record.
  int64_t TryHitCache(const char* host, DNS_RESPONSE_DATA** record);

  // Interleaves the two families, IPv4 first; when one list runs out the
  // rest of the other follows. Returns the number written (at most capacity).
  static uint64_t AlternateDualIPArray(const PAL_IPADDR* v4, uint64_t v4_count,
                                       const PAL_IPADDR* v6, uint64_t v6_count, PAL_IPADDR* out,
                                       uint64_t capacity);

  // Called with every record before it is delivered.
  void LogDnsResponseData(const DNS_RESPONSE_DATA* data);
};
