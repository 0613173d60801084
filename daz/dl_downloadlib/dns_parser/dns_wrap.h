// The engine's name-resolution interface. A request names a host, a
// priority and a request kind and is answered later by a callback on the
// calling thread (never inside qj_parse_dns, also for cache answers), with
// up to ten IPv4 and IPv6 addresses in the order of trying.
//
// Behind it: the DNS cache with the local host table (asked first), the
// host-supplied resolver for the request kinds it serves, and the resolver
// thread pool for everything else. Every function runs on the thread that
// called qj_dns_wrap_init (the engine's main thread); callbacks may start,
// vote on or cancel requests but must not stop the layer.
#pragma once

#include <cstdint>

#include "dns_parser/base_dns_parser.h"
#include "dns_parser/local_host_table.h"
#include "dns_parser/outer_dns_parser.h"
#include "utility/pal_socket.h"

// 0, also when started already; else the pool's start error.
int qj_dns_wrap_init();
// 0; 160013 when not started. Open requests get no callback.
int qj_dns_wrap_uninit();

// 0 when accepted: the callback comes exactly once unless cancelled first.
// Any other result: no callback (160013 when not started; the pool's and the
// host resolver's own refusals). kinds is a bit mask of request kinds.
int qj_parse_dns(const char* host, msg_callback callback, void* user, uint64_t* msgID,
                 int32_t priority, int kinds);
// Reorders the host's cached addresses (and tells the host application when
// it resolves names). 0; 111041 for a null or over-long host; 160013.
int qj_dns_vote(const char* host, const PAL_IPADDR& address, bool ok);
// The address to try first from the cache: 0; -1 when not cached; 111041
// for a null or over-long host; 160013 when not started.
int qj_dns_from_cache(const char* host, PAL_IPADDR& address);
// 0; 111037 when the pool knows no such id; 160013 when not started.
int qj_dns_cancel(uint64_t msgID);

// Replaces the local host table with the one in the text (format in
// local_host_table.h; a domain listed twice keeps its first listing).
// Exactly `json_len` bytes are read (no NUL needed); the second text is not
// used. 0; 119203 when the text is not a JSON array, is nested too deep or is
// longer than kLocalHostTableMaxLength (the old table stays); 160013 when not
// started.
int qj_set_local_host_resolve(const char* json, uint32_t json_len, const char* extra,
                              uint32_t extra_len);

// Installs the host application's resolver for the request kinds in the
// mask; it stays until the layer stops. 0; 160010 when one is installed
// already; 160013 when not started; 111041 without a query callback.
int qj_set_dns_interface(QJFN_DNSQueryCallback query, QJFN_DNSReportCallback report, void* user,
                         int kinds);
// The kinds mask of the installed host resolver; 0 when none or not started.
int qj_get_dns_interface_flag();
