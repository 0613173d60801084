// Socket primitives and socket addresses.
//
// PAL_IPADDR is the engine-wide IP address value (IPv6 addresses are shared
// between copies through a reference-counted block, so copies are cheap).
// PAL_SOCKADDR is the address of the blocking pal_ socket calls. Both carry
// the engine's own family numbers (PAL_AF_INET, PAL_AF_INET6); the system's
// numbers are used only where an address is handed to the operating system.
//
// The socket calls return 0 on success, -2 when the call would block or a
// connection is still in progress, and the positive system error number for
// every other failure. Interrupted calls are retried. Everything here may be
// called from any thread.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <string>

// The engine's address family numbers. IPv4 matches the system; IPv6 is the
// engine's own value, mapped to the system's at the socket boundary.
constexpr uint16_t PAL_AF_INET = 2;
constexpr uint16_t PAL_AF_INET6 = 30;

// The system family for an engine (or system) family number, and back.
int pal_family_to_system(int family);
uint16_t pal_family_from_system(int family);
inline bool pal_is_af_inet6(int family) { return family == PAL_AF_INET6 || family == AF_INET6; }

constexpr int32_t PAL_SOCKET_WOULD_BLOCK = -2;

// --- Byte order ---

void pal_endian_init();
bool pal_is_host_little_endian();
bool pal_is_host_big_endian();
uint16_t pal_reverse_u16(uint16_t v);
uint32_t pal_reverse_u32(uint32_t v);
uint64_t pal_reverse_u64(uint64_t v);
uint16_t pal_htons(uint16_t v);
uint16_t pal_ntohs(uint16_t v);
uint32_t pal_htonl(uint32_t v);
uint32_t pal_ntohl(uint32_t v);
uint64_t pal_htonll(uint64_t v);
uint64_t pal_ntohll(uint64_t v);
uint16_t pal_to_little_endian_u16(uint16_t v);
uint32_t pal_to_little_endian_u32(uint32_t v);
uint64_t pal_to_little_endian_u64(uint64_t v);
uint16_t pal_from_little_endian_u16(uint16_t v);
uint32_t pal_from_little_endian_u32(uint32_t v);
uint64_t pal_from_little_endian_u64(uint64_t v);
// Writes the `length` source bytes reversed into dest; the areas must not
// overlap.
void pal_transform_big_endian(void* dest, const void* src, uint32_t length);

// --- Address values ---

// An IP address. Default and released state: IPv4 0.0.0.0.
struct PAL_IPADDR {
  struct V6Block {
    uint8_t bytes[16];
    std::atomic<int32_t> refs;
  };

  uint16_t family = PAL_AF_INET;
  // The pointer comes first: an empty brace initialises only the first
  // member, and with the address first the upper half of the pointer was
  // left as the stack held it, so a default value made IPv6 without an
  // address pointed at garbage instead of being null.
  union {
    V6Block* v6;  // null for an IPv6 value without an address
    uint32_t v4;  // network byte order
  } value{};

  PAL_IPADDR() = default;
  // An IPv4 address in network byte order.
  explicit PAL_IPADDR(uint32_t v4_network);
  // An IPv6 address from its 16 bytes.
  explicit PAL_IPADDR(const uint8_t bytes16[16]);
  PAL_IPADDR(const PAL_IPADDR& other);
  PAL_IPADDR& operator=(const PAL_IPADDR& other);
  ~PAL_IPADDR();

  // Drops the value (the last copy of an IPv6 block frees it) and returns to
  // the default state.
  void release();
  bool isIpV6() const { return family == PAL_AF_INET6; }
  // The 16 bytes of an IPv6 value, or null.
  const uint8_t* addr6() const { return isIpV6() && value.v6 ? value.v6->bytes : nullptr; }
  // "a.b.c.d", the standard IPv6 text, "null" for IPv6 without bytes,
  // "<null>" for any other family.
  std::string toString() const;
  bool operator==(const PAL_IPADDR& other) const;
  bool operator!=(const PAL_IPADDR& other) const { return !(*this == other); }
};

// The socket address of the pal_ calls: address and port in network order.
struct PAL_SOCKADDR {
  uint16_t family = PAL_AF_INET;
  uint16_t port_n = 0;
  union {
    uint32_t v4;
    uint8_t v6[16];
  } address{};

  PAL_SOCKADDR() = default;
  PAL_SOCKADDR(uint32_t v4_network, uint16_t port_network);
  PAL_SOCKADDR(const uint8_t v6_bytes[16], uint16_t port_network);
  PAL_SOCKADDR(const PAL_SOCKADDR& other) { *this = other; }
  PAL_SOCKADDR& operator=(const PAL_SOCKADDR& other);

  bool operator==(const PAL_SOCKADDR& other) const;
  bool operator!=(const PAL_SOCKADDR& other) const { return !(*this == other); }
  // IPv4 before IPv6; IPv4 by the address word as the host reads it, IPv6 by
  // the bytes; then by the port word as the host reads it.
  bool operator<(const PAL_SOCKADDR& other) const;

  bool isIpV4() const { return family == PAL_AF_INET; }
  uint32_t addr4() const { return address.v4; }
  const uint8_t* addr6() const { return address.v6; }
  uint16_t port() const;  // host byte order
  bool isValidAddr() const;
};

// Platform socket properties; accepted and not applied on this platform.
struct TAG_SocketNativeMProp {
  uint64_t value1;
  uint64_t value2;
};

// --- Conversions and text ---

PAL_SOCKADDR SockAddrToSD_SOCKADDR(const sockaddr* address);
sockaddr_in PAL_SOCKADDRToSockAddr4(const PAL_SOCKADDR& address);
// The system structure length for the address family held in `storage`.
uint32_t get_sockaddr_len(const sockaddr_storage* storage);
// "a.b.c.d:port"; IPv6 as "[addr:port]" (the port stands inside the
// brackets). Empty for another family.
std::string IPPortToString(int family, const void* address, uint16_t port_host);
std::string SockAddrToString(const sockaddr* address);
std::string SockAddrToString(const PAL_SOCKADDR& address);
// The address text alone; empty when it cannot be formatted.
std::string SockIPToString(int family, const void* address);

uint32_t pal_inet_addr(const char* text);
// 0 and the address, or 111050 (all ones counts as failure).
int32_t pal_inet_aton(const char* text, uint32_t* address);
// Bounded copy of the dotted text, zero-filled to the capacity (not
// terminated when it fills it). Returns 0.
int32_t pal_inet_ntoa(uint32_t address, char* buffer, uint32_t capacity);
// 0, or 116002 when the text is not an IPv6 literal / cannot be formatted.
int32_t pal_inet6_pton(const char* text, uint8_t out[16]);
int32_t pal_inet6_ntop(const uint8_t address[16], char* buffer, uint32_t capacity);
// PAL_AF_INET, PAL_AF_INET6 or 0; stores the parsed address (4 or 16 bytes)
// when `out` is given.
int pal_host_type(const char* text, void* out);
bool pal_is_domain(const char* text);
// 10/8, 172.16/12, 192.168/16 (network order argument).
bool pal_is_lan_ip(uint32_t address);
// The IPv4 address of the last up, non-loopback interface (network order),
// or 0. A found address is cached for the process.
uint32_t pal_get_local_ip();
// IPv4-only resolution; the first answer in dotted text. Returns the
// resolver's code, 0 on success.
int32_t pal_getaddrinfo(const char* host, char* buffer, uint32_t capacity);
void* pal_gethostbyname(const char* host);
// 1 when `out` was set from the text (an IPv4 literal, possibly translated
// by the network, an IPv6 literal, or a bracketed IPv6 literal), else 0 with
// `out` unchanged.
int32_t pal_try_convert_host2address(const char* host, PAL_IPADDR& out);

// --- Socket calls ---

// 0 and a non-blocking socket that is never descriptor 0; 111048 when the
// system hands out 0 twice; else the error number (descriptor -1).
int32_t pal_create_socket(int family, int type, int protocol, int32_t* fd,
                          const TAG_SocketNativeMProp* props = nullptr);
int32_t pal_close_socket(int32_t fd);
int32_t pal_set_nonblock(int32_t fd);
int32_t pal_socket_bind(int32_t fd, const PAL_SOCKADDR& address);
int32_t pal_socket_listen(int32_t fd, int32_t backlog);
// The caller sets address.family to the family it expects.
int32_t pal_accept(int32_t fd, int32_t* out_fd, PAL_SOCKADDR& address);
int32_t pal_connect(int32_t fd, const PAL_SOCKADDR& address);
int32_t pal_recv(int32_t fd, void* buffer, uint32_t size, uint32_t* count);
int32_t pal_recvfrom(int32_t fd, void* buffer, uint32_t size, PAL_SOCKADDR& from, uint32_t* count);
int32_t pal_send(int32_t fd, const void* buffer, uint32_t length, uint32_t* count);
int32_t pal_sendto(int32_t fd, const void* buffer, uint32_t length, const PAL_SOCKADDR& to,
                   uint32_t* count);
int32_t pal_getpeername(int32_t fd, PAL_SOCKADDR& address);
int32_t pal_getsockname(int32_t fd, PAL_SOCKADDR& address);
int32_t pal_set_send_timeout(int32_t fd, uint32_t ms);
int32_t pal_set_recv_timeout(int32_t fd, uint32_t ms);
int32_t pal_get_socket_error(int32_t fd);
int32_t pal_set_socket_ttl(int32_t fd, int32_t hops);
// True when the peer has closed the connection. Meant for idle sockets: it
// only peeks, so data waiting on the socket is left for its reader (and the
// answer is then false).
bool pal_IsPeerActiveDisconnect(int32_t fd);
