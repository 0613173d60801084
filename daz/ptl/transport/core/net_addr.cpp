#include "ptl/transport/core/net_addr.h"

#include <arpa/inet.h>
#include <uv.h>

#include <cstring>

namespace PTL {

NetAddr::NetAddr() { std::memset(this, 0, sizeof(*this)); }

NetAddr::NetAddr(unsigned short family, const char* ip, unsigned short port) {
  std::memset(this, 0, sizeof(*this));
  if (ip == nullptr) return;
  int rc = family == AF_INET ? uv_ip4_addr(ip, port, &v4) : uv_ip6_addr(ip, port, &v6);
  if (rc != 0) std::memset(this, 0, sizeof(*this));
}

NetAddr::NetAddr(const in_addr& addr, unsigned short port) {
  std::memset(this, 0, sizeof(*this));
  v4.sin_family = AF_INET;
  v4.sin_port = htons(port);
  v4.sin_addr = addr;
}

NetAddr::NetAddr(const in6_addr& addr, unsigned short port, unsigned scopeId) {
  std::memset(this, 0, sizeof(*this));
  v6.sin6_family = AF_INET6;
  v6.sin6_port = htons(port);
  v6.sin6_addr = addr;
  v6.sin6_scope_id = scopeId;
}

NetAddr::NetAddr(const NetIP& ip, unsigned short port) {
  std::memset(this, 0, sizeof(*this));
  if (ip.family == AF_INET) {
    v4.sin_family = AF_INET;
    v4.sin_port = htons(port);
    std::memcpy(&v4.sin_addr, ip.address, 4);
  } else {
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(port);
    std::memcpy(&v6.sin6_addr, ip.address, 16);
    v6.sin6_scope_id = ip.scopeId;
  }
}

NetAddr::NetAddr(const NetAddr& other) {
  std::memset(this, 0, sizeof(*this));
  *this = other;
}

NetAddr& NetAddr::operator=(const NetAddr& other) {
  if (this == &other) return *this;
  if (other.family() == AF_INET6) {
    std::memcpy(&v6, &other.v6, sizeof(sockaddr_in6));
  } else {
    std::memcpy(&v4, &other.v4, sizeof(sockaddr_in));
  }
  return *this;
}

unsigned short NetAddr::port() const {
  if (family() == AF_INET) return ntohs(v4.sin_port);
  if (family() == AF_INET6) return ntohs(v6.sin6_port);
  return 0;
}

NetIP NetAddr::ip() const {
  NetIP out;
  if (family() == AF_INET) {
    out.family = AF_INET;
    std::memcpy(out.address, &v4.sin_addr, 4);
  } else if (family() == AF_INET6) {
    out.family = AF_INET6;
    std::memcpy(out.address, &v6.sin6_addr, 16);
    out.scopeId = v6.sin6_scope_id;
  }
  return out;
}

bool operator==(const NetAddr& a, const NetAddr& b) {
  if (a.family() != b.family()) return false;
  if (a.family() == 0) return true;
  if (a.family() == AF_INET)
    return a.v4.sin_port == b.v4.sin_port && a.v4.sin_addr.s_addr == b.v4.sin_addr.s_addr;
  return a.v6.sin6_port == b.v6.sin6_port && a.v6.sin6_scope_id == b.v6.sin6_scope_id &&
         std::memcmp(&a.v6.sin6_addr, &b.v6.sin6_addr, 16) == 0;
}

bool operator==(const sockaddr_in& a, const sockaddr_in& b) {
  return a.sin_family == b.sin_family && a.sin_port == b.sin_port &&
         a.sin_addr.s_addr == b.sin_addr.s_addr;
}

bool operator==(const sockaddr_in6& a, const sockaddr_in6& b) {
  return a.sin6_family == b.sin6_family && a.sin6_port == b.sin6_port &&
         a.sin6_scope_id == b.sin6_scope_id && std::memcmp(&a.sin6_addr, &b.sin6_addr, 16) == 0;
}

std::string INETToString(unsigned short family, const void* addr) {
  char text[64] = {};
  if (uv_inet_ntop(family == AF_INET ? AF_INET : AF_INET6, addr, text, sizeof(text)) != 0)
    return std::string();
  return text;
}

std::string NetAddrToString(const NetAddr& addr) {
  char port[16];
  std::snprintf(port, sizeof(port), ":%u", static_cast<unsigned>(addr.port()));
  if (addr.family() == AF_INET) return INETToString(AF_INET, &addr.v4.sin_addr) + port;
  if (addr.family() == AF_INET6)
    return "[" + INETToString(AF_INET6, &addr.v6.sin6_addr) + "]" + port;
  return "<unknown sa_family>";
}

}  // namespace PTL

bool operator==(const in6_addr& a, const in6_addr& b) { return std::memcmp(&a, &b, 16) == 0; }
bool operator<(const in6_addr& a, const in6_addr& b) { return std::memcmp(&a, &b, 16) < 0; }
