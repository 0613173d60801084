#include "ptl/transport/env/ptl_timing.h"

#include <gtest/gtest.h>

namespace PTL {
namespace {

// Shortening the waits divides what an answer or a round is waited for and
// leaves the clocks, the UDT sockets' timers and the lifetimes alone.
TEST(PtlTimingTest, ShortenedWaitsLeaveClocksSocketsAndLifetimes) {
  PtlTiming::Reset();
  PtlTiming::ShortenWaitsForTest(5);
  const PtlTiming& t = PtlTiming::Current();
  const PtlTiming d;
  EXPECT_EQ(t.natCheckAnswerMs, 600u);
  EXPECT_EQ(t.peerSNResendMs, 2000u);
  EXPECT_EQ(t.getMySNWaitMs, 1200u);
  EXPECT_EQ(t.pingSNRoundMs, 3000u);
  EXPECT_EQ(t.pingSNAnswerMs, 1000u);
  EXPECT_EQ(t.pingServerAnswerMs, 2000u);
  EXPECT_EQ(t.udtBrokerRoundMs, 1200u);
  EXPECT_EQ(t.punchCallRoundMs, 2000u);
  EXPECT_EQ(t.punchSynRoundMs, 800u);
  EXPECT_EQ(t.punchHoleRoundMs, 1000u);
  for (uint32_t PtlTiming::*f :
       {&PtlTiming::clockIntervalMs, &PtlTiming::networkInfoIntervalMs, &PtlTiming::natRecheckMs,
        &PtlTiming::upnpRenewMs, &PtlTiming::upnpDiscoverMs, &PtlTiming::udtHandshakeMs,
        &PtlTiming::udtHandshakeFirstMs, &PtlTiming::udtTickMs, &PtlTiming::udtDelayedAckMs,
        &PtlTiming::udtPersistMs, &PtlTiming::udtKeepAliveMs, &PtlTiming::udtSilenceMs,
        &PtlTiming::peerSNCacheMs, &PtlTiming::pingServerIntervalMs, &PtlTiming::dnsRetryMs})
    EXPECT_EQ(t.*f, d.*f);
  // A divisor of 0 or 1 keeps the system's values; no wait falls to 0.
  PtlTiming::Reset();
  PtlTiming::ShortenWaitsForTest(0);
  EXPECT_EQ(PtlTiming::Current().natCheckAnswerMs, d.natCheckAnswerMs);
  PtlTiming::ShortenWaitsForTest(1000000);
  EXPECT_EQ(PtlTiming::Current().natCheckAnswerMs, 1u);
  PtlTiming::Reset();
}

}  // namespace
}  // namespace PTL
