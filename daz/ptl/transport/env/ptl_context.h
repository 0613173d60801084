// The interface through which every component reaches the transport
// environment, and the loop-thread frame it hands out: the loop, one clock
// ticking at the timing table's interval, and the thread messenger.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ptl/transport/core/clock.h"
#include "ptl/transport/core/event_loop.h"
#include "ptl/transport/core/thread_msger.h"
#include "ptl/transport/discovery/peer_capability.h"
#include "ptl/transport/env/ptl_records.h"
#include "ptl/transport/protocol/ptl_cmd.h"

namespace PTL {

class UdpTransport;
class PeerSNQuerier;
class TcpInitiativeBroker;

struct PtlAsynFrame {
  EventLoop loop;
  ClockGroup clocks;
  ThreadMsger* msger = nullptr;

  // The loop first; only when it is up the clock and the messenger, whose
  // outcomes are not examined.
  int Init();
  // Releases the clock's timer and the messenger; the loop then runs out.
  void Uninit();
};

class PtlContext {
 public:
  virtual ~PtlContext() = default;
  virtual void UpdateTcpListenPort(uint16_t ipv4Port, uint16_t ipv6Port) = 0;
  virtual int GetConfigU64(const std::string& section, const std::string& key, uint64_t& out,
                           uint64_t defaultValue) = 0;
  virtual PtlAsynFrame* GetAsynFrame() = 0;
  virtual UdpTransport* GetUdpTransport() = 0;
  virtual PeerSNQuerier* GetIPv4PeerSNQuerier() = 0;
  virtual PeerSNQuerier* GetIPv6PeerSNQuerier() = 0;
  virtual TcpInitiativeBroker* GetTcpInitiativeBroker() = 0;
  virtual PtlGlobalStat* GetGlobalStat() = 0;
  virtual const std::string& GetLocalPeerID() = 0;
  virtual uint8_t GetObscureVersion() = 0;
  virtual uint8_t GetObscureVersionEx() = 0;
  virtual const std::string& GetPingServerHost() = 0;
  virtual const std::string& GetIPv4NatServerHost() = 0;
  virtual const std::string& GetIPv6NatServerHost() = 0;
  virtual const std::string& GetNatCheckServerHost() = 0;
  virtual const std::string& GetNatCheckServerPorts() = 0;
  virtual uint32_t GetSubnetMask() = 0;
  virtual uint32_t GetBindIPv4() = 0;
  virtual uint32_t GetLocalIPv4() = 0;
  virtual NetIP GetLocalIPv6() = 0;
  virtual uint32_t GetExternalIPv4() = 0;
  virtual uint16_t GetTcpIPv4ListenPort() = 0;
  virtual uint16_t GetTcpIPv6ListenPort() = 0;
  virtual uint16_t GetUdpIPv4ListenPort() = 0;
  virtual uint16_t GetUdpIPv6ListenPort() = 0;
  virtual uint32_t GetUPnPExternalIP() = 0;
  virtual uint16_t GetUPnPUploadPort() = 0;
  virtual uint16_t GetUPnPBrokerPort() = 0;
  virtual uint32_t GetNatType() = 0;
  virtual uint64_t GetLastNatCheckTime() = 0;
  virtual uint16_t GetLatestExternalPort() = 0;
  virtual uint32_t GetDeltaExternalPort() = 0;
  virtual uint16_t GetNatCheckServerPort() = 0;
  virtual uint16_t GetPeerStatusFlag() = 0;
  virtual PeerCapability GetLocalCapability() = 0;
  virtual bool IsPingSNSuccess() = 0;
  virtual bool IsPingServerSuccess() = 0;
  virtual const std::vector<SNInfo>& GetMyIPv4SNInfo() = 0;
  virtual const std::vector<SNInfo>& GetMyIPv6SNInfo() = 0;
  virtual bool IsOneOfLocalIPv4(uint32_t ip) = 0;
  virtual bool IsOneOfExternalIPv4(uint32_t ip) = 0;
  virtual bool IsLocalNatted() = 0;
  virtual bool IsUPnPSuccess() = 0;
  virtual bool IsUPnPToWan() = 0;
};

}  // namespace PTL
