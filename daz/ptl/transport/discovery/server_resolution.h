// A server host's resolution as the discovery clients run it: the answer
// reaches the client's handler as a list of addresses with the pending
// cookie already cleared (the handler may start another resolution), and a
// failed answer maps to the clients' error codes.
#pragma once

#include <cstddef>
#include <vector>

#include "ptl/transport/core/dns_service.h"
#include "ptl/transport/core/net_addr.h"

namespace PTL {

// The DNSService callback for `Owner` (passed as the user value): clears
// `Owner::*Cookie`, then calls `Owner::*Handler`.
template <class Owner, DNSService::CookieType* Owner::*Cookie,
          void (Owner::*Handler)(int status, const std::vector<NetAddr>& addresses)>
void OnServerResolved(int status, DNSService::Addresses&& result, unsigned long user) {
  auto* owner = reinterpret_cast<Owner*>(user);
  owner->*Cookie = nullptr;
  std::vector<NetAddr> addresses;
  for (NetAddr a : result) addresses.push_back(a);
  (owner->*Handler)(status, addresses);
}

// Cancels the pending resolution, if any.
void CancelServerResolution(DNSService& resolver, DNSService::CookieType*& cookie);

// 0 for an answer with addresses; otherwise the failure is logged for
// `owner` and the result is 101 (the resolution failed) or 102 (no
// address).
int ServerResolutionError(const void* owner, int status, size_t addressCount);

}  // namespace PTL
