// Text form of a reactor socket address, as the task database layer writes
// addresses: "a.b.c.d:port", "[v6-address]:port", or "<unknown sa_family>".
// Header-only, so that the engine's lower modules can use it without a link
// dependency on this layer.
#pragma once

#include <arpa/inet.h>

#include <string>

#include "net_reactor/net_reactor.h"

inline std::string NetAddrToString(const NetAddr& address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.family() == AF_INET) {
    inet_ntop(AF_INET, &address.v4.sin_addr, text, sizeof(text));
    return std::string(text) + ":" + std::to_string(ntohs(address.v4.sin_port));
  }
  if (address.family() == AF_INET6) {
    inet_ntop(AF_INET6, &address.v6.sin6_addr, text, sizeof(text));
    return "[" + std::string(text) + "]:" + std::to_string(ntohs(address.v6.sin6_port));
  }
  return "<unknown sa_family>";
}
