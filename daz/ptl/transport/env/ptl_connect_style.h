// How an outgoing connection reaches a peer when the caller leaves it to
// the transport: the connection type (1 TCP, 2 UDT, 3 unreliable UDT) and
// the connect strategy (1 direct, 2 broker, 3 punch hole), from the local
// and the remote capability words and the family of the peer's address.
#pragma once

#include <cstdint>

#include "ptl/transport/discovery/peer_capability.h"

namespace PTL {

// `type` 0 lets the choice pick the type too; a type given by the caller
// is kept. False when no style fits (both natted and TCP only).
bool GetConnectStyle(bool peerIsIPv4, PeerCapability local, PeerCapability remote, uint32_t& type,
                     uint32_t& strategy);

// The remote word as the choice above should read it: a peer at an IPv4
// address this host reaches without crossing a NAT (loopback, one of its
// own addresses, or its own subnet) counts as behind the same NAT, so it is
// tried over plain TCP first whatever NAT its word claims. `peerIPv4`,
// `localIPv4` and `mask` are in network order; `isOwnAddress` tells
// whether the peer's address is one of this host's.
PeerCapability WithReachableAddress(PeerCapability remote, bool peerIsIPv4, uint32_t peerIPv4,
                                    uint32_t localIPv4, uint32_t mask, bool isOwnAddress);

}  // namespace PTL
