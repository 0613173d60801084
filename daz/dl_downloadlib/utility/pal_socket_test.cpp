/*
 * Checks the pal_ socket layer with GoogleTest: byte-order helpers, address text forms, address
 * values with their shared IPv6 blocks, and real TCP and UDP traffic over loopback. Small helpers
 * turn literals into network-order addresses, which the tests pass to the pal_ calls and compare
 * with system results or fixed texts. The traffic tests bind to port 0, read the chosen port back,
 * and poll before a step that depends on the other end. ASSERT macros guard steps without which
 * the rest of a test would be meaningless.
 */
#include "utility/pal_socket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace {

uint32_t V4(const char* text) { return inet_addr(text); }

// Callers use V6(...).data() directly, and that pointer dies with the temporary vector at the end
// of the full expression. Keep the vector in a variable if the bytes are needed longer.
std::vector<uint8_t> V6(const char* text) {
  std::vector<uint8_t> b(16);
  // A malformed literal fails the test without stopping it, and the caller still gets 16 readable
  // bytes.
  EXPECT_EQ(inet_pton(AF_INET6, text, b.data()), 1) << text;
  return b;
}

// Waits (bounded, generously) until the descriptor is ready for `events`.
bool WaitFor(int fd, short events) {
  pollfd p{fd, events, 0};
  // With one descriptor, poll returns 1 when it is ready, 0 after 20 seconds and -1 on error. A
  // hang-up or socket error also counts as ready, so callers still check the outcome of the next
  // call.
  return poll(&p, 1, 20000) == 1;
}

// Ports are given in host order and converted here; port() is expected to give the host-order
// number back.
PAL_SOCKADDR Sock4(const char* ip, uint16_t port) { return PAL_SOCKADDR(V4(ip), htons(port)); }
PAL_SOCKADDR Sock6(const char* ip, uint16_t port) {
  return PAL_SOCKADDR(V6(ip).data(), htons(port));
}

TEST(PalSocketByteOrder, FlagDrivesConversions) {
  pal_endian_init();
  EXPECT_TRUE(pal_is_host_little_endian());
  EXPECT_FALSE(pal_is_host_big_endian());
  EXPECT_EQ(pal_htons(0x1234), htons(0x1234));
  EXPECT_EQ(pal_ntohl(0x01020304u), ntohl(0x01020304u));
  // The expected value is the literal with its bytes reversed, so like the two host checks above
  // it holds on a little-endian host only.
  EXPECT_EQ(pal_htonll(0x0102030405060708ull), 0x0807060504030201ull);
  EXPECT_EQ(pal_to_little_endian_u32(0xAABBCCDDu), 0xAABBCCDDu);
  uint8_t src[3] = {1, 2, 3}, dst[3] = {};
  pal_transform_big_endian(dst, src, 3);
  EXPECT_EQ(dst[0], 3);
  EXPECT_EQ(dst[1], 2);
  EXPECT_EQ(dst[2], 1);
}

TEST(PalSocketText, AddressAndPortForms) {
  // The got texts are computed while the array is initialised, so the temporary address bytes
  // passed to the calls are still alive then.
  struct Case {
    const char* name;
    std::string got;
    const char* want;
  } cases[] = {
      {"ipv4 with port", IPPortToString(AF_INET, &(const uint32_t&)V4("127.0.0.1"), 80),
       "127.0.0.1:80"},
      {"ipv6 keeps port inside brackets", IPPortToString(PAL_AF_INET6, V6("::1").data(), 80),
       "[::1:80]"},
      {"sockaddr v4", SockAddrToString(Sock4("10.1.2.3", 8080)), "10.1.2.3:8080"},
      {"sockaddr v6", SockAddrToString(Sock6("2001:db8::1", 443)), "[2001:db8::1:443]"},
      {"ip alone", SockIPToString(PAL_AF_INET6, V6("fe80::2").data()), "fe80::2"},
      {"unknown family", SockIPToString(99, V6("::1").data()), ""},
      {"default ipaddr", PAL_IPADDR().toString(), "0.0.0.0"},
      {"ipv6 ipaddr", PAL_IPADDR(V6("2001:db8::5").data()).toString(), "2001:db8::5"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;

  PAL_IPADDR no_block;
  // Only the family changes, so the value claims IPv6 without holding an address block. That
  // prints "null", unlike an unknown family, which prints "<null>".
  no_block.family = PAL_AF_INET6;
  EXPECT_EQ(no_block.toString(), "null");
  PAL_IPADDR other;
  other.family = 7;
  EXPECT_EQ(other.toString(), "<null>");

  // Made over memory that held something else: the whole value starts
  // empty, not only its IPv4 half.
  alignas(PAL_IPADDR) unsigned char raw[sizeof(PAL_IPADDR)];
  std::memset(raw, 0xA5, sizeof(raw));
  PAL_IPADDR* reused = new (raw) PAL_IPADDR();
  reused->family = PAL_AF_INET6;
  EXPECT_EQ(reused->toString(), "null");
  reused->family = PAL_AF_INET;
  EXPECT_EQ(reused->toString(), "0.0.0.0");
  // Placement new needs an explicit destructor call; the storage itself is the local array and
  // must not be deleted.
  reused->~PAL_IPADDR();
}

TEST(PalSocketAddr, OrderingAndEquality) {
  std::vector<PAL_SOCKADDR> v = {Sock6("::1", 1), Sock4("10.0.0.2", 1), Sock4("11.0.0.1", 1),
                                 Sock6("::", 1)};
  std::sort(v.begin(), v.end());
  EXPECT_TRUE(v[0].isIpV4());
  EXPECT_TRUE(v[1].isIpV4());
  EXPECT_FALSE(v[2].isIpV4());
  // The last octet weighs most on this host: 11.0.0.1 before 10.0.0.2.
  EXPECT_EQ(v[0], Sock4("11.0.0.1", 1));
  EXPECT_EQ(v[1], Sock4("10.0.0.2", 1));
  EXPECT_EQ(v[2], Sock6("::", 1));

  EXPECT_NE(Sock4("1.2.3.4", 1), Sock4("1.2.3.4", 2));
  // Both addresses are all zero with equal ports, so only the family can tell them apart.
  EXPECT_NE(Sock4("0.0.0.0", 0), Sock6("::", 0));
  EXPECT_EQ(Sock6("::1", 9), Sock6("::1", 9));
  EXPECT_FALSE(Sock4("0.0.0.0", 1).isValidAddr());
  EXPECT_FALSE(Sock6("::", 1).isValidAddr());
  EXPECT_TRUE(Sock6("::1", 1).isValidAddr());
  EXPECT_EQ(Sock4("1.2.3.4", 8080).port(), 8080);
}

TEST(PalSocketAddr, IpAddrSharesIpv6Block) {
  auto* copy = new PAL_IPADDR;
  {
    PAL_IPADDR original(V6("2001:db8::9").data());
    *copy = original;
    PAL_IPADDR second(original);
    EXPECT_EQ(original.value.v6, copy->value.v6);
    // The three holders are original, *copy and second, all pointing at one block.
    EXPECT_EQ(original.value.v6->refs.load(), 3);
    second = second;  // self-assignment keeps the value
    EXPECT_EQ(second.toString(), "2001:db8::9");
  }
  // Leaving the scope destroyed original and second, so 3 - 2 = 1 holder remains. A
  // self-assignment that miscounted would show up here.
  EXPECT_EQ(copy->value.v6->refs.load(), 1);
  EXPECT_EQ(copy->toString(), "2001:db8::9");
  // The right-hand side is built separately with its own bytes, so equality has to come from the
  // address and not from a shared pointer.
  EXPECT_TRUE(*copy == PAL_IPADDR(V6("2001:db8::9").data()));
  EXPECT_FALSE(*copy == PAL_IPADDR(V4("1.2.3.4")));
  delete copy;  // the sanitizer build checks the block is freed once
}

TEST(PalSocketAddr, HostTypeAndLanRanges) {
  uint8_t out[16];
  EXPECT_EQ(pal_host_type("192.168.1.1", out), PAL_AF_INET);
  // An IPv4-mapped literal still counts as IPv6, and the host name below yields 0 even with a null
  // output.
  EXPECT_EQ(pal_host_type("::ffff:1.2.3.4", out), PAL_AF_INET6);
  EXPECT_EQ(pal_host_type("example.org", nullptr), 0);
  EXPECT_TRUE(pal_is_domain("example.org"));
  EXPECT_FALSE(pal_is_domain("::1"));

  // The rows sit on the range edges: 172.16 to 172.31 is private and 172.32 is not. Loopback does
  // not count as LAN.
  struct Lan {
    const char* ip;
    bool lan;
  } lan[] = {{"10.255.0.1", true},  {"172.16.0.1", true},  {"172.31.255.255", true},
             {"172.32.0.1", false}, {"192.168.9.9", true}, {"192.169.0.1", false},
             {"127.0.0.1", false},  {"8.8.8.8", false}};
  for (const auto& c : lan) EXPECT_EQ(pal_is_lan_ip(V4(c.ip)), c.lan) << c.ip;

  uint32_t a = 0;
  EXPECT_EQ(pal_inet_aton("1.2.3.4", &a), 0);
  EXPECT_EQ(a, V4("1.2.3.4"));
  EXPECT_EQ(pal_inet_aton("255.255.255.255", &a), 111050);
  // Eight bytes are an exact fit for seven characters and the terminator. The 'x' fill exposes a
  // missing terminator, and the comparison covers all eight bytes to include it.
  char buf[8];
  memset(buf, 'x', sizeof(buf));
  EXPECT_EQ(pal_inet_ntoa(V4("1.2.3.4"), buf, sizeof(buf)), 0);
  EXPECT_EQ(std::string(buf, sizeof(buf)), std::string("1.2.3.4\0", 8));
  uint8_t b6[16];
  EXPECT_EQ(pal_inet6_pton("not-v6", b6), 116002);
}

// Unbracketed IPv6 literals are parsed whole; only a pair of brackets is
// stripped.
TEST(PalSocketAddr, TryConvertHostToAddress) {
  struct Case {
    const char* host;
    int32_t ret;
    const char* text;  // resulting value, or the unchanged marker
  } cases[] = {
      {"[2001:db8::1]", 1, "2001:db8::1"},
      {"2001:db8::1", 1, "2001:db8::1"},
      {"::1", 1, "::1"},
      {"[::1]", 1, "::1"},
      {"127.0.0.1", 1, "127.0.0.1"},
      {"example.invalid", 0, "9.9.9.9"},
      {"[2001:db8::1", 0, "9.9.9.9"},
      {"[]", 0, "9.9.9.9"},
      {"x[::1]x", 0, "9.9.9.9"},
  };
  for (const auto& c : cases) {
    // A fresh marker value for each case shows that a failed conversion leaves the output
    // untouched.
    PAL_IPADDR out(V4("9.9.9.9"));
    EXPECT_EQ(pal_try_convert_host2address(c.host, out), c.ret) << c.host;
    EXPECT_EQ(out.toString(), c.text) << c.host;
  }
}

TEST(PalSocketAddr, SystemAddressConversions) {
  sockaddr_in6 a6{};
  a6.sin6_family = AF_INET6;
  a6.sin6_port = htons(99);
  inet_pton(AF_INET6, "::1", &a6.sin6_addr);
  PAL_SOCKADDR s = SockAddrToSD_SOCKADDR(reinterpret_cast<sockaddr*>(&a6));
  EXPECT_EQ(s.family, PAL_AF_INET6);
  EXPECT_EQ(s, Sock6("::1", 99));
  sockaddr_in a4 = PAL_SOCKADDRToSockAddr4(Sock4("1.2.3.4", 5));
  EXPECT_EQ(a4.sin_family, AF_INET);
  EXPECT_EQ(a4.sin_port, htons(5));
  sockaddr_storage st{};
  // Only the family is set, so the length must follow from it: 28 bytes for sockaddr_in6, 16 for
  // sockaddr_in.
  st.ss_family = AF_INET6;
  EXPECT_EQ(get_sockaddr_len(&st), 28u);
  st.ss_family = AF_INET;
  EXPECT_EQ(get_sockaddr_len(&st), 16u);
}

// A real loopback exchange through the pal_ calls.
class PalSocketLoopback : public ::testing::TestWithParam<uint16_t> {};

TEST_P(PalSocketLoopback, ConnectSendRecvAndDisconnect) {
  uint16_t family = GetParam();
  bool v6 = family == PAL_AF_INET6;
  int32_t lfd = -1;
  ASSERT_EQ(pal_create_socket(family, SOCK_STREAM, 0, &lfd), 0);
  EXPECT_NE(lfd, 0);
  // Port 0 lets the system pick a free port, which avoids clashes between runs; pal_getsockname
  // then reveals it for the connect.
  PAL_SOCKADDR bind_to = v6 ? Sock6("::1", 0) : Sock4("127.0.0.1", 0);
  // A host may lack an IPv6 loopback address. GTEST_SKIP returns from the test, so the socket is
  // closed first.
  if (pal_socket_bind(lfd, bind_to) != 0) {
    pal_close_socket(lfd);
    GTEST_SKIP() << "no loopback for this family";
  }
  ASSERT_EQ(pal_socket_listen(lfd, 4), 0);
  PAL_SOCKADDR bound;
  bound.family = family;
  ASSERT_EQ(pal_getsockname(lfd, bound), 0);
  EXPECT_EQ(bound.family, family);
  EXPECT_NE(bound.port(), 0);

  int32_t cfd = -1;
  ASSERT_EQ(pal_create_socket(family, SOCK_STREAM, 0, &cfd), 0);
  int32_t r = pal_connect(cfd, bound);
  // A connect may finish at once or still be in progress; both are accepted, and completion is
  // checked after the accept.
  EXPECT_TRUE(r == 0 || r == PAL_SOCKET_WOULD_BLOCK) << r;

  PAL_SOCKADDR peer;
  peer.family = family;
  int32_t afd = -1;
  ASSERT_TRUE(WaitFor(lfd, POLLIN));
  ASSERT_EQ(pal_accept(lfd, &afd, peer), 0);
  EXPECT_EQ(peer.family, family);
  ASSERT_TRUE(WaitFor(cfd, POLLOUT));
  // Writability also follows a failed connect, so the result is confirmed by a repeated connect,
  // expected to return 0, and by the socket's pending error.
  EXPECT_EQ(pal_connect(cfd, bound), 0);
  EXPECT_EQ(pal_get_socket_error(cfd), 0);

  uint32_t n = 0;
  char buf[16];
  // Nothing has been sent yet, so the accepted socket must report that it would block; a blocking
  // one would hang the test here.
  EXPECT_EQ(pal_recv(afd, buf, sizeof(buf), &n), PAL_SOCKET_WOULD_BLOCK);
  ASSERT_EQ(pal_send(cfd, "hello", 5, &n), 0);
  EXPECT_EQ(n, 5u);
  // Pending data and an open peer: not a disconnect, and the data stays.
  ASSERT_TRUE(WaitFor(afd, POLLIN));
  EXPECT_FALSE(pal_IsPeerActiveDisconnect(afd));
  ASSERT_EQ(pal_recv(afd, buf, sizeof(buf), &n), 0);
  EXPECT_EQ(std::string(buf, n), "hello");
  // The buffer is now drained but the peer is still open, so an empty connection must not pass for
  // a closed one either.
  EXPECT_FALSE(pal_IsPeerActiveDisconnect(afd));

  EXPECT_EQ(pal_close_socket(cfd), 0);
  // The close reaches the other end asynchronously; end of stream makes the descriptor readable,
  // so wait before asking.
  ASSERT_TRUE(WaitFor(afd, POLLIN));
  EXPECT_TRUE(pal_IsPeerActiveDisconnect(afd));
  pal_close_socket(afd);
  pal_close_socket(lfd);
}

INSTANTIATE_TEST_SUITE_P(Families, PalSocketLoopback, ::testing::Values(PAL_AF_INET, PAL_AF_INET6),
                         [](const auto& info) { return info.param == PAL_AF_INET ? "v4" : "v6"; });

TEST(PalSocketUdp, SendToAndRecvFrom) {
  int32_t a = -1, b = -1;
  ASSERT_EQ(pal_create_socket(AF_INET, SOCK_DGRAM, 0, &a), 0);
  ASSERT_EQ(pal_create_socket(AF_INET, SOCK_DGRAM, 0, &b), 0);
  ASSERT_EQ(pal_socket_bind(a, Sock4("127.0.0.1", 0)), 0);
  PAL_SOCKADDR to;
  // The bind used port 0, so the real destination port is known only after this call.
  ASSERT_EQ(pal_getsockname(a, to), 0);
  uint32_t n = 0;
  ASSERT_EQ(pal_sendto(b, "dgram", 5, to, &n), 0);
  char buf[16];
  PAL_SOCKADDR from;
  ASSERT_TRUE(WaitFor(a, POLLIN));
  ASSERT_EQ(pal_recvfrom(a, buf, sizeof(buf), from, &n), 0);
  EXPECT_EQ(std::string(buf, n), "dgram");
  // The sender was never bound and its port is chosen by the system, so only the address is
  // compared.
  EXPECT_EQ(from.addr4(), V4("127.0.0.1"));
  EXPECT_EQ(pal_set_recv_timeout(a, 1500), 0);
  EXPECT_EQ(pal_set_socket_ttl(a, 5), 0);
  pal_close_socket(a);
  pal_close_socket(b);
}

}  // namespace
