// Which of the host's addresses the transport calls its own: the first
// public IPv4 address of the interface list, else its first private one
// (loopback never); the same for IPv6 with global unicast addresses. When
// the list cannot be had, the source address the system would pick for a
// far destination, learnt by connecting a UDP socket (which sends nothing).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ptl/transport/core/net_addr.h"

namespace PTL {

struct InterfaceEntry {
  NetIP address;
  NetIP mask;
  std::string name;
  bool internal = false;
};

struct LocalAddresses {
  uint32_t ipv4 = 0;
  uint32_t mask = 0;
  NetIP ipv6;
  std::map<uint32_t, InterfaceEntry> ipv4Map;
  std::vector<InterfaceEntry> ipv6List;
};

LocalAddresses ChooseLocalAddresses(const std::vector<InterfaceEntry>& interfaces);
// False when the system's interface list cannot be read.
bool ListInterfaces(std::vector<InterfaceEntry>& out);
// The source address for a destination never contacted (family AF_INET or
// AF_INET6); false when none.
bool ProbeLocalAddress(int family, NetIP& out);

}  // namespace PTL
