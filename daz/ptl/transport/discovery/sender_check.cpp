/*
 * Compares a sender's address with the one expected, or with the local peer's super nodes; a null
 * sender never matches.
 */
#include "ptl/transport/discovery/sender_check.h"

#include <cstring>

#include "ptl/transport/env/ptl_context.h"

namespace PTL {

bool IsSameEndpoint(const NetAddr* from, const NetAddr& expected) {
  return from != nullptr && from->family() != 0 && *from == expected;
}

bool IsSameHost(const NetAddr* from, const NetAddr& expected) {
  // The families must agree first, because the lines below read the same member, v4 or v6, from
  // both addresses.
  if (from == nullptr || from->family() == 0 || from->family() != expected.family()) return false;
  if (from->family() == AF_INET) return from->v4.sin_addr.s_addr == expected.v4.sin_addr.s_addr;
  return std::memcmp(&from->v6.sin6_addr, &expected.v6.sin6_addr, 16) == 0;
}

bool IsFromMySuperNode(PtlContext* context, const NetAddr* from) {
  if (context == nullptr || from == nullptr) return false;
  // A sender of family 0 falls to the IPv6 list, where IsSameEndpoint rejects it.
  const auto& list =
      from->family() == AF_INET ? context->GetMyIPv4SNInfo() : context->GetMyIPv6SNInfo();
  for (const SNInfo& sn : list)
    if (IsSameEndpoint(from, sn.addr)) return true;
  return false;
}

}  // namespace PTL
