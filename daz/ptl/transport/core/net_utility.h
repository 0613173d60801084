// Address conversions and the classification of addresses into loopback,
// private, link-local, multicast and public ranges.
#pragma once

#include <netinet/in.h>

#include <string>
#include <vector>

#include "ptl/transport/core/net_addr.h"

namespace PTL {

class NetUtility {
 public:
  static void NetAddr2IPv4Port(const NetAddr* addr, unsigned& ip, unsigned short& port);
  static void IPv4Port2NetAddr(unsigned ip, unsigned short port, NetAddr* addr);
  static void MappedNetAddr(const NetAddr* src, NetAddr* dst);
  static void UnmappedNetAddr(const NetAddr* src, NetAddr* dst);
  static bool IsIPv4MappedAddr(const in6_addr& addr);
  // IPv4: "a.b.c.d:port"; anything else in the bracketed IPv6 form.
  static std::string NetAddr2String(const NetAddr* addr);

  static bool IsWanIP(unsigned ip);
  static bool IsNattedIP(unsigned ip);
  static bool IsAllocatedFailureIP(unsigned ip);
  static bool IsMultiCastIP(unsigned ip);
  static bool IsReservedIP(unsigned ip);
  static bool IsLoopbackIP(unsigned ip);
  static bool IsSameNat(unsigned mask, unsigned ip1, unsigned ip2);
  static bool IsGlobalUnicastAddr(const in6_addr& addr);
  static bool IsUniqueLocalAddr(const in6_addr& addr);
  static bool IsLinkLocalAddr(const in6_addr& addr);
  static bool IsLoopbackAddr(const in6_addr& addr);
  // IPv4 address and mask of every interface that is not loopback.
  static bool GetInterfaceAddr(std::vector<unsigned>& addrs, std::vector<unsigned>& masks);
};

}  // namespace PTL
