// The 32-bit word in which a peer states what it is and what it can do.
// The IPv4 half is every bit but 22; the IPv6 half is bit 22, and the two
// scrambling-family bits 12 and 23 are read by both families. Bits without
// a meaning are carried unchanged. Shared by the engine outside the
// transport, so it stays in the global namespace.
#pragma once

#include <cstdint>
#include <string>

#include "ptl/transport/core/transport_form.h"

class PeerCapability {
 public:
  static constexpr uint32_t kNatted = 1u << 0;
  static constexpr uint32_t kIntranet = 1u << 1;
  static constexpr uint32_t kSameNat = 1u << 2;
  static constexpr uint32_t kNewP2p = 1u << 3;
  static constexpr uint32_t kSeedServer = 1u << 4;
  static constexpr uint32_t kP2pTransferLayer = 1u << 5;
  static constexpr uint32_t kNewUdt = 1u << 6;
  static constexpr uint32_t kP2pRelay = 1u << 10;
  static constexpr uint32_t kTcpMode = 1u << 11;
  static constexpr uint32_t kVuzoVersions1 = 1u << 12;
  static constexpr uint32_t kUPnPSuccess = 1u << 17;
  static constexpr uint32_t kQSDN = 1u << 20;
  static constexpr uint32_t kForbidNormalP2P = 1u << 21;
  static constexpr uint32_t kIPv6PunchHole = 1u << 22;
  static constexpr uint32_t kVuzoVersions4 = 1u << 23;

  PeerCapability(uint32_t word = 0) : m_word(word) {}  // NOLINT: a view of the word
  PeerCapability(const PeerCapability&) = default;
  PeerCapability& operator=(const PeerCapability&) = default;
  PeerCapability& operator=(uint32_t word) {
    m_word = word;
    return *this;
  }
  operator uint32_t() const { return m_word; }  // NOLINT

#define PTL_CAP_BIT(Query, Change, bit)   \
  bool Query() const { return Has(bit); } \
  void Change(bool on) { Set(bit, on); }
  PTL_CAP_BIT(IsNatted, SetNatted, kNatted)
  PTL_CAP_BIT(IsSupportIntranet, SetSupportIntranet, kIntranet)
  PTL_CAP_BIT(IsSameNat, SetSameNat, kSameNat)
  PTL_CAP_BIT(IsSupportNewP2p, SetSupportNewP2p, kNewP2p)
  PTL_CAP_BIT(IsSeedServer, SetSeedServer, kSeedServer)
  PTL_CAP_BIT(IsSupportP2pTransferLayer, SetSupportP2pTransferLayer, kP2pTransferLayer)
  PTL_CAP_BIT(IsSupportNewUdt, SetSupportNewUdt, kNewUdt)
  PTL_CAP_BIT(IsSupportP2pRelay, SetSupportP2pRelay, kP2pRelay)
  PTL_CAP_BIT(IsTcpMode, SetTcpMode, kTcpMode)
  PTL_CAP_BIT(IsSupportVuzoVersions1, SetSupportVuzoVersions1, kVuzoVersions1)
  PTL_CAP_BIT(IsUPnPSuccess, SetUPnPSuccess, kUPnPSuccess)
  PTL_CAP_BIT(IsSupportQSDN, SetSupportQSDN, kQSDN)
  PTL_CAP_BIT(IsForbinNormalP2P, SetForbinNormalP2P, kForbidNormalP2P)
  PTL_CAP_BIT(IsSupportIPv6PunchHole, SetSupportIPv6PunchHole, kIPv6PunchHole)
  PTL_CAP_BIT(IsSupportVuzoVersions4, SetSupportVuzoVersions4, kVuzoVersions4)
#undef PTL_CAP_BIT

  // The word in decimal, then " natted"/" open_node", " same_nat",
  // " seed_server", " no_new_udt", " forced_tcp", " no_vuzo_v1",
  // " no_vuzo_v4", " no_ipv6_punch_hole" as the bits say.
  std::string ToString() const;

  PeerCapability GetIPv4Capability() const { return PeerCapability(m_word & ~kIPv6PunchHole); }
  PeerCapability GetIPv6Capability() const {
    return PeerCapability(
        PTL::KnownCapabilityBits(m_word & (kVuzoVersions1 | kIPv6PunchHole | kVuzoVersions4)));
  }
  void SetIPv4Capability(const PeerCapability& other) {
    m_word = (other.m_word & ~kIPv6PunchHole) | (m_word & kIPv6PunchHole);
  }
  void SetIPv6Capability(const PeerCapability& other) {
    m_word = (m_word & ~kIPv6PunchHole) | (other.m_word & kIPv6PunchHole);
  }

  // The word the local peer announces: natted only behind a NAT without a
  // UPnP mapping to the internet; the UPnP bit whenever there is one.
  static PeerCapability GetLocalDefaultCapability(bool natted, bool upnpToWan) {
    uint32_t word = kIntranet | kNewP2p | kP2pTransferLayer | kNewUdt | kVuzoVersions1 |
                    kIPv6PunchHole | kVuzoVersions4;
    if (natted && !upnpToWan) word |= kNatted;
    if (upnpToWan) word |= kUPnPSuccess;
    return PeerCapability(PTL::KnownCapabilityBits(word));
  }

 private:
  bool Has(uint32_t bit) const { return (m_word & bit) != 0; }
  void Set(uint32_t bit, bool on) { m_word = on ? (m_word | bit) : (m_word & ~bit); }
  uint32_t m_word;
};
