// Socket addresses of the transport: NetAddr (an IPv4 or IPv6 socket
// address, 28 bytes) and NetIP (an address without port). IPv4 addresses
// passed as uint32 hold the octets in network order as they lie in memory;
// ports passed as unsigned short are in host order.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <string>

namespace PTL {

struct NetIP {
  uint16_t family = 0;       // AF_INET, AF_INET6, or 0 for none
  uint8_t address[16] = {};  // an IPv4 address fills the first four
  uint32_t scopeId = 0;
};

union NetAddr {
  sockaddr sa;
  sockaddr_in v4;
  sockaddr_in6 v6;

  NetAddr();
  // Parses dotted IPv4 text for AF_INET, IPv6 text otherwise; family 0 when
  // the text does not parse.
  NetAddr(unsigned short family, const char* ip, unsigned short port);
  NetAddr(const in_addr& addr, unsigned short port);
  NetAddr(const in6_addr& addr, unsigned short port, unsigned scopeId);
  NetAddr(const NetIP& ip, unsigned short port);
  NetAddr(const NetAddr& other);
  NetAddr& operator=(const NetAddr& other);

  unsigned short family() const { return sa.sa_family; }
  unsigned short port() const;  // host order; 0 for family 0
  socklen_t length() const {
    return family() == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
  }
  NetIP ip() const;
};
static_assert(sizeof(NetAddr) == 28, "a NetAddr is sized for the IPv6 form");

bool operator==(const NetAddr& a, const NetAddr& b);
inline bool operator!=(const NetAddr& a, const NetAddr& b) { return !(a == b); }
bool operator==(const sockaddr_in& a, const sockaddr_in& b);
inline bool operator!=(const sockaddr_in& a, const sockaddr_in& b) { return !(a == b); }
bool operator==(const sockaddr_in6& a, const sockaddr_in6& b);
inline bool operator!=(const sockaddr_in6& a, const sockaddr_in6& b) { return !(a == b); }

// "1.2.3.4:80", "[::1]:80", or "<unknown sa_family>".
std::string NetAddrToString(const NetAddr& addr);
// Address text of a raw IPv4 or IPv6 address; empty when it does not convert.
std::string INETToString(unsigned short family, const void* addr);

}  // namespace PTL

bool operator==(const in6_addr& a, const in6_addr& b);
inline bool operator!=(const in6_addr& a, const in6_addr& b) { return !(a == b); }
bool operator<(const in6_addr& a, const in6_addr& b);
