/*
 * Wraps the system's IPv4 and IPv6 socket calls, and supplies address values, text conversion,
 * name lookup and byte-order helpers. Addresses and ports stay in network order inside the address
 * types. On the way out to_system turns them into system structures, and on the way back
 * SockAddrToSD_SOCKADDR turns those into engine values with engine family numbers. The pal_
 * byte-order helpers depend on a flag set by pal_endian_init, which must run first; the socket and
 * address code uses ntohs and ntohl and does not need it. The local address is cached in a
 * process-wide atomic.
 */
#include "utility/pal_socket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <net/if.h>
#include <netdb.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "utility/mempool.h"
#include "utility/slog.h"
#include "utility/qj_errno.h"

namespace {

SLogId s_logId("pal_socket");

bool s_littleEndian = false;
// Network byte order; 0 means that no address has been found yet, so the next request searches
// again.
std::atomic<uint32_t> s_localIp{0};

constexpr int32_t kErrSocketZero = QJ_ERR_SOCKET_ZERO;
constexpr int32_t kErrInetAton = QJ_ERR_INET_ATON;
constexpr int32_t kErrInet6 = QJ_ERR_INET6;

int32_t close_retrying(int fd) {
  int ret;
  while ((ret = ::close(fd)) != 0) {
    int err = errno;
    SLOG_ERROR(s_logId, "close failed, socket:%d, errno:%d", fd, err);
    if (err != EINTR) break;
  }
  return ret;
}

// Builds the system address for `address`; returns its length.
socklen_t to_system(const PAL_SOCKADDR& address, sockaddr_storage* out) {
  // Clears the fields that are not set below, such as the IPv6 flow label and scope, which would
  // otherwise carry stack contents into the system call.
  memset(out, 0, sizeof(*out));
  if (pal_is_af_inet6(address.family)) {
    auto* a6 = reinterpret_cast<sockaddr_in6*>(out);
    a6->sin6_family = AF_INET6;
    a6->sin6_port = address.port_n;
    memcpy(&a6->sin6_addr, address.address.v6, 16);
    return sizeof(sockaddr_in6);
  }
  // Every family other than IPv6 is sent out as IPv4, whatever number it carries.
  auto* a4 = reinterpret_cast<sockaddr_in*>(out);
  a4->sin_family = AF_INET;
  a4->sin_port = address.port_n;
  a4->sin_addr.s_addr = address.address.v4;
  return sizeof(sockaddr_in);
}

// Gives the room offered to the system for an address it fills in. The system cuts a longer
// address to this length: an IPv6 peer reported into the 16 bytes of sockaddr_in would keep just 8
// of its 16 address bytes. Callers therefore set the expected family beforehand.
socklen_t len_for_family(uint16_t family) {
  return pal_is_af_inet6(family) ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

// Folds the "try again" errors into one code, -2, which cannot collide with the positive system
// error numbers.
int32_t would_block_or(int err) {
  return (err == EAGAIN || err == EWOULDBLOCK) ? PAL_SOCKET_WOULD_BLOCK : err;
}

}  // namespace

// Numbers other than the engine's IPv6 value pass through, so a caller may hand in a system family
// as well.
int pal_family_to_system(int family) { return family == PAL_AF_INET6 ? AF_INET6 : family; }

uint16_t pal_family_from_system(int family) {
  return family == AF_INET6 ? PAL_AF_INET6 : static_cast<uint16_t>(family);
}

// --- Byte order ---

void pal_endian_init() { s_littleEndian = true; }
// Reads the flag set by pal_endian_init, so the answer is false until that call has been made.
bool pal_is_host_little_endian() { return s_littleEndian; }
bool pal_is_host_big_endian() { return false; }
uint16_t pal_reverse_u16(uint16_t v) { return __builtin_bswap16(v); }
uint32_t pal_reverse_u32(uint32_t v) { return __builtin_bswap32(v); }
uint64_t pal_reverse_u64(uint64_t v) { return __builtin_bswap64(v); }
// Swaps only when the flag is set: 8080 is 0x1F90 and becomes 0x901F. Before pal_endian_init the
// value comes back unchanged.
uint16_t pal_htons(uint16_t v) { return s_littleEndian ? pal_reverse_u16(v) : v; }
// Swapping bytes is its own inverse, so the same function serves both directions; the 32-bit and
// 64-bit pairs rely on this too.
uint16_t pal_ntohs(uint16_t v) { return pal_htons(v); }
uint32_t pal_htonl(uint32_t v) { return s_littleEndian ? pal_reverse_u32(v) : v; }
uint32_t pal_ntohl(uint32_t v) { return pal_htonl(v); }
uint64_t pal_htonll(uint64_t v) { return s_littleEndian ? pal_reverse_u64(v) : v; }
uint64_t pal_ntohll(uint64_t v) { return pal_htonll(v); }
// The mirror image of pal_htons: the value is kept when the flag is set and swapped when it is
// not, so these helpers need pal_endian_init first as well.
uint16_t pal_to_little_endian_u16(uint16_t v) { return s_littleEndian ? v : pal_reverse_u16(v); }
uint32_t pal_to_little_endian_u32(uint32_t v) { return s_littleEndian ? v : pal_reverse_u32(v); }
uint64_t pal_to_little_endian_u64(uint64_t v) { return s_littleEndian ? v : pal_reverse_u64(v); }
uint16_t pal_from_little_endian_u16(uint16_t v) { return pal_to_little_endian_u16(v); }
uint32_t pal_from_little_endian_u32(uint32_t v) { return pal_to_little_endian_u32(v); }
uint64_t pal_from_little_endian_u64(uint64_t v) { return pal_to_little_endian_u64(v); }

void pal_transform_big_endian(void* dest, const void* src, uint32_t length) {
  auto* d = static_cast<uint8_t*>(dest);
  const auto* s = static_cast<const uint8_t*>(src);
  // The bytes 1 2 3 4 come out as 4 3 2 1. With length 0 the body never runs, so the unsigned
  // index cannot wrap below zero.
  for (uint32_t i = 0; i < length; ++i) d[length - 1 - i] = s[i];
}

// --- PAL_IPADDR ---

PAL_IPADDR::PAL_IPADDR(uint32_t v4_network) { value.v4 = v4_network; }

// Copies the bytes into a new shared block holding one reference. If the allocation fails the
// value is still IPv6 but has a null block, a state that the other methods handle: addr6 gives
// null and toString gives "null".
PAL_IPADDR::PAL_IPADDR(const uint8_t bytes16[16]) {
  family = PAL_AF_INET6;
  void* mem = nullptr;
  V6Block* block = nullptr;
  if (pal_malloc(sizeof(V6Block), &mem) == 0 && mem != nullptr) {
    block = static_cast<V6Block*>(mem);
    memcpy(block->bytes, bytes16, 16);
    // The block comes from pal_malloc as raw memory, so the atomic counter has to be constructed
    // in place before it is used.
    new (&block->refs) std::atomic<int32_t>(1);
  }
  value.v6 = block;
}

// Shares the block instead of copying the bytes, and counts one more owner. A null block has no
// counter to raise.
PAL_IPADDR::PAL_IPADDR(const PAL_IPADDR& other) : family(other.family), value(other.value) {
  if (family == PAL_AF_INET6 && value.v6 != nullptr) value.v6->refs.fetch_add(1);
}

PAL_IPADDR& PAL_IPADDR::operator=(const PAL_IPADDR& other) {
  // Needed for more than speed: release would clear the very value that is about to be copied, and
  // the block would be lost.
  if (this == &other) return *this;
  // Take the new reference first, so assigning a copy of the same block
  // never frees it in between.
  if (other.family == PAL_AF_INET6 && other.value.v6 != nullptr) other.value.v6->refs.fetch_add(1);
  release();
  family = other.family;
  value = other.value;
  return *this;
}

PAL_IPADDR::~PAL_IPADDR() { release(); }

void PAL_IPADDR::release() {
  if (family == PAL_AF_INET6 && value.v6 != nullptr) {
    // fetch_sub returns the count before the subtraction, so 1 marks the last owner. With two
    // copies the first release sees 2 and keeps the block, and the second sees 1 and frees it.
    if (value.v6->refs.fetch_sub(1) == 1) pal_free(value.v6);
  }
  family = PAL_AF_INET;
  // The pointer is cleared as a whole, since v4 covers four bytes and would leave the rest of a
  // 64-bit pointer behind.
  value.v6 = nullptr;
  value.v4 = 0;
}

std::string PAL_IPADDR::toString() const {
  char text[INET6_ADDRSTRLEN] = {};
  if (family == PAL_AF_INET) {
    inet_ntop(AF_INET, &value.v4, text, sizeof(text));
    return text;
  }
  if (family == PAL_AF_INET6) {
    if (value.v6 == nullptr) return "null";
    inet_ntop(AF_INET6, value.v6->bytes, text, sizeof(text));
    return text;
  }
  return "<null>";
}

bool PAL_IPADDR::operator==(const PAL_IPADDR& other) const {
  if (family != other.family) return false;
  if (family != PAL_AF_INET6) return value.v4 == other.value.v4;
  // One shared block, or two null ones, means equality. After this check a single null side means
  // the values differ, and memcmp never sees a null.
  if (value.v6 == other.value.v6) return true;
  if (value.v6 == nullptr || other.value.v6 == nullptr) return false;
  return memcmp(value.v6->bytes, other.value.v6->bytes, 16) == 0;
}

// --- PAL_SOCKADDR ---

PAL_SOCKADDR::PAL_SOCKADDR(uint32_t v4_network, uint16_t port_network) : port_n(port_network) {
  address.v4 = v4_network;
}

PAL_SOCKADDR::PAL_SOCKADDR(const uint8_t v6_bytes[16], uint16_t port_network)
    : family(PAL_AF_INET6), port_n(port_network) {
  memcpy(address.v6, v6_bytes, 16);
}

// Copies just the part of the union that the family uses. After an IPv4 assignment the other 12
// bytes keep their earlier contents, so code must not compare or hash the whole union. memmove
// also allows assignment to itself.
PAL_SOCKADDR& PAL_SOCKADDR::operator=(const PAL_SOCKADDR& other) {
  family = other.family;
  port_n = other.port_n;
  if (pal_is_af_inet6(other.family))
    memmove(address.v6, other.address.v6, 16);
  else
    address.v4 = other.address.v4;
  return *this;
}

// Equality is defined for the engine's two family numbers. A value with any other number compares
// unequal even to an identical one, so system families have to be mapped through
// pal_family_from_system first.
bool PAL_SOCKADDR::operator==(const PAL_SOCKADDR& other) const {
  if (family != other.family || port_n != other.port_n) return false;
  if (family == PAL_AF_INET6) return memcmp(address.v6, other.address.v6, 16) == 0;
  if (family == PAL_AF_INET) return address.v4 == other.address.v4;
  return false;
}

bool PAL_SOCKADDR::operator<(const PAL_SOCKADDR& other) const {
  if (family != other.family) return family < other.family;
  if (family == PAL_AF_INET) {
    if (address.v4 != other.address.v4) return address.v4 < other.address.v4;
  } else {
    int c = memcmp(address.v6, other.address.v6, 16);
    if (c != 0) return c < 0;
  }
  return port_n < other.port_n;
}

uint16_t PAL_SOCKADDR::port() const { return ntohs(port_n); }

bool PAL_SOCKADDR::isValidAddr() const {
  if (family == PAL_AF_INET) return address.v4 != 0;
  if (family == PAL_AF_INET6) {
    for (uint8_t b : address.v6)
      if (b != 0) return true;
  }
  return false;
}

// --- Conversions and text ---

PAL_SOCKADDR SockAddrToSD_SOCKADDR(const sockaddr* address) {
  PAL_SOCKADDR out;
  if (address->sa_family == AF_INET) {
    const auto* a4 = reinterpret_cast<const sockaddr_in*>(address);
    return PAL_SOCKADDR(a4->sin_addr.s_addr, a4->sin_port);
  }
  if (address->sa_family == AF_INET6) {
    const auto* a6 = reinterpret_cast<const sockaddr_in6*>(address);
    return PAL_SOCKADDR(a6->sin6_addr.s6_addr, a6->sin6_port);
  }
  // An unknown family keeps its system number with a zero address and port. A structure the system
  // left zeroed thus comes back as family 0, which isValidAddr refuses.
  out.family = address->sa_family;
  return out;
}

// The family is not checked, so the caller must pass an IPv4 value; for IPv6 the result would hold
// the first four bytes of the address.
sockaddr_in PAL_SOCKADDRToSockAddr4(const PAL_SOCKADDR& address) {
  sockaddr_in out;
  memset(&out, 0, sizeof(out));
  out.sin_family = AF_INET;
  out.sin_port = address.port_n;
  out.sin_addr.s_addr = address.address.v4;
  return out;
}

uint32_t get_sockaddr_len(const sockaddr_storage* storage) {
  return storage->ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

std::string SockIPToString(int family, const void* address) {
  char text[INET6_ADDRSTRLEN] = {};
  int sys = pal_family_to_system(family);
  // Both the engine's and the system's IPv6 numbers get past this check, because the family has
  // been mapped by then.
  if (sys != AF_INET && sys != AF_INET6) return std::string();
  if (inet_ntop(sys, address, text, sizeof(text)) == nullptr) return std::string();
  return text;
}

std::string IPPortToString(int family, const void* address, uint16_t port_host) {
  // The longest tail is ":65535]", 7 characters and a terminator, so 16 bytes are enough.
  char tail[16];
  if (pal_is_af_inet6(family)) {
    snprintf(tail, sizeof(tail), "%c%u]", ':', static_cast<unsigned>(port_host));
    // Address ::1 with port 80 gives "[::1:80]". The port is expected in host order, which is why
    // the callers convert it first.
    return "[" + SockIPToString(AF_INET6, address) + tail;
  }
  if (family == AF_INET) {
    snprintf(tail, sizeof(tail), "%c%u", ':', static_cast<unsigned>(port_host));
    return SockIPToString(AF_INET, address) + tail;
  }
  return std::string();
}

std::string SockAddrToString(const sockaddr* address) {
  if (address->sa_family == AF_INET6) {
    const auto* a6 = reinterpret_cast<const sockaddr_in6*>(address);
    return IPPortToString(AF_INET6, &a6->sin6_addr, ntohs(a6->sin6_port));
  }
  const auto* a4 = reinterpret_cast<const sockaddr_in*>(address);
  // Other families also arrive here, but IPPortToString returns an empty string for them without
  // reading the address.
  return IPPortToString(address->sa_family, &a4->sin_addr, ntohs(a4->sin_port));
}

std::string SockAddrToString(const PAL_SOCKADDR& address) {
  if (pal_is_af_inet6(address.family))
    return IPPortToString(AF_INET6, address.address.v6, address.port());
  return IPPortToString(address.family, &address.address.v4, address.port());
}

uint32_t pal_inet_addr(const char* text) { return inet_addr(text); }

int32_t pal_inet_aton(const char* text, uint32_t* address) {
  uint32_t v = inet_addr(text);
  if (v == INADDR_NONE) return kErrInetAton;
  *address = v;
  return 0;
}

int32_t pal_inet_ntoa(uint32_t address, char* buffer, uint32_t capacity) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address, text, sizeof(text));
  strncpy(buffer, text, capacity);
  return 0;
}

int32_t pal_inet6_pton(const char* text, uint8_t out[16]) {
  return inet_pton(AF_INET6, text, out) == 1 ? 0 : kErrInet6;
}

int32_t pal_inet6_ntop(const uint8_t address[16], char* buffer, uint32_t capacity) {
  return inet_ntop(AF_INET6, address, buffer, capacity) != nullptr ? 0 : kErrInet6;
}

// Accepts strict literals: inet_pton wants all four IPv4 parts, so "10.1" gives 0 here, although
// inet_addr, used by pal_try_convert_host2address, reads it as 10.0.0.1.
int pal_host_type(const char* text, void* out) {
  uint8_t bytes[16];
  if (inet_pton(AF_INET, text, bytes) == 1) {
    if (out != nullptr) memcpy(out, bytes, 4);
    return PAL_AF_INET;
  }
  if (inet_pton(AF_INET6, text, bytes) == 1) {
    if (out != nullptr) memcpy(out, bytes, 16);
    return PAL_AF_INET6;
  }
  return 0;
}

// Whatever is not a bare literal counts as a domain, including empty text and a bracketed IPv6
// address.
bool pal_is_domain(const char* text) { return pal_host_type(text, nullptr) == 0; }

bool pal_is_lan_ip(uint32_t address) {
  uint32_t h = ntohl(address);
  // The middle test keeps the top 12 bits. 172.16 to 172.31 all give 0xAC1, the value of (172 <<
  // 4) | 1, while 172.32 gives 0xAC2 and fails.
  return (h >> 24) == 10 || (h >> 20) == ((172u << 4) | 1) || (h >> 16) == ((192u << 8) | 168);
}

uint32_t pal_get_local_ip() {
  uint32_t cached = s_localIp.load();
  if (cached != 0) return cached;
  int32_t fd = -1;
  // The socket serves only as a handle for the interface queries; nothing is sent through it.
  if (pal_create_socket(AF_INET, SOCK_DGRAM, 0, &fd) != 0) return 0;
  char area[1024];
  ifconf conf;
  conf.ifc_len = sizeof(area);
  conf.ifc_buf = area;
  if (ioctl(fd, SIOCGIFCONF, &conf) == 0) {
    // Linux lists one fixed-size ifreq per IPv4 interface.
    for (int off = 0; off + static_cast<int>(sizeof(ifreq)) <= conf.ifc_len; off += sizeof(ifreq)) {
      ifreq entry;
      // Copied out because the byte buffer does not promise the alignment that ifreq needs.
      memcpy(&entry, area + off, sizeof(entry));
      // The flags query writes into the same union that holds the address, so it works on a second
      // copy and leaves the address in entry intact.
      ifreq flags = entry;
      if (ioctl(fd, SIOCGIFFLAGS, &flags) != 0) continue;
      if (!(flags.ifr_flags & IFF_UP) || (flags.ifr_flags & IFF_LOOPBACK)) continue;
      if (entry.ifr_addr.sa_family != AF_INET) continue;
      sockaddr_in a4;
      memcpy(&a4, &entry.ifr_addr, sizeof(a4));
      // There is no early exit, so a later matching interface replaces an earlier one.
      s_localIp.store(a4.sin_addr.s_addr);
    }
  }
  pal_close_socket(fd);
  return s_localIp.load();
}

int32_t pal_getaddrinfo(const char* host, char* buffer, uint32_t capacity) {
  addrinfo hints;
  memset(&hints, 0, sizeof(hints));
  hints.ai_family = AF_INET;
  addrinfo* res = nullptr;
  int ret = getaddrinfo(host, nullptr, &hints, &res);
  // These are the resolver's own codes and must not be read as errno values.
  if (ret != 0) return ret;
  // With capacity 0 the call still reports success but writes nothing. Otherwise snprintf cuts the
  // text to fit and terminates it.
  if (res != nullptr && res->ai_addr != nullptr && capacity > 0) {
    const auto* a4 = reinterpret_cast<const sockaddr_in*>(res->ai_addr);
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a4->sin_addr, text, sizeof(text));
    snprintf(buffer, capacity, "%s", text);
  }
  freeaddrinfo(res);
  return 0;
}

void* pal_gethostbyname(const char*) { return nullptr; }

int32_t pal_try_convert_host2address(const char* host, PAL_IPADDR& out) {
  if (host == nullptr) return 0;
  uint32_t v4 = inet_addr(host);
  if (v4 != INADDR_NONE) {
    // An IPv4 literal may come back translated on an IPv6-only network.
    addrinfo hints;
    memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // A numeric host and port, and no address-configuration check: a service
    // name had the resolver read the services file, and the check a netlink
    // query of the interfaces, for every task that names its origin by
    // address. A system that translates IPv4 literals on an IPv6-only network
    // does so for the literal itself.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* res = nullptr;
    if (getaddrinfo(host, "80", &hints, &res) == 0 && res != nullptr &&
        res->ai_family == AF_INET6) {
      out = PAL_IPADDR(reinterpret_cast<const sockaddr_in6*>(res->ai_addr)->sin6_addr.s6_addr);
    } else {
      // A failed lookup or an IPv4 answer falls back to the parsed address, so an IPv4 literal
      // still returns 1.
      out = PAL_IPADDR(v4);
    }
    if (res != nullptr) freeaddrinfo(res);
    return 1;
  }
  // The whole text first, so an unbracketed IPv6 literal keeps all of its
  // characters; brackets are stripped only when both are present.
  uint8_t bytes[16];
  if (inet_pton(AF_INET6, host, bytes) == 1) {
    out = PAL_IPADDR(bytes);
    return 1;
  }
  size_t len = strlen(host);
  // The shortest candidate has one character between the brackets. For "[::1]" the length is 5 and
  // the inner text is the 3 characters "::1".
  if (len < 3 || host[0] != '[' || host[len - 1] != ']') return 0;
  std::string inner(host + 1, len - 2);
  if (inet_pton(AF_INET6, inner.c_str(), bytes) != 1) return 0;
  out = PAL_IPADDR(bytes);
  return 1;
}

// --- Socket calls ---

int32_t pal_create_socket(int family, int type, int protocol, int32_t* fd,
                          const TAG_SocketNativeMProp*) {
  int sys = pal_family_to_system(family);
  int s = ::socket(sys, type, protocol);
  *fd = s;
  if (s == 0) {
    // Descriptor 0 reads as "no socket" in places; take another one.
    int second = ::socket(sys, type, protocol);
    // Saved now because closing descriptor 0 below may overwrite errno.
    int err = errno;
    *fd = second;
    // Descriptor 0 stays open until the second socket exists. The system hands out the lowest free
    // number, so closing it earlier would bring 0 straight back.
    close_retrying(0);
    if (second == 0) {
      SLOG_ERROR(s_logId, "socket return 0, domain=%d ,type=%d, protocol=%d", family, type,
                 protocol);
      *fd = -1;
      return kErrSocketZero;
    }
    if (second < 0) {
      SLOG_ERROR(s_logId, "socket failed, domain=%d ,type=%d, protocol=%d, errno=%d", family, type,
                 protocol, err);
      *fd = -1;
      return err;
    }
    s = second;
  } else if (s < 0) {
    int err = errno;
    SLOG_ERROR(s_logId, "socket failed, domain=%d ,type=%d, protocol=%d, errno=%d", family, type,
               protocol, err);
    *fd = -1;
    return err;
  }
  if (pal_set_nonblock(s) != 0) {
    // Read before logging and closing, either of which may change errno.
    int err = errno;
    SLOG_ERROR(s_logId, "set non-block failed, domain=%d ,type=%d, protocol=%d, errno=%d", family,
               type, protocol, err);
    close_retrying(s);
    *fd = -1;
    return err;
  }
  // Broken pipes: pal_send and pal_sendto pass MSG_NOSIGNAL on every send.
  return 0;
}

int32_t pal_close_socket(int32_t fd) { return close_retrying(fd); }

// Reads the current flags first so that the others survive. On failure it returns fcntl's -1 and
// leaves the reason in errno, where pal_create_socket and pal_accept pick it up right after the
// call.
int32_t pal_set_nonblock(int32_t fd) {
  int flags = fcntl(fd, F_GETFL, 0);
  if (flags < 0) return flags;
  return fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

int32_t pal_socket_bind(int32_t fd, const PAL_SOCKADDR& address) {
  sockaddr_storage ss;
  socklen_t len = to_system(address, &ss);
  return ::bind(fd, reinterpret_cast<sockaddr*>(&ss), len) == 0 ? 0 : errno;
}

int32_t pal_socket_listen(int32_t fd, int32_t backlog) {
  return ::listen(fd, backlog) == 0 ? 0 : errno;
}

int32_t pal_accept(int32_t fd, int32_t* out_fd, PAL_SOCKADDR& address) {
  sockaddr_storage ss;
  memset(&ss, 0, sizeof(ss));
  socklen_t len = len_for_family(address.family);
  int s;
  do {
    s = ::accept(fd, reinterpret_cast<sockaddr*>(&ss), &len);
  } while (s < 0 && errno == EINTR);
  if (s < 0) {
    *out_fd = -1;
    return would_block_or(errno);
  }
  // On Linux an accepted socket does not inherit the non-blocking mode of its listener, so it is
  // set here. If that fails the new connection is closed rather than handed over.
  if (pal_set_nonblock(s) != 0) {
    int err = errno;
    close_retrying(s);
    *out_fd = -1;
    return err;
  }
  *out_fd = s;
  PAL_SOCKADDR peer = SockAddrToSD_SOCKADDR(reinterpret_cast<sockaddr*>(&ss));
  // Written only on success; on every failure the caller's address, with its expected family,
  // stays as it was.
  address = peer;
  return 0;
}

int32_t pal_connect(int32_t fd, const PAL_SOCKADDR& address) {
  sockaddr_storage ss;
  socklen_t len = to_system(address, &ss);
  int ret;
  do {
    // After an interruption the connection attempt carries on in the system. The repeated call
    // then reports EALREADY or EISCONN, which the lines below turn into "in progress" and success.
    ret = ::connect(fd, reinterpret_cast<sockaddr*>(&ss), len);
  } while (ret != 0 && errno == EINTR);
  if (ret == 0 || errno == EISCONN) return 0;
  if (errno == EINPROGRESS || errno == EALREADY) return PAL_SOCKET_WOULD_BLOCK;
  return would_block_or(errno);
}

// Success with a count of 0 for a non-zero size on a stream socket means that the peer has
// finished sending. On failure the count is not written, so callers must check the return value
// first.
int32_t pal_recv(int32_t fd, void* buffer, uint32_t size, uint32_t* count) {
  ssize_t n;
  do {
    n = ::recv(fd, buffer, size, 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return would_block_or(errno);
  *count = static_cast<uint32_t>(n);
  return 0;
}

int32_t pal_recvfrom(int32_t fd, void* buffer, uint32_t size, PAL_SOCKADDR& from, uint32_t* count) {
  sockaddr_storage ss;
  // A connected stream socket may leave the sender's address unfilled; the zeroed storage then
  // yields family 0 instead of stack contents.
  memset(&ss, 0, sizeof(ss));
  socklen_t len = len_for_family(from.family);
  ssize_t n;
  do {
    n = ::recvfrom(fd, buffer, size, 0, reinterpret_cast<sockaddr*>(&ss), &len);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return would_block_or(errno);
  *count = static_cast<uint32_t>(n);
  from = SockAddrToSD_SOCKADDR(reinterpret_cast<sockaddr*>(&ss));
  return 0;
}

// A stream socket may take part of the data: with 4000 bytes offered the count may be 1000, and
// the caller must send the remaining 3000 itself.
int32_t pal_send(int32_t fd, const void* buffer, uint32_t length, uint32_t* count) {
  ssize_t n;
  do {
    // MSG_NOSIGNAL makes a closed peer show up as the error EPIPE instead of a signal that would
    // end the process by default.
    n = ::send(fd, buffer, length, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return would_block_or(errno);
  *count = static_cast<uint32_t>(n);
  return 0;
}

int32_t pal_sendto(int32_t fd, const void* buffer, uint32_t length, const PAL_SOCKADDR& to,
                   uint32_t* count) {
  sockaddr_storage ss;
  socklen_t len = to_system(to, &ss);
  ssize_t n;
  do {
    n = ::sendto(fd, buffer, length, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&ss), len);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return would_block_or(errno);
  *count = static_cast<uint32_t>(n);
  return 0;
}

namespace {
// Shared body of the two name queries, which differ only in the system function passed in. The
// incoming family sets the room for the answer, and the address is replaced only on success.
template <typename Fn>
int32_t query_name(int32_t fd, PAL_SOCKADDR& address, Fn fn) {
  sockaddr_storage ss;
  memset(&ss, 0, sizeof(ss));
  socklen_t len = len_for_family(address.family);
  if (fn(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return errno;
  address = SockAddrToSD_SOCKADDR(reinterpret_cast<sockaddr*>(&ss));
  return 0;
}
}  // namespace

int32_t pal_getpeername(int32_t fd, PAL_SOCKADDR& address) {
  return query_name(fd, address, ::getpeername);
}

int32_t pal_getsockname(int32_t fd, PAL_SOCKADDR& address) {
  return query_name(fd, address, ::getsockname);
}

namespace {
int32_t set_timeout(int32_t fd, int option, uint32_t ms) {
  timeval tv;
  tv.tv_sec = ms / 1000;
  // The remainder is turned into microseconds: 1500 ms becomes 1 s and 500000 us. A value of 0
  // means no timeout at all to the system.
  tv.tv_usec = (ms % 1000) * 1000;
  return setsockopt(fd, SOL_SOCKET, option, &tv, sizeof(tv)) == 0 ? 0 : errno;
}
}  // namespace

// The timeouts matter for blocking sockets; the ones from pal_create_socket and pal_accept are
// non-blocking and return at once regardless.
int32_t pal_set_send_timeout(int32_t fd, uint32_t ms) { return set_timeout(fd, SO_SNDTIMEO, ms); }
int32_t pal_set_recv_timeout(int32_t fd, uint32_t ms) { return set_timeout(fd, SO_RCVTIMEO, ms); }

// Returns the error pending on the socket, such as the outcome of a connect that was in progress,
// or 0 if there is none. Reading it clears it, so a second call may answer 0. A failure of the
// query itself comes back the same way.
int32_t pal_get_socket_error(int32_t fd) {
  int err = 0;
  socklen_t len = sizeof(err);
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return errno;
  return err;
}

int32_t pal_set_socket_ttl(int32_t fd, int32_t hops) {
  // Set at the IPv4 level, so the hop limit of IPv6 packets is not changed.
  return setsockopt(fd, IPPROTO_IP, IP_TTL, &hops, sizeof(hops)) == 0 ? 0 : errno;
}

bool pal_IsPeerActiveDisconnect(int32_t fd) {
  char scratch[1];
  // The bound keeps repeated interruptions or a lasting error from looping forever; after 100
  // tries the answer is false. A reset usually takes two passes: the first recv reports and clears
  // the error, and the second returns 0.
  for (int i = 0; i < 100; ++i) {
    // MSG_PEEK leaves the byte in the queue, and MSG_DONTWAIT keeps the check from waiting even on
    // a blocking socket.
    ssize_t n = ::recv(fd, scratch, sizeof(scratch), MSG_PEEK | MSG_DONTWAIT);
    if (n == 0) return true;
    if (n > 0) return false;  // data waits for its reader: the socket is not idle
    int err = errno;
    if (err == EINTR) continue;
    if (err == EBADF || err == EAGAIN || err == EWOULDBLOCK) return false;
    // Any other error (a reset, say): look again; a dead connection then
    // reads as closed.
  }
  return false;
}
