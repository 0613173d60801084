// Relay peers: peers the hubs name as willing to forward a connection. A
// downloader that cannot reach a target peer directly connects to a relay
// and asks it to join it to the target. RelayPeer holds one relay with its
// addresses, its use and its record of success; RelayPeerManager holds a
// task's relays and hands them out one at a time, round robin, skipping the
// busy, the resting and the given-up.
//
// Engine main thread only; the count of relays in use is shared by all
// tasks of that thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ptl/ptl.h"
#include "utility/pal_socket.h"

// A relay peer as the all-peer answer or the caller describes it.
struct RelayPeerInfo {
  std::string peerId;
  PAL_IPADDR ipv4;  // IPv4 or IPv6; empty when the answer carried none
  uint16_t tcpPort = 0;
  uint16_t udpPort = 0;
  uint32_t capabilityFlag = 0;
  uint32_t peerType = 0;
  uint32_t hubType = 0;
  uint32_t strategyFlag = 0;  // carried along with the relay
};

// The furthest a connection through a relay got.
enum RelayStage : int32_t {
  kRelayNeverTried = 0,
  kRelayNotReached = 1,  // the transport never reached the relay
  kRelayRefused = 2,     // reached; refused with a relay code 11316-11319
  kRelayFailed = 3,      // reached; the connection failed otherwise
  kRelayConnected = 4,   // a pipe through the relay reached the target
};

struct RelayAddress {
  PAL_IPADDR ip;
  uint16_t port = 0;
};

class RelayPeer {
 public:
  explicit RelayPeer(const RelayPeerInfo* info);
  virtual ~RelayPeer();

  void SetUsing();
  void ResetUsing();
  bool IsUsing() const { return m_using; }
  void SetAbandoned() { m_abandoned = true; }
  void ResetAbandoned();
  bool IsAbandoned() const { return m_abandoned; }
  bool IsCooling() const;
  void CoolingForSeconds(uint32_t seconds);
  // Records the outcome of one connection through the relay: 0 is success;
  // otherwise whether the relay itself was reached decides the stage.
  void StatConnectionResult(int32_t code, bool relayReached);
  void StatConnectionBytes(uint64_t bytes) { m_bytes += bytes; }
  void GetStatInfo(RelayStage& stage, uint64_t& bytes) const {
    stage = m_bestStage;
    bytes = m_bytes;
  }
  // Takes the newer description of the same relay.
  void UpdateFrom(const RelayPeer& newer);

  const std::string& PeerId() const { return m_peerId; }
  PeerCapability Capability() const { return m_capability; }
  const RelayAddress& TcpAddress() const { return m_tcp; }
  const RelayAddress& UdpAddress() const { return m_udp; }
  uint32_t ExtraValue() const { return m_extra; }
  uint32_t& Failures() { return m_failures; }

  static uint32_t ms_totalUsingCount;

 private:
  std::string m_peerId;
  PeerCapability m_capability;
  RelayAddress m_tcp;
  RelayAddress m_udp;
  uint32_t m_extra = 0;
  bool m_using = false;
  bool m_abandoned = false;
  uint32_t m_failures = 0;
  uint64_t m_coolingUntilMs = 0;
  RelayStage m_bestStage = kRelayNeverTried;
  uint64_t m_bytes = 0;
};

// Counts of relays by the furthest stage they reached, and their bytes.
struct RelayStat {
  int32_t known = 0;
  int32_t reached1 = 0;
  int32_t reached2 = 0;
  int32_t reached3 = 0;
  int32_t reached4 = 0;
  int32_t withBytes = 0;
  uint64_t bytes = 0;
};

class RelayPeerManager {
 public:
  RelayPeerManager() = default;
  virtual ~RelayPeerManager() = default;

  RelayPeer* GetRelayPeer(size_t index) const;
  RelayPeer* GetRelayPeer(const std::string& peerId) const;
  // The next relay after the cursor that is not the target itself, not in
  // use, not given up and not resting; null when none.
  RelayPeer* GetNextIdleRelayPeer(const std::string& targetPeerId);
  // Takes every object of the list (kept or deleted; the list is emptied).
  // A relay already known is updated and its abandoned mark cleared; this
  // peer itself is dropped. Returns how many were added.
  size_t InsertRelayPeers(std::vector<RelayPeer*>& peers);
  // Adds to both records (not cleared first): all relays, and those behind
  // a NAT.
  void GetRelayStat(RelayStat& all, RelayStat& natted) const;
  static uint32_t GetTotalUsingRelayPeerCount() { return RelayPeer::ms_totalUsingCount; }
  size_t Count() const { return m_peers.size(); }

  static std::string ms_localPeerID;

 private:
  uint64_t m_cursor = ~static_cast<uint64_t>(0);
  std::vector<std::unique_ptr<RelayPeer>> m_peers;
};
