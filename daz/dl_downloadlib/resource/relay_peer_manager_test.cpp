/*
 * Tests the relay list on a manual clock: the order in which relays are handed out, resting,
 * updating a known relay and the statistics, plus the capability word's helpers. The fixture
 * inserts three relays whose order fixes the expected results. The count in use and the local peer
 * id are static, so tests that change them put them back before they end.
 */
#include "resource/relay_peer_manager.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include "utility/pal_time.h"

namespace {

// Returns a raw object that the caller owns until InsertRelayPeers takes it. The UDP port is the
// TCP port plus one, so mixing up the two addresses would show.
RelayPeer* MakeRelay(const std::string& id, uint32_t capability = 0, const char* ip = "10.0.0.1",
                     uint16_t tcp = 1000) {
  RelayPeerInfo info;
  info.peerId = id;
  info.ipv4 = PAL_IPADDR(inet_addr(ip));
  info.tcpPort = tcp;
  info.udpPort = static_cast<uint16_t>(tcp + 1);
  info.capabilityFlag = capability;
  return new RelayPeer(&info);
}

class RelayPeerManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* id : {"relay1", "relay2", "relay3"}) list_.push_back(MakeRelay(id));
    // Inserting empties list_, so the fixture has nothing to delete.
    ASSERT_EQ(manager_.InsertRelayPeers(list_), 3u);
  }
  PalManualClock clock_;
  ScopedPalClock scoped_{&clock_};
  RelayPeerManager manager_;
  std::vector<RelayPeer*> list_;
};

TEST_F(RelayPeerManagerTest, HandsOutRoundRobinSkippingBusyAndTarget) {
  manager_.GetRelayPeer(0)->SetUsing();
  EXPECT_EQ(RelayPeerManager::GetTotalUsingRelayPeerCount(), 1u);
  std::vector<std::string> order;
  // relay1 is busy, so each round steps over index 0 and gives indexes 1 and 2.
  for (int i = 0; i < 4; ++i) order.push_back(manager_.GetNextIdleRelayPeer("target")->PeerId());
  EXPECT_EQ(order, (std::vector<std::string>{"relay2", "relay3", "relay2", "relay3"}));

  // Never the target itself, however often asked.
  for (int i = 0; i < 6; ++i) {
    RelayPeer* peer = manager_.GetNextIdleRelayPeer("relay2");
    ASSERT_NE(peer, nullptr);
    EXPECT_EQ(peer->PeerId(), "relay3");
  }
  // relay1 is busy, relay2 is the target and relay3 is now given up, so a full round finds nobody.
  manager_.GetRelayPeer(2)->SetAbandoned();
  EXPECT_EQ(manager_.GetNextIdleRelayPeer("relay2"), nullptr);
  manager_.GetRelayPeer(0)->ResetUsing();
  EXPECT_EQ(RelayPeerManager::GetTotalUsingRelayPeerCount(), 0u);
}

TEST_F(RelayPeerManagerTest, RestsThirtySecondsOnTheClock) {
  manager_.GetRelayPeer(1)->SetUsing();
  manager_.GetRelayPeer(2)->SetUsing();
  RelayPeer* first = manager_.GetRelayPeer(0);
  first->CoolingForSeconds(30);
  EXPECT_EQ(manager_.GetNextIdleRelayPeer("target"), nullptr);
  // The rest ends 30 * 1000 = 30000 ms after it began: at 29999 the relay still rests, at 30000 it
  // is free.
  clock_.AdvanceMs(29999);
  EXPECT_EQ(manager_.GetNextIdleRelayPeer("target"), nullptr);
  clock_.AdvanceMs(1);
  EXPECT_EQ(manager_.GetNextIdleRelayPeer("target"), first);
  manager_.GetRelayPeer(1)->ResetUsing();
  manager_.GetRelayPeer(2)->ResetUsing();
}

TEST_F(RelayPeerManagerTest, InsertingAKnownRelayUpdatesIt) {
  RelayPeer* known = manager_.GetRelayPeer("relay2");
  known->SetAbandoned();
  known->Failures() = 5;
  std::vector<RelayPeer*> again{MakeRelay("relay2", 1, "10.0.0.9", 2000), MakeRelay("relay4")};
  // relay4 now stands for this peer itself and is dropped, while relay2 is already known, so
  // nothing is added.
  RelayPeerManager::ms_localPeerID = "relay4";
  EXPECT_EQ(manager_.InsertRelayPeers(again), 0u);
  RelayPeerManager::ms_localPeerID.clear();
  EXPECT_TRUE(again.empty());
  EXPECT_EQ(manager_.Count(), 3u);
  EXPECT_EQ(manager_.GetRelayPeer("relay2"), known);
  EXPECT_FALSE(known->IsAbandoned());
  EXPECT_EQ(known->Failures(), 0u);
  EXPECT_EQ(known->TcpAddress().ip.value.v4, inet_addr("10.0.0.9"));
  EXPECT_EQ(known->TcpAddress().port, 2000);
  EXPECT_EQ(known->UdpAddress().port, 2001);
  EXPECT_TRUE(known->Capability().IsNatted());
}

TEST_F(RelayPeerManagerTest, StagesAndStatistics) {
  struct Case {
    int32_t code;
    bool reached;
    RelayStage stage;
  };
  // The rows run in order on one relay and its best stage never falls. That is why the last row, a
  // refusal after a success, still expects connected.
  const Case cases[] = {
      {150007, false, kRelayNotReached}, {11316, true, kRelayRefused},
      {11319, true, kRelayRefused},      {11320, true, kRelayFailed},
      {0, false, kRelayConnected},       {11319, true, kRelayConnected},
  };
  RelayPeer* peer = manager_.GetRelayPeer(0);
  for (const Case& c : cases) {
    peer->StatConnectionResult(c.code, c.reached);
    RelayStage stage;
    uint64_t bytes;
    peer->GetStatInfo(stage, bytes);
    EXPECT_EQ(stage, c.stage) << c.code;
  }
  peer->StatConnectionBytes(100);

  manager_.GetRelayPeer(1)->StatConnectionResult(11317, true);
  RelayStat all, natted;
  all.known = 10;  // added to, not cleared
  manager_.GetRelayStat(all, natted);
  // 10 + 3 relays. relay1 connected and counts in all four stages, relay2 was refused and counts
  // in the first two, and relay3 was never tried and is only known.
  EXPECT_EQ(all.known, 13);
  EXPECT_EQ(all.reached1, 2);
  EXPECT_EQ(all.reached2, 2);
  EXPECT_EQ(all.reached3, 1);
  EXPECT_EQ(all.reached4, 1);
  EXPECT_EQ(all.withBytes, 1);
  EXPECT_EQ(all.bytes, 100u);
  EXPECT_EQ(natted.known, 0);
}

TEST(PeerCapabilityTest, FamiliesAndLocalDefault) {
  struct Case {
    bool natted, upnp;
    uint32_t word;
  };
  const uint32_t base = 0x2 | 0x8 | 0x20 | 0x40 | 0x1000 | 0x400000 | 0x800000;
  // UPnP outweighs NAT: with both set, bit 0x20000 appears and bit 1 does not.
  for (const Case& c : {Case{false, false, base}, Case{true, false, base | 1},
                        Case{true, true, base | 0x20000}, Case{false, true, base | 0x20000}}) {
    EXPECT_EQ(static_cast<uint32_t>(PeerCapability::GetLocalDefaultCapability(c.natted, c.upnp)),
              c.word);
  }
  PeerCapability word(0xFFFFFFFFu);
  // The IPv4 part drops only 0x400000. The IPv6 part keeps 0x400000, 0x800000 and 0x1000, so the
  // last two belong to both.
  EXPECT_EQ(static_cast<uint32_t>(word.GetIPv4Capability()), 0xFFBFFFFFu);
  EXPECT_EQ(static_cast<uint32_t>(word.GetIPv6Capability()), 0x00C01000u);
  PeerCapability merged(0);
  merged.SetIPv6Capability(PeerCapability(0x400000));
  // Setting the IPv4 part second must leave the IPv6 bit 0x400000 in place.
  merged.SetIPv4Capability(PeerCapability(0x1001));
  EXPECT_EQ(static_cast<uint32_t>(merged), 0x401001u);
}

}  // namespace
