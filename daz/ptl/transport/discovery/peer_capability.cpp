#include "ptl/transport/discovery/peer_capability.h"

std::string PeerCapability::ToString() const {
  std::string out = std::to_string(m_word);
  out += IsNatted() ? " natted" : " open_node";
  if (IsSameNat()) out += " same_nat";
  if (IsSeedServer()) out += " seed_server";
  if (!IsSupportNewUdt()) out += " no_new_udt";
  if (IsTcpMode()) out += " forced_tcp";
  if (!IsSupportVuzoVersions1()) out += " no_vuzo_v1";
  // The v4 family is printed before the IPv6 bit, though its bit is higher.
  if (!IsSupportVuzoVersions4()) out += " no_vuzo_v4";
  if (!IsSupportIPv6PunchHole()) out += " no_ipv6_punch_hole";
  return out;
}
