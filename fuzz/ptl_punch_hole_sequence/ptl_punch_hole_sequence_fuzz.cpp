// Hole punching is a conversation: the super node answers a call
// (ICallSomeoneResp) or announces one (SomeoneCallYou), and then the far
// peer's PunchHole and P2PSyn arrive from wherever its NAT maps it. One
// datagram at a time (as the ptl_datagram target sends) never takes the
// connectors past their first step; here each input is a run of datagrams
// to the same active and passive connectors, broker connectors and
// acceptor (client_rig.h), each from the sender its record names.
//
// Input: records of one sender byte (0: the super node 192.0.2.1:4000;
// 1: the far peer at 198.51.100.7:5000; 2: the super node's address on
// another port; 3: the far peer from a second mapping), a two-byte
// big-endian length and the datagram's bytes; at most 16 records.
#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>

#include "ptl_datagram/client_rig.h"

using namespace PTL;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  static ClientRig* rig = new ClientRig;
  static const NetAddr senders[] = {NetAddr(AF_INET, "192.0.2.1", 4000), NetAddr(AF_INET, "198.51.100.7", 5000),
                                    NetAddr(AF_INET, "192.0.2.1", 4001), NetAddr(AF_INET, "198.51.100.7", 5001)};
  size_t at = 0;
  for (int records = 0; records < 16 && at + 3 <= size; ++records) {
    const NetAddr& from = senders[data[at] % 4];
    size_t n = static_cast<size_t>(data[at + 1]) << 8 | data[at + 2];
    at += 3;
    if (n > size - at) n = size - at;
    rig->Feed(data + at, n, &from);
    at += n;
  }
  return 0;
}
