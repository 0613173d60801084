// What the environment believes about its network: which local address it
// takes, when it tells the caller, and whether it counts itself behind a
// NAT.
#include <gtest/gtest.h>
#include <arpa/inet.h>

#include <cstring>
#include <vector>

#include "ptl/transport/env/local_address.h"
#include "ptl/transport/env/ptl_env.h"

namespace PTL {
namespace {

uint32_t V4(const char* t) {
  in_addr a{};
  inet_pton(AF_INET, t, &a);
  return a.s_addr;
}

InterfaceEntry Entry(const char* ip, const char* mask, const char* name, bool internal = false) {
  InterfaceEntry e;
  e.address.family = e.mask.family = AF_INET;
  uint32_t a = V4(ip), m = V4(mask);
  std::memcpy(e.address.address, &a, 4);
  std::memcpy(e.mask.address, &m, 4);
  e.name = name;
  e.internal = internal;
  return e;
}

TEST(PtlLocalAddressTest, FirstPublicWinsOverAnEarlierPrivateAndIsNotReplaced) {
  struct Row {
    const char* name;
    std::vector<InterfaceEntry> list;
    const char* ip;
    const char* mask;
    size_t mapSize;
  } rows[] = {
      {"private, public, public",
       {Entry("10.0.0.2", "255.0.0.0", "a"), Entry("203.0.113.5", "255.255.255.0", "b"),
        Entry("198.51.100.7", "255.255.0.0", "c")},
       "203.0.113.5",
       "255.255.255.0",
       3},
      {"private only",
       {Entry("192.168.1.4", "255.255.255.0", "a"), Entry("10.1.1.1", "255.0.0.0", "b")},
       "192.168.1.4",
       "255.255.255.0",
       2},
      {"loopback only", {Entry("127.0.0.1", "255.0.0.0", "lo", true)}, "0.0.0.0", "0.0.0.0", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    LocalAddresses a = ChooseLocalAddresses(row.list);
    EXPECT_EQ(a.ipv4, V4(row.ip));
    EXPECT_EQ(a.mask, V4(row.mask));
    EXPECT_EQ(a.ipv4Map.size(), row.mapSize);
  }
}

TEST(PtlLocalAddressTest, TheProbeFindsASourceAddressWithoutSending) {
  NetIP ip;
  // A host without a default route has none to give; one with a route
  // gives an address that is not unspecified.
  if (ProbeLocalAddress(AF_INET, ip)) {
    uint32_t v4 = 0;
    std::memcpy(&v4, ip.address, 4);
    EXPECT_NE(v4, 0u);
    EXPECT_EQ(ip.family, AF_INET);
  }
}

struct FactsRig {
  PtlEnvInitParam param;
  std::vector<std::vector<uint32_t>> netInfo;
  std::vector<InterfaceEntry> interfaces;
  std::unique_ptr<PtlEnv> env;

  explicit FactsRig(uint32_t bind = 0) {
    param.bindIPv4 = bind;
    param.netInfoCallback = [this](uint32_t ip, uint32_t mask, uint32_t ext, uint32_t nat) {
      netInfo.push_back({ip, mask, ext, nat});
    };
    env.reset(new PtlEnv(param));
    env->SetInterfaceSource([this](std::vector<InterfaceEntry>& out) {
      out = interfaces;
      return true;
    });
  }
};

TEST(PtlEnvFactsTest, LocalAddressChangesAreReportedOnce) {
  FactsRig rig;
  rig.interfaces = {Entry("10.0.0.2", "255.0.0.0", "a"), Entry("203.0.113.5", "255.255.255.0", "b"),
                    Entry("198.51.100.7", "255.255.0.0", "c")};
  rig.env->InitLocalIP();
  EXPECT_EQ(rig.env->GetLocalIPv4(), V4("203.0.113.5"));
  EXPECT_EQ(rig.env->GetSubnetMask(), V4("255.255.255.0"));
  ASSERT_EQ(rig.netInfo.size(), 1u);
  rig.env->InitLocalIP();  // nothing changed: no second report
  EXPECT_EQ(rig.netInfo.size(), 1u);
  EXPECT_TRUE(rig.env->IsOneOfLocalIPv4(V4("10.0.0.2")));
  EXPECT_FALSE(rig.env->IsOneOfLocalIPv4(V4("10.0.0.3")));
}

TEST(PtlEnvFactsTest, ABindAddressIsKept) {
  FactsRig rig(V4("192.0.2.10"));
  rig.interfaces = {Entry("203.0.113.5", "255.255.255.0", "b")};
  rig.env->InitLocalIP();
  EXPECT_EQ(rig.env->GetLocalIPv4(), V4("192.0.2.10"));
  EXPECT_TRUE(rig.netInfo.empty());
}

TEST(PtlEnvFactsTest, ANatTypeSeenTwiceIsReportedOnce) {
  FactsRig rig;
  rig.env->OnNatCheckGetNatType(3);
  rig.env->OnNatCheckGetNatType(3);
  ASSERT_EQ(rig.netInfo.size(), 1u);
  EXPECT_EQ(rig.netInfo[0][3], 3u);
  rig.env->OnNatCheckFailed(5);  // a known type goes back to 0, reported
  ASSERT_EQ(rig.netInfo.size(), 2u);
  EXPECT_EQ(rig.netInfo[1][3], 0u);
  rig.env->OnNatCheckFailed(5);
  EXPECT_EQ(rig.netInfo.size(), 2u);
}

TEST(PtlEnvFactsTest, NattedUntilAnExternalAddressIsOneOfOurOwn) {
  FactsRig rig;
  rig.interfaces = {Entry("203.0.113.5", "255.255.255.0", "b")};
  rig.env->InitLocalIP();
  EXPECT_TRUE(rig.env->IsLocalNatted());  // nothing known yet
  // The word others read claims no NAT until one is known.
  EXPECT_FALSE(rig.env->GetLocalCapability().IsNatted());
  rig.env->OnNatCheckGetExternalIP(8000, V4("198.51.100.1"), 4000);
  EXPECT_TRUE(rig.env->IsLocalNatted());
  EXPECT_TRUE(rig.env->GetLocalCapability().IsNatted());
  rig.env->OnPingServerSuccess(V4("203.0.113.5"));
  EXPECT_FALSE(rig.env->IsLocalNatted());
  EXPECT_FALSE(rig.env->GetLocalCapability().IsNatted());
  // The super-node ping's address comes first, then the ping server's.
  EXPECT_EQ(rig.env->GetExternalIPv4(), V4("203.0.113.5"));
  EXPECT_EQ(rig.env->GetPeerStatusFlag(), 0x10);
  NetIP sn;
  sn.family = AF_INET;
  uint32_t a = V4("198.51.100.9");
  std::memcpy(sn.address, &a, 4);
  rig.env->OnPingSNSuccess(sn);
  EXPECT_EQ(rig.env->GetExternalIPv4(), a);
  EXPECT_EQ(rig.env->GetPeerStatusFlag(), 0x410);
}

TEST(PtlEnvFactsTest, MySuperNodesComeFromThePingClientsReport) {
  FactsRig rig;
  EXPECT_TRUE(rig.env->GetMyIPv4SNInfo().empty());
  SNInfo s;
  s.peerID = "SN1";
  s.addr = NetAddr(AF_INET, "198.51.100.1", 8000);
  rig.env->OnGetMySNSuccess(NetAddr(AF_INET, "198.51.100.200", 8000), {s});
  ASSERT_EQ(rig.env->GetMyIPv4SNInfo().size(), 1u);
  EXPECT_EQ(rig.env->GetMyIPv4SNInfo()[0].addr, s.addr);
  EXPECT_TRUE(rig.env->GetMyIPv6SNInfo().empty());
}

}  // namespace
}  // namespace PTL
