// Every period and limit of the transport in one table. It holds the
// system's values by default; tests scale it to run the same sequences in
// less time. Components read it when they arm a timer, never cache it.
#pragma once

#include <cstdint>

namespace PTL {

struct PtlTiming {
  uint32_t clockIntervalMs = 5000;          // the frame's shared clock
  uint32_t networkInfoIntervalMs = 300000;  // network facts refresh
  // The age of the last NAT type at which that refresh checks the NAT anew.
  uint32_t natRecheckMs = 1800000;
  // The age of the last UPnP request at which that refresh asks again while
  // ports are mapped: it renews the mappings' lease (an hour) in time.
  uint32_t upnpRenewMs = 1200000;
  // How long a UPnP discovery waits for a gateway's answer.
  uint32_t upnpDiscoverMs = 5000;
  // The UDT socket: handshake resend, established tick, delayed ack,
  // zero-window probe, keep-alive and the silence that breaks a stream.
  // The opening side resends its syn first after udtHandshakeFirstMs, then
  // at the handshake period.
  uint32_t udtHandshakeMs = 4000;
  uint32_t udtHandshakeFirstMs = 500;
  uint32_t udtTickMs = 30;
  uint32_t udtDelayedAckMs = 100;
  uint32_t udtPersistMs = 400;
  uint32_t udtKeepAliveMs = 15000;
  uint32_t udtSilenceMs = 180000;
  // The server clients: the NAT check's answer wait; the super-node
  // lookup's resend gap and cache lifetime; the ping server's interval and
  // answer wait; the super-node ping's GetMySN wait, round and first-answer
  // window; the wait before a name is resolved again.
  uint32_t natCheckAnswerMs = 3000;
  uint32_t peerSNResendMs = 10000;
  uint32_t peerSNCacheMs = 120000;
  uint32_t pingServerIntervalMs = 120000;
  uint32_t pingServerAnswerMs = 10000;
  uint32_t getMySNWaitMs = 6000;
  uint32_t pingSNRoundMs = 15000;
  uint32_t pingSNAnswerMs = 5000;
  uint32_t dnsRetryMs = 100000;
  // The UDT connectors: UdpBrokerReq rounds; ICallSomeone rounds, P2PSyn
  // rounds and PunchHole rounds of hole punching.
  uint32_t udtBrokerRoundMs = 6000;
  uint32_t punchCallRoundMs = 10000;
  uint32_t punchSynRoundMs = 4000;
  uint32_t punchHoleRoundMs = 5000;

  static PtlTiming& Current();
  // Divides every period by `divisor` (at least 1 ms each); Reset restores
  // the defaults.
  static void ScaleForTest(uint32_t divisor);
  // Divides only the waits on servers' answers and the connectors' rounds
  // (NAT check, super-node lookup and ping, ping server, broker and hole
  // punching) by `divisor`: an engine under test behind an emulated NAT
  // sits out the answers its NAT drops sooner, while its clocks, UDT
  // sockets and cache lifetimes keep the system's values.
  static void ShortenWaitsForTest(uint32_t divisor);
  static void Reset();
};

}  // namespace PTL
