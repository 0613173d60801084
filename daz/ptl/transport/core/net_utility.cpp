#include "ptl/transport/core/net_utility.h"

#include <arpa/inet.h>
#include <uv.h>

#include <cstring>

namespace PTL {
namespace {

// The address as a host-order number, so that ranges compare naturally.
uint32_t H(unsigned ip) { return ntohl(ip); }
bool In(unsigned ip, uint32_t net, int bits) {
  uint32_t mask = bits == 0 ? 0 : 0xFFFFFFFFu << (32 - bits);
  return (H(ip) & mask) == net;
}

}  // namespace

void NetUtility::NetAddr2IPv4Port(const NetAddr* addr, unsigned& ip, unsigned short& port) {
  ip = addr->v4.sin_addr.s_addr;
  port = ntohs(addr->v4.sin_port);
}

void NetUtility::IPv4Port2NetAddr(unsigned ip, unsigned short port, NetAddr* addr) {
  addr->v4.sin_family = AF_INET;
  addr->v4.sin_port = htons(port);
  addr->v4.sin_addr.s_addr = ip;
}

void NetUtility::MappedNetAddr(const NetAddr* src, NetAddr* dst) {
  if (src->family() == AF_INET6) {
    *dst = *src;
  } else if (src->family() == AF_INET) {
    uint32_t ip = src->v4.sin_addr.s_addr;
    uint16_t port = src->v4.sin_port;
    dst->v6.sin6_family = AF_INET6;
    dst->v6.sin6_port = port;
    uint8_t* bytes = reinterpret_cast<uint8_t*>(&dst->v6.sin6_addr);
    std::memset(bytes, 0, 10);
    bytes[10] = 0xff;
    bytes[11] = 0xff;
    std::memcpy(bytes + 12, &ip, 4);
  } else {
    dst->sa.sa_family = 0;
  }
}

void NetUtility::UnmappedNetAddr(const NetAddr* src, NetAddr* dst) {
  if (src->family() == AF_INET) {
    *dst = *src;
  } else if (src->family() == AF_INET6) {
    if (!IsIPv4MappedAddr(src->v6.sin6_addr)) {
      *dst = *src;
      return;
    }
    uint32_t ip;
    std::memcpy(&ip, reinterpret_cast<const uint8_t*>(&src->v6.sin6_addr) + 12, 4);
    uint16_t port = src->v6.sin6_port;
    NetAddr out;
    out.v4.sin_family = AF_INET;
    out.v4.sin_port = port;
    out.v4.sin_addr.s_addr = ip;
    *dst = out;
  } else {
    dst->sa.sa_family = 0;
  }
}

bool NetUtility::IsIPv4MappedAddr(const in6_addr& addr) {
  const uint8_t* b = reinterpret_cast<const uint8_t*>(&addr);
  for (int i = 0; i < 10; ++i)
    if (b[i] != 0) return false;
  return b[10] == 0xff && b[11] == 0xff;
}

std::string NetUtility::NetAddr2String(const NetAddr* addr) {
  char text[64] = {};
  char out[96];
  if (addr->family() == AF_INET) {
    uv_inet_ntop(AF_INET, &addr->v4.sin_addr, text, sizeof(text));
    std::snprintf(out, sizeof(out), "%s:%u", text, static_cast<unsigned>(ntohs(addr->v4.sin_port)));
  } else {
    uv_inet_ntop(AF_INET6, &addr->v6.sin6_addr, text, sizeof(text));
    std::snprintf(out, sizeof(out), "[%s]:%u", text,
                  static_cast<unsigned>(ntohs(addr->v6.sin6_port)));
  }
  return out;
}

bool NetUtility::IsWanIP(unsigned ip) {
  uint32_t h = H(ip);
  if (h == 0 || h == 0xFFFFFFFFu) return false;
  if (IsNattedIP(ip) || IsAllocatedFailureIP(ip)) return false;
  if ((h >> 24) >= 224 || (h >> 24) == 127) return false;
  return true;
}

bool NetUtility::IsNattedIP(unsigned ip) {
  return In(ip, 0x0A000000u, 8) || In(ip, 0xAC100000u, 12) || In(ip, 0xC0A80000u, 16) ||
         In(ip, 0x64400000u, 10);
}
bool NetUtility::IsAllocatedFailureIP(unsigned ip) { return In(ip, 0xA9FE0000u, 16); }
bool NetUtility::IsMultiCastIP(unsigned ip) { return In(ip, 0xE0000000u, 4); }
bool NetUtility::IsReservedIP(unsigned ip) {
  return In(ip, 0xF0000000u, 4) && H(ip) != 0xFFFFFFFFu;
}
bool NetUtility::IsLoopbackIP(unsigned ip) { return In(ip, 0x7F000000u, 8); }
bool NetUtility::IsSameNat(unsigned mask, unsigned ip1, unsigned ip2) {
  return ((ip1 ^ ip2) & mask) == 0;
}

bool NetUtility::IsGlobalUnicastAddr(const in6_addr& a) {
  return (reinterpret_cast<const uint8_t*>(&a)[0] & 0xE0) == 0x20;
}
bool NetUtility::IsUniqueLocalAddr(const in6_addr& a) {
  return (reinterpret_cast<const uint8_t*>(&a)[0] & 0xFE) == 0xFC;
}
bool NetUtility::IsLinkLocalAddr(const in6_addr& a) {
  const uint8_t* b = reinterpret_cast<const uint8_t*>(&a);
  return b[0] == 0xFE && (b[1] & 0xC0) == 0x80;
}
bool NetUtility::IsLoopbackAddr(const in6_addr& a) {
  static const uint8_t kLoop[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return std::memcmp(&a, kLoop, 16) == 0;
}

bool NetUtility::GetInterfaceAddr(std::vector<unsigned>& addrs, std::vector<unsigned>& masks) {
  uv_interface_address_t* list = nullptr;
  int count = 0;
  if (uv_interface_addresses(&list, &count) != 0) return false;
  for (int i = 0; i < count; ++i) {
    if (list[i].is_internal || list[i].address.address4.sin_family != AF_INET) continue;
    addrs.push_back(list[i].address.address4.sin_addr.s_addr);
    masks.push_back(list[i].netmask.netmask4.sin_addr.s_addr);
  }
  uv_free_interface_addresses(list, count);
  return !addrs.empty();
}

}  // namespace PTL
