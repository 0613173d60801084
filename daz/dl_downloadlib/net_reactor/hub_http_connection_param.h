// HubClientParamType: the parameter numbers that hub clients and the hub HTTP
// connection accept through SetParam. One numbering for every hub transport;
// each transport takes the values it knows and refuses the others. Only the
// values the hub HTTP connection itself reads are named here; the hub
// clients add theirs beside them.
#pragma once

#include <cstdint>

enum HubClientParamType : int32_t {
  // Hub clients: encrypt with the package key (bool).
  HUB_PARAM_PACKAGE_KEY = 0,
  // Hub clients: wrap a per-query key with RSA (bool).
  HUB_PARAM_RSA_KEY_WRAP = 1,
  // Hub clients: number of retries.
  HUB_PARAM_RETRIES = 2,
  // Hub clients: time-out (seconds for the HTTP clients).
  HUB_PARAM_TIMEOUT = 3,
  // Hub clients: the command's protocol version (stored only).
  HUB_PARAM_PROTOCOL_VERSION = 4,
  // Hub clients: keep the connection after the response (bool).
  HUB_PARAM_KEEP_ALIVE = 5,
  // Hub clients: URL path (text, SetParamText).
  HUB_PARAM_URL_PATH = 7,
  // Hub clients: the task token (text, SetParamText); turns on the gateway
  // form.
  HUB_PARAM_TASK_TOKEN = 8,
  // Hub clients: record the hub's resolved address in the task statistics.
  HUB_PARAM_RECORD_ADDRESS = 10,
  // How an address is chosen from the name answer: 0 the first address,
  // 1 only an IPv6 address, 2 an IPv6 address when there is one (once),
  // 3 the first address.
  HUB_PARAM_IPV6_PREFERENCE = 11,
  // Non-zero: send the request and read no response.
  HUB_PARAM_NO_RESPONSE = 12,
  // The priority of the name request (DNS_PARSE_PRIORITY).
  HUB_PARAM_DNS_PRIORITY = 13,
  // Hub clients: the 20-byte plain header instead of the 13-byte one.
  HUB_PARAM_LONG_HEADER = 14,
};
