// A command body from a peer or server: the first input byte picks the
// class (requests too), the rest is the datagram's clear text. What decodes
// must encode to what decodes again to the same encoding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "ptl/transport/protocol/ptl_cmd.h"
#include "ptl/transport/protocol/ptl_cmd_server.h"
#include "ptl/transport/protocol/ptl_cmd_setup.h"
#include "ptl/transport/protocol/ptl_cmd_udt.h"

using namespace PTL;

namespace {

PtlCmd* Make(uint8_t pick) {
  switch (pick % 40) {
    case 0: return new PtlCmdGetPeerSN();
    case 1: return new PtlCmdIPv6GetPeerSN();
    case 2: return new PtlCmdGetMySN();
    case 3: return new PtlCmdIPv6GetMySN();
    case 4: return new PtlCmdPingSN();
    case 5: return new PtlCmdIPv6PingSN();
    case 6: return new PtlCmdNN2SNLogout();
    case 7: return new PtlCmdIPv6NN2SNLogout();
    case 8: return new PtlCmdPing();
    case 9: return new PtlCmdLogout();
    case 10: return new PtlCmdBindingRequest();
    case 11: return new PtlCmdICallSomeone();
    case 12: return new PtlCmdIPv6ICallSomeone();
    case 13: return new PtlCmdBrokerReq2();
    case 14: return new PtlCmdUdpBrokerReq();
    default: {
      // The 23 types the factory makes, P2PSyn and AdvancedAck twice.
      static const uint8_t kTypes[25] = {4,  5,  6,   7,   8,   15,  16,  17,  18,  20,  27,  29, 31,
                                         34, 35, 129, 131, 135, 136, 252, 253, 254, 255, 6,   17};
      return PtlCmdFactory::CreatePtlCmd(kTypes[pick % 40 - 15]);
    }
  }
}

std::vector<uint8_t> EncodeAll(const PtlCmd& c) {
  std::vector<uint8_t> out(c.GetLength());
  uint32_t written = 0;
  if (c.Encode(out.data(), static_cast<uint32_t>(out.size()), &written) != 0) std::abort();
  if (written != out.size()) std::abort();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 16)) return 0;
  std::unique_ptr<PtlCmd> first(Make(data[0]));
  if (!first) return 0;
  if (first->Decode(data + 1, static_cast<uint32_t>(size - 1), nullptr) != 0) return 0;
  (void)first->ToString();
  std::vector<uint8_t> once = EncodeAll(*first);
  std::unique_ptr<PtlCmd> second(Make(data[0]));
  if (second->Decode(once.data(), static_cast<uint32_t>(once.size()), nullptr) != 0) std::abort();
  std::vector<uint8_t> twice = EncodeAll(*second);
  // One pass may change the bytes: a version-59 acknowledgement whose packed
  // bitmap is exactly one byte of 0 or 1 reads back in the older
  // one-byte-per-bit form, as the wire format has it. From then on the
  // encoding is a fixed point.
  std::unique_ptr<PtlCmd> third(Make(data[0]));
  if (third->Decode(twice.data(), static_cast<uint32_t>(twice.size()), nullptr) != 0) std::abort();
  if (EncodeAll(*third) != twice) std::abort();
  if (third->ToString() != second->ToString()) std::abort();
  if (twice != once && first->cmdType != kCmdAdvancedAck) std::abort();
  return 0;
}
