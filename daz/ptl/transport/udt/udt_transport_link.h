// What a UDT socket needs of the UDP transport: sending one command to an
// address, the dispatcher it registers with, and the local addresses. The
// UDP transport is the one implementation; tests and fuzz targets put a
// recording fake in its place.
#pragma once

#include <cstdint>

#include "ptl/transport/core/net_addr.h"
#include "ptl/transport/protocol/ptl_cmd.h"
#include "ptl/transport/protocol/ptl_cmd_dispatcher.h"

namespace PTL {

class UdtTransportLink {
 public:
  virtual int SendCommand(const NetAddr& to, const PtlCmd* cmd, uint8_t obscureVersion) = 0;
  virtual PtlCmdDispatcher* GetDispatcher() = 0;
  virtual int GetIPv4SockName(NetAddr& out) const = 0;
  virtual int GetIPv6SockName(NetAddr& out) const = 0;
  // Around a run of sends made in one call (a send buffer's burst of
  // segments): commands sent within may be finished together, and all are
  // finished when the outermost run ends.
  virtual void BeginSendRun() {}
  virtual void EndSendRun() {}

 protected:
  ~UdtTransportLink() = default;
};

}  // namespace PTL
