// Who may answer: a reply counts only when it comes from where its request
// went, and a relayed call only when one of the local peer's own super
// nodes relays it.
#pragma once

#include "ptl/transport/core/net_addr.h"

namespace PTL {

class PtlContext;

// The same address and port.
bool IsSameEndpoint(const NetAddr* from, const NetAddr& expected);
// The same address, any port.
bool IsSameHost(const NetAddr* from, const NetAddr& expected);
// One of the super nodes the local peer is registered with, of the
// sender's family.
bool IsFromMySuperNode(PtlContext* context, const NetAddr* from);

}  // namespace PTL
