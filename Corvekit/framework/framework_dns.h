// The framework build's name-resolution entry points: four plain calls with
// fixed priorities over the shared resolver pool (no host-supplied resolver
// path), an answer record of their own, and the local host table loaded
// under the framework's name. Engine main thread only, like the pool.
#pragma once

#include <cstdint>
#include <string>

#include "utility/pal_socket.h"

namespace corvekit {
namespace fwdns {

constexpr uint32_t kDnsAnswerAddrs = 10;

// The resolver's answer, valid during the callback only.
struct TAG_DNS_RESPONSE_DATA {
  char host[132] = {};
  uint32_t ipCount = 0;
  PAL_IPADDR ipAddrs[kDnsAnswerAddrs];  // in answer order
  uint64_t msgID = 0;                   // the request it answers
  // The system resolver's message on failure, or the name of an error that
  // the address rotation reports; empty otherwise.
  std::string errorText;
};

enum DNS_PARSE_PRIORITY : int32_t {
  DNS_PARSE_PRIORITY_NORMAL = 0,
  DNS_PARSE_PRIORITY_LOW = 1,
  DNS_PARSE_PRIORITY_HIGH = 2,
};

// (error, user, answer): answer is a TAG_DNS_RESPONSE_DATA.
using DnsCallback = void (*)(int error, void* user, const void* answer);

// -1 before the name resolution is started; else the pool's result, with
// the request id stored through requestId. The callback comes later, once,
// unless the request is cancelled with qj_dns_cancel below.
int qj_parse_dns(const char* host, DnsCallback callback, void* user, uint64_t* requestId);
int qj_parse_dns_low(const char* host, DnsCallback callback, void* user, uint64_t* requestId);
int qj_parse_dns_high(const char* host, DnsCallback callback, void* user, uint64_t* requestId);
int qj_parse_dns_with_type(const char* host, DnsCallback callback, void* user, uint64_t* requestId,
                           DNS_PARSE_PRIORITY priority);
// Cancels a request of these entry points: no callback comes. -1 before the
// start; else the pool's result.
int qj_dns_cancel(uint64_t requestId);
// The local host table: exactly `length` bytes of JSON are read. 0; 119203
// when it is not a JSON array (nothing changes); -1 before the start.
int qj_set_localhost_resolve(const char* json, uint32_t length, const char* extra,
                             uint32_t extraLength);

}  // namespace fwdns
}  // namespace corvekit
