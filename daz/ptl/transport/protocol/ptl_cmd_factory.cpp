#include "ptl/transport/protocol/ptl_cmd.h"
#include "ptl/transport/protocol/ptl_cmd_server.h"
#include "ptl/transport/protocol/ptl_cmd_setup.h"
#include "ptl/transport/protocol/ptl_cmd_udt.h"

namespace PTL {

// Only what this side receives; its own requests are never made from the
// network.
PtlCmd* PtlCmdFactory::CreatePtlCmd(uint8_t type) {
  switch (type) {
    case kCmdSomeoneCallYou:
      return new PtlCmdSomeoneCallYou();
    case kCmdPunchHole:
      return new PtlCmdPunchHole();
    case kCmdP2PSyn:
      return new PtlCmdP2PSyn();
    case kCmdP2PReset:
      return new PtlCmdP2PReset();
    case kCmdKeepAlive:
      return new PtlCmdKeepAlive();
    case kCmdPingResp:
      return new PtlCmdPingResp();
    case kCmdUdpData:
      return new PtlCmdUdpData();
    case kCmdAdvancedAck:
      return new PtlCmdAdvancedAck();
    case kCmdAdvancedData:
      return new PtlCmdAdvancedData();
    case kCmdBindingResponse:
      return new PtlCmdBindingResponse();
    case kCmdIPv6GetPeerSNResp:
      return new PtlCmdIPv6GetPeerSNResp();
    case kCmdIPv6GetMySNResp:
      return new PtlCmdIPv6GetMySNResp();
    case kCmdIPv6PingSNResp:
      return new PtlCmdIPv6PingSNResp();
    case kCmdIPv6ICallSomeoneResp:
      return new PtlCmdIPv6ICallSomeoneResp();
    case kCmdIPv6SomeoneCallYou:
      return new PtlCmdIPv6SomeoneCallYou();
    case kCmdBrokerResp2:
      return new PtlCmdBrokerResp2();
    case kCmdBrokerCmd2:
      return new PtlCmdBrokerCmd2();
    case kCmdUdpBrokerCmd:
      return new PtlCmdUdpBrokerCmd();
    case kCmdUdpBrokerResp:
      return new PtlCmdUdpBrokerResp();
    case kCmdICallSomeoneResp:
      return new PtlCmdICallSomeoneResp();
    case kCmdPingSNResp:
      return new PtlCmdPingSNResp();
    case kCmdGetMySNResp:
      return new PtlCmdGetMySNResp();
    case kCmdGetPeerSNResp:
      return new PtlCmdGetPeerSNResp();
    default:
      return nullptr;
  }
}

}  // namespace PTL
