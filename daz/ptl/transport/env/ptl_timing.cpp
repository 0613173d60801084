#include "ptl/transport/env/ptl_timing.h"

#include <initializer_list>

namespace PTL {
namespace {
PtlTiming g_timing;
uint32_t Scaled(uint32_t v, uint32_t d) { return v / d == 0 ? 1 : v / d; }
}  // namespace

PtlTiming& PtlTiming::Current() { return g_timing; }

void PtlTiming::ScaleForTest(uint32_t divisor) {
  if (divisor == 0) divisor = 1;
  PtlTiming defaults;
  g_timing.clockIntervalMs = Scaled(defaults.clockIntervalMs, divisor);
  g_timing.networkInfoIntervalMs = Scaled(defaults.networkInfoIntervalMs, divisor);
  g_timing.natRecheckMs = Scaled(defaults.natRecheckMs, divisor);
  g_timing.upnpRenewMs = Scaled(defaults.upnpRenewMs, divisor);
  g_timing.upnpDiscoverMs = Scaled(defaults.upnpDiscoverMs, divisor);
  g_timing.udtHandshakeMs = Scaled(defaults.udtHandshakeMs, divisor);
  g_timing.udtHandshakeFirstMs = Scaled(defaults.udtHandshakeFirstMs, divisor);
  g_timing.udtTickMs = Scaled(defaults.udtTickMs, divisor);
  g_timing.udtDelayedAckMs = Scaled(defaults.udtDelayedAckMs, divisor);
  g_timing.udtPersistMs = Scaled(defaults.udtPersistMs, divisor);
  g_timing.udtKeepAliveMs = Scaled(defaults.udtKeepAliveMs, divisor);
  g_timing.udtSilenceMs = Scaled(defaults.udtSilenceMs, divisor);
  for (uint32_t PtlTiming::*f :
       {&PtlTiming::natCheckAnswerMs, &PtlTiming::peerSNResendMs, &PtlTiming::peerSNCacheMs,
        &PtlTiming::pingServerIntervalMs, &PtlTiming::pingServerAnswerMs, &PtlTiming::getMySNWaitMs,
        &PtlTiming::pingSNRoundMs, &PtlTiming::pingSNAnswerMs, &PtlTiming::dnsRetryMs,
        &PtlTiming::udtBrokerRoundMs, &PtlTiming::punchCallRoundMs, &PtlTiming::punchSynRoundMs,
        &PtlTiming::punchHoleRoundMs})
    g_timing.*f = Scaled(defaults.*f, divisor);
}

void PtlTiming::ShortenWaitsForTest(uint32_t divisor) {
  if (divisor == 0) divisor = 1;
  for (uint32_t PtlTiming::*f :
       {&PtlTiming::natCheckAnswerMs, &PtlTiming::peerSNResendMs, &PtlTiming::getMySNWaitMs,
        &PtlTiming::pingSNRoundMs, &PtlTiming::pingSNAnswerMs, &PtlTiming::pingServerAnswerMs,
        &PtlTiming::udtBrokerRoundMs, &PtlTiming::punchCallRoundMs, &PtlTiming::punchSynRoundMs,
        &PtlTiming::punchHoleRoundMs})
    g_timing.*f = Scaled(g_timing.*f, divisor);
}

void PtlTiming::Reset() { g_timing = PtlTiming(); }

}  // namespace PTL
