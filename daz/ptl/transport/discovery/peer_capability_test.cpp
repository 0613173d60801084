// The capability word: its text, the local default and the two family views.
#include "ptl/transport/discovery/peer_capability.h"

#include <gtest/gtest.h>

namespace {

TEST(PtlPeerCapabilityTest, TextsDefaultsAndViews) {
  struct TextRow {
    uint32_t word;
    const char* text;
  } texts[] = {
      {0, "0 open_node no_new_udt no_vuzo_v1 no_vuzo_v4 no_ipv6_punch_hole"},
      {0xFFFFFFFFu, "4294967295 natted same_nat seed_server forced_tcp"},
      {PeerCapability::kNatted | PeerCapability::kNewUdt | PeerCapability::kVuzoVersions1 |
           PeerCapability::kVuzoVersions4 | PeerCapability::kIPv6PunchHole,
       "12587073 natted"},
  };
  for (const TextRow& row : texts)
    EXPECT_EQ(PeerCapability(row.word).ToString(), row.text) << row.word;

  struct DefaultRow {
    bool natted, upnp;
    bool bit0, bit17;
    const char* suffix;
  } defaults[] = {{true, false, true, false, " natted"},
                  {true, true, false, true, " open_node"},
                  {false, false, false, false, " open_node"},
                  {false, true, false, true, " open_node"}};
  const uint32_t always = 0x2 | 0x8 | 0x20 | 0x40 | 0x1000 | 0x400000 | 0x800000;
  for (const DefaultRow& row : defaults) {
    PeerCapability c = PeerCapability::GetLocalDefaultCapability(row.natted, row.upnp);
    EXPECT_EQ(c.IsNatted(), row.bit0);
    EXPECT_EQ(c.IsUPnPSuccess(), row.bit17);
    EXPECT_EQ(static_cast<uint32_t>(c) & always, always);
    EXPECT_EQ(static_cast<uint32_t>(c) & ~(always | 1u | 0x20000u), 0u);
    EXPECT_EQ(c.ToString(), std::to_string(static_cast<uint32_t>(c)) + row.suffix);
  }

  // Bits without meaning survive copies and the IPv4 view; the IPv6 view
  // keeps only 12, 22 and 23.
  const uint32_t spare = (1u << 7) | (1u << 31);
  PeerCapability word(spare | PeerCapability::kIPv6PunchHole | PeerCapability::kVuzoVersions1);
  PeerCapability copy = word;
  EXPECT_EQ(static_cast<uint32_t>(copy), static_cast<uint32_t>(word));
  EXPECT_EQ(static_cast<uint32_t>(word.GetIPv4Capability()),
            spare | PeerCapability::kVuzoVersions1);
  EXPECT_EQ(static_cast<uint32_t>(word.GetIPv6Capability()),
            PeerCapability::kIPv6PunchHole | PeerCapability::kVuzoVersions1);
  PeerCapability target(PeerCapability::kIPv6PunchHole);
  target.SetIPv4Capability(PeerCapability(spare));
  EXPECT_EQ(static_cast<uint32_t>(target), spare | PeerCapability::kIPv6PunchHole);
  PeerCapability keep(PeerCapability::kVuzoVersions1);
  keep.SetIPv6Capability(
      PeerCapability(PeerCapability::kVuzoVersions4 | PeerCapability::kIPv6PunchHole));
  EXPECT_EQ(static_cast<uint32_t>(keep),
            PeerCapability::kVuzoVersions1 | PeerCapability::kIPv6PunchHole);
  PeerCapability all(0xFFFFFFFFu);
  all.SetNatted(false);
  EXPECT_EQ(static_cast<uint32_t>(all), 0xFFFFFFFEu);
}

}  // namespace
