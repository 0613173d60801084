// HubClientParamType: the parameter numbers that hub clients and the hub HTTP
// connection accept through SetParam. One numbering for every hub transport;
// each transport takes the values it knows and refuses the others. Only the
// values the hub HTTP connection itself reads are named here; the hub
// clients add theirs beside them.
#pragma once

#include <cstdint>

enum HubClientParamType : int32_t {
  // How an address is chosen from the name answer: 0 the first address,
  // 1 only an IPv6 address, 2 an IPv6 address when there is one (once),
  // 3 the first address.
  HUB_PARAM_IPV6_PREFERENCE = 11,
  // Non-zero: send the request and read no response.
  HUB_PARAM_NO_RESPONSE = 12,
  // The priority of the name request (DNS_PARSE_PRIORITY).
  HUB_PARAM_DNS_PRIORITY = 13,
};
