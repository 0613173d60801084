#include "resource/p2p_data_pipe.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

namespace p2p_data_pipe_test {

TEST(P2pDataPipeTest, RefusedDataIsOfferedAgainAfterTheResourceKindsDelay) {
  const struct {
    uint32_t random, comeFrom, ms;
  } cases[] = {{0, 16, 30}, {299, 16, 59}, {300, 16, 30}, {0, 128, 150}, {299, 128, 299}, {599, 256, 299}};
  for (const auto& c : cases) {
    EXPECT_EQ(P2pDataPipe::RetryDelayMs(c.random, c.comeFrom), c.ms) << c.random << " " << c.comeFrom;
  }
}

P2P_RESOURCE Peer(bool v4, bool v6) {
  P2P_RESOURCE p;
  p.peerId = "REMOTEPEER000002";
  if (v4) p.ipv4 = PAL_IPADDR(htonl(0x7f000001));
  const uint8_t loop6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  const uint8_t none[16] = {};
  p.ipv6 = PAL_IPADDR(v6 ? loop6 : none);
  return p;
}

TEST(P2pDataPipeTest, PeerFamiliesAlternateIPv6FirstUntilOneConnects) {
  P2pResource both(nullptr, nullptr, nullptr, nullptr, Peer(true, true), nullptr);
  EXPECT_EQ(both.SwitchIP(), 30);
  EXPECT_EQ(both.SwitchIP(), 2);
  EXPECT_EQ(both.SwitchIP(), 30);
  both.m_peer.connectedFamily = 2;  // a connection opened over IPv4
  EXPECT_EQ(both.SwitchIP(), 2);
  EXPECT_EQ(both.SwitchIP(), 2);
  P2pResource v4(nullptr, nullptr, nullptr, nullptr, Peer(true, false), nullptr);
  EXPECT_EQ(v4.SwitchIP(), 2);
  EXPECT_EQ(v4.SwitchIP(), 2);
  P2pResource v6(nullptr, nullptr, nullptr, nullptr, Peer(false, true), nullptr);
  EXPECT_EQ(v6.SwitchIP(), 30);
  EXPECT_EQ(v6.SwitchIP(), 30);
}

}  // namespace p2p_data_pipe_test
