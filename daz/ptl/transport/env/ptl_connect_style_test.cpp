// The choice of connection type and strategy for an outgoing connection.
#include "ptl/transport/env/ptl_connect_style.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

namespace PTL {
namespace {

// Short names for the capability bits, so that a row can combine them into a local or remote word.
constexpr uint32_t kNat = PeerCapability::kNatted;
constexpr uint32_t kUdt = PeerCapability::kNewUdt;
constexpr uint32_t kTcpMode = PeerCapability::kTcpMode;
constexpr uint32_t kSame = PeerCapability::kSameNat;
constexpr uint32_t kV6 = PeerCapability::kIPv6PunchHole;

TEST(PtlConnectStyleTest, Rows) {
  // A typeIn of 0 leaves the type to the choice. The last two fields are what the call must leave
  // behind even when nothing fits: strategy untouched at 0, but type already 1.
  struct Row {
    const char* name;
    bool ipv4;
    uint32_t local, remote, typeIn;
    bool fits;
    uint32_t type, strategy;
  } rows[] = {
      {"peer not natted: TCP direct", true, kNat, kUdt, 0, true, 1, 1},
      {"peer natted, local open: TCP broker", true, 0, kNat | kUdt, 0, true, 1, 2},
      {"both natted, remote new UDT: UDT punch hole", true, kNat, kNat | kUdt, 0, true, 2, 3},
      {"both natted, remote in TCP mode: none", true, kNat, kNat | kUdt | kTcpMode, 0, false, 1, 0},
      {"both natted, remote without new UDT: none", true, kNat, kNat, 0, false, 1, 0},
      {"type 1 given, both natted: none", true, kNat, kNat | kUdt, 1, false, 1, 0},
      {"same NAT: direct", true, kNat, kNat | kSame | kUdt, 0, true, 1, 1},
      {"IPv6 punch wins over direct", false, 0, kUdt | kV6, 0, true, 2, 3},
      {"IPv6 address without punch support: TCP direct", false, 0, kUdt, 0, true, 1, 1},
      {"IPv4 address ignores IPv6 punch", true, 0, kUdt | kV6, 0, true, 1, 1},
      {"type 1 given on IPv6: punch does not count", false, 0, kV6, 1, true, 1, 1},
      {"type 2 given, both natted: punch hole", true, kNat, kNat, 2, true, 2, 3},
      {"type 3 given, peer open: direct", true, kNat, 0, 3, true, 3, 1},
      {"type 3 given, both natted: punch hole", true, kNat, kNat, 3, true, 3, 3},
  };
  // With both sides natted and a remote with new UDT, type 0 becomes 1, direct fails on the
  // remote's NAT, broker on the local one, and the last step gives 2 and 3.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The type is both input and output, so each row works on its own copy.
    uint32_t type = row.typeIn, strategy = 0;
    EXPECT_EQ(GetConnectStyle(row.ipv4, PeerCapability(row.local), PeerCapability(row.remote), type,
                              strategy),
              row.fits);
    EXPECT_EQ(type, row.type);
    EXPECT_EQ(strategy, row.strategy);
  }
}

// A natted peer at an address this host reaches directly is tried over
// plain TCP: loopback, one of its own addresses, its own subnet.
TEST(PtlConnectStyleTest, APeerAtAReachableAddressIsTriedOverTcpFirst) {
  struct Row {
    const char* name;
    bool ipv4;
    const char* peer;
    bool own;
    uint32_t type, strategy;
  } rows[] = {
      {"loopback", true, "127.0.0.1", false, 1, 1},
      {"own subnet", true, "192.168.1.40", false, 1, 1},
      {"own address", true, "10.9.9.9", true, 1, 1},
      {"elsewhere: punch hole", true, "198.51.100.7", false, 2, 3},
      {"IPv6: punch hole", false, "127.0.0.1", false, 2, 3},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // The word claims a NAT and new UDT, so without the same-NAT bit the choice is 2 and 3; a
    // result of 1 and 1 shows that the bit was set.
    const PeerCapability remote(kNat | kUdt);
    const PeerCapability seen =
        WithReachableAddress(remote, r.ipv4, inet_addr(r.peer), inet_addr("192.168.1.2"),
                             inet_addr("255.255.255.0"), r.own);
    uint32_t type = 0, strategy = 0;
    // The peer is passed as IPv4 in each row, so only the word returned above can make the rows
    // differ.
    ASSERT_TRUE(GetConnectStyle(true, PeerCapability(kNat), seen, type, strategy));
    EXPECT_EQ(type, r.type);
    EXPECT_EQ(strategy, r.strategy);
  }
}

}  // namespace
}  // namespace PTL
