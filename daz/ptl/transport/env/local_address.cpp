/*
 * Lists the host's interfaces through libuv, picks the main IPv4 and IPv6 address from such a
 * list, and offers a probe for when there is no list. The choice depends on its input alone, so
 * the order of the list decides between equal candidates. IPv4 values keep network byte order,
 * since their raw bytes are copied unchanged.
 */
#include "ptl/transport/env/local_address.h"

#include <sys/socket.h>
#include <unistd.h>
#include <uv.h>

#include <cstring>
#include <random>

#include "ptl/transport/core/net_utility.h"
#include "ptl/transport/core/ptl_log.h"

namespace PTL {

LocalAddresses ChooseLocalAddresses(const std::vector<InterfaceEntry>& interfaces) {
  LocalAddresses out;
  bool publicV4 = false, publicV6 = false;
  for (const InterfaceEntry& e : interfaces) {
    if (e.internal) continue;
    if (e.address.family == AF_INET) {
      uint32_t ip = 0, mask = 0;
      std::memcpy(&ip, e.address.address, 4);
      std::memcpy(&mask, e.mask.address, 4);
      PTL_INFO << "localIPv4:" << INETToString(AF_INET, &ip)
               << ", subnetMask:" << INETToString(AF_INET, &mask) << ", name:" << e.name;
      // Keyed by address, so an address found on two interfaces keeps the later entry, while the
      // IPv6 list keeps both.
      out.ipv4Map[ip] = e;
      // A public address replaces a private one chosen earlier. A second public one falls through
      // to the zero test and fails it, as ipv4 is already set.
      if (!publicV4 && NetUtility::IsWanIP(ip)) {
        PTL_INFO << "Choose first public IPv4";
        publicV4 = true;
        out.ipv4 = ip;
        out.mask = mask;
      } else if (out.ipv4 == 0) {
        PTL_INFO << "Choose first private IPv4";
        out.ipv4 = ip;
        out.mask = mask;
      }
    } else if (e.address.family == AF_INET6) {
      PTL_INFO << "localIPv6:" << INETToString(AF_INET6, e.address.address)
               << ", subnetMask:" << INETToString(AF_INET6, e.mask.address) << ", name:" << e.name;
      out.ipv6List.push_back(e);
      in6_addr a;
      std::memcpy(&a, e.address.address, 16);
      if (!publicV6 && NetUtility::IsGlobalUnicastAddr(a)) {
        PTL_INFO << "Choose first public IPv6";
        publicV6 = true;
        out.ipv6 = e.address;
      } else if (out.ipv6.family == 0) {
        // Family 0 marks that no IPv6 address is chosen yet, as the value 0 does for IPv4.
        PTL_INFO << "Choose first private IPv6";
        out.ipv6 = e.address;
      }
    }
  }
  return out;
}

// Appends to the vector without clearing it, and skips entries that are neither IPv4 nor IPv6.
bool ListInterfaces(std::vector<InterfaceEntry>& out) {
  uv_interface_address_t* list = nullptr;
  int count = 0;
  if (uv_interface_addresses(&list, &count) != 0) return false;
  for (int i = 0; i < count; ++i) {
    InterfaceEntry e;
    e.name = list[i].name != nullptr ? list[i].name : "";
    e.internal = list[i].is_internal != 0;
    if (list[i].address.address4.sin_family == AF_INET) {
      e.address.family = e.mask.family = AF_INET;
      std::memcpy(e.address.address, &list[i].address.address4.sin_addr, 4);
      std::memcpy(e.mask.address, &list[i].netmask.netmask4.sin_addr, 4);
    } else if (list[i].address.address6.sin6_family == AF_INET6) {
      e.address.family = e.mask.family = AF_INET6;
      std::memcpy(e.address.address, &list[i].address.address6.sin6_addr, 16);
      std::memcpy(e.mask.address, &list[i].netmask.netmask6.sin6_addr, 16);
      // A link-local address is ambiguous without its scope id, so the id travels with it.
      e.address.scopeId = list[i].address.address6.sin6_scope_id;
    } else {
      continue;
    }
    out.push_back(e);
  }
  // The list belongs to libuv and must be freed by its own call, after the last entry is copied.
  uv_free_interface_addresses(list, count);
  return true;
}

// Needs a route to the random destination: without one the connect fails, the result is false and
// the output stays untouched.
bool ProbeLocalAddress(int family, NetIP& out) {
  std::random_device rd;
  std::mt19937 rng(rd());
  NetAddr to;
  if (family == AF_INET) {
    // Only the middle bytes vary, giving 202.x.y.202, and the port falls in 40000 to 49999.
    uint8_t a[4] = {202, static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), 202};
    in_addr ip;
    std::memcpy(&ip, a, 4);
    to = NetAddr(ip, static_cast<unsigned short>(40000 + rng() % 10000));
  } else {
    in6_addr ip;
    for (auto& b : ip.s6_addr) b = static_cast<uint8_t>(rng());
    // The fourteen bytes between these two stay random, and the port falls in 60000 to 64999,
    // which still fits 16 bits.
    ip.s6_addr[0] = ip.s6_addr[15] = 0xCA;
    to = NetAddr(ip, static_cast<unsigned short>(60000 + rng() % 5000), 0);
  }
  int fd = ::socket(family, SOCK_DGRAM, 0);
  if (fd < 0) return false;
  bool ok = false;
  NetAddr self;
  socklen_t len = sizeof(self);
  // A UDP connect only picks the route and the source address.
  if (::connect(fd, &to.sa, to.length()) == 0 && ::getsockname(fd, &self.sa, &len) == 0 &&
      self.family() == family) {
    out = self.ip();
    ok = true;
  }
  ::close(fd);
  return ok;
}

}  // namespace PTL
