/*
 * Chooses type and strategy by tests in a fixed order, where the first match wins: IPv6 punch
 * hole, direct, broker, other punch hole. WithReachableAddress prepares the remote word for it, as
 * the same-NAT bit it sets opens the direct branch.
 */
#include "ptl/transport/env/ptl_connect_style.h"

#include <arpa/inet.h>

namespace PTL {

bool GetConnectStyle(bool peerIsIPv4, PeerCapability local, PeerCapability remote, uint32_t& type,
                     uint32_t& strategy) {
  const bool remoteTcpOnly = !remote.IsSupportNewUdt() || remote.IsTcpMode();
  const bool remoteReachable = remote.IsSameNat() || !remote.IsNatted();
  const bool given = type != 0;
  bool ipv6Punch = !peerIsIPv4 && remote.IsSupportIPv6PunchHole();
  if (!given) type = ipv6Punch ? 2 : 1;
  // A caller who gave type 1 rules out the IPv6 punch hole.
  if (type == 1) ipv6Punch = false;
  if (ipv6Punch) {
    strategy = 3;
    return true;
  }
  if (remoteReachable) {
    strategy = 1;
    return true;
  }
  if (!local.IsNatted()) {
    strategy = 2;
    return true;
  }
  if (type == 2 || type == 3) {
    strategy = 3;
    return true;
  }
  // Type 1 picked above, not given, may still turn into 2. On false a type that came in as 0 has
  // already become 1.
  if (type != 1 || given || remoteTcpOnly) return false;
  type = 2;
  strategy = 3;
  return true;
}

PeerCapability WithReachableAddress(PeerCapability remote, bool peerIsIPv4, uint32_t peerIPv4,
                                    uint32_t localIPv4, uint32_t mask, bool isOwnAddress) {
  if (!peerIsIPv4 || peerIPv4 == 0 || remote.IsSameNat()) return remote;
  const bool loopback = (ntohl(peerIPv4) >> 24) == 127;
  const bool ownSubnet = localIPv4 != 0 && mask != 0 && ((peerIPv4 ^ localIPv4) & mask) == 0;
  if (loopback || isOwnAddress || ownSubnet) remote.SetSameNat(true);
  return remote;
}

}  // namespace PTL
