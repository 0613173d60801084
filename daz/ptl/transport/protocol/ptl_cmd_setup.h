// Connection set-up through a super node: hole punching (ICallSomeone, its
// response, SomeoneCallYou, PunchHole, in IPv4 and IPv6 forms), the TCP
// broker exchange (BrokerReq2, BrokerResp2, BrokerCmd2) and the UDP broker
// exchange (UdpBrokerReq, UdpBrokerResp, UdpBrokerCmd).
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>

#include "ptl/transport/protocol/cmd_fields.h"
#include "ptl/transport/protocol/ptl_cmd.h"

namespace PTL {

class PtlCmdICallSomeone : public PtlCmd {
 public:
  PtlCmdICallSomeone() : PtlCmd(kPtlCmdVersion, kCmdICallSomeone) {}
  template <class V>
  void Visit(V& v) {
    v.Str("localPeerID", localPeerID);
    v.Str("remotePeerID", remotePeerID);
    v.U16("virtualPort", virtualPort);
    v.U32("natType", natType);
    v.U16("latestExternalPort", latestExternalPort);
    v.U32("timeElapsed", timeElapsed);
    v.U32("deltaPort", deltaPort);
    v.U16("udtVersion", udtVersion);
    v.U16("localPort", localPort);
    v.U8("vuzoVersion", vuzoVersion);
    v.SNInline("snInfo", snInfo, AF_INET);
    v.U32("flags", flags);
  }
  PTL_CMD_BODY_OPS(PtlCmdICallSomeone)
  std::string localPeerID;
  std::string remotePeerID;
  uint16_t virtualPort = 0;
  uint32_t natType = 0;
  uint16_t latestExternalPort = 0;
  uint32_t timeElapsed = 0;
  uint32_t deltaPort = 0;
  uint16_t udtVersion = 0;
  uint16_t localPort = 0;
  uint8_t vuzoVersion = 0;
  SNInfo snInfo;
  uint32_t flags = 0;
};

class PtlCmdIPv6ICallSomeone : public PtlCmd {
 public:
  PtlCmdIPv6ICallSomeone() : PtlCmd(kPtlCmdVersion, kCmdIPv6ICallSomeone) {}
  template <class V>
  void Visit(V& v) {
    v.Str("localPeerID", localPeerID);
    v.Str("remotePeerID", remotePeerID);
    v.U16("virtualPort", virtualPort);
    v.U16("udtVersion", udtVersion);
    v.U16("localPort", localPort);
    v.U8("vuzoVersion", vuzoVersion);
    v.SNInline("snInfo", snInfo, AF_INET6);
    v.U32("flags", flags);
  }
  PTL_CMD_BODY_OPS(PtlCmdIPv6ICallSomeone)
  std::string localPeerID;
  std::string remotePeerID;
  uint16_t virtualPort = 0;
  uint16_t udtVersion = 0;
  uint16_t localPort = 0;
  uint8_t vuzoVersion = 0;
  SNInfo snInfo;
  uint32_t flags = 0;
};

class PtlCmdICallSomeoneResp : public PtlCmd {
 public:
  PtlCmdICallSomeoneResp() : PtlCmd(kPtlCmdVersion, kCmdICallSomeoneResp) {}
  template <class V>
  void Visit(V& v) {
    v.Str("snPeerID", snPeerID);
    v.Str("remotePeerID", remotePeerID);
    v.U8("isOnline", isOnline);
    v.IPv4("remoteIP", remoteIP);
    v.U16("remotePort", remotePort);
    v.U16("virtualPort", virtualPort);
    if (v.Present(isOnline != 0)) {
      v.U32("natType", natType);
      v.U16("latestRemotePort", latestRemotePort);
      v.U16("guessedRemotePort", guessedRemotePort);
      v.U16("remoteUDTVersion", remoteUDTVersion);
      v.U8("vuzoVersion", vuzoVersion);
    }
  }
  PTL_CMD_BODY_OPS(PtlCmdICallSomeoneResp)
  std::string snPeerID;
  std::string remotePeerID;
  uint8_t isOnline = 0;
  uint32_t remoteIP = 0;
  uint16_t remotePort = 0;
  uint16_t virtualPort = 0;
  uint32_t natType = 0;
  uint16_t latestRemotePort = 0;
  uint16_t guessedRemotePort = 0;
  uint16_t remoteUDTVersion = 0;
  uint8_t vuzoVersion = 0;
};

class PtlCmdIPv6ICallSomeoneResp : public PtlCmd {
 public:
  PtlCmdIPv6ICallSomeoneResp() : PtlCmd(kPtlCmdVersion, kCmdIPv6ICallSomeoneResp) {}
  template <class V>
  void Visit(V& v) {
    v.Str("snPeerID", snPeerID);
    v.Str("remotePeerID", remotePeerID);
    v.U8("isOnline", isOnline);
    v.IPv6("remoteIP", remoteIP);
    v.U16("remotePort", remotePort);
    v.U16("virtualPort", virtualPort);
    if (v.Present(isOnline != 0)) {
      v.U16("remoteUDTVersion", remoteUDTVersion);
      v.U8("vuzoVersion", vuzoVersion);
    }
  }
  PTL_CMD_BODY_OPS(PtlCmdIPv6ICallSomeoneResp)
  std::string snPeerID;
  std::string remotePeerID;
  uint8_t isOnline = 0;
  in6_addr remoteIP{};
  uint16_t remotePort = 0;
  uint16_t virtualPort = 0;
  uint16_t remoteUDTVersion = 0;
  uint8_t vuzoVersion = 0;
};

class PtlCmdSomeoneCallYou : public PtlCmd {
 public:
  PtlCmdSomeoneCallYou() : PtlCmd(kPtlCmdVersion, kCmdSomeoneCallYou) {}
  template <class V>
  void Visit(V& v) {
    v.Str("sourcePeerID", sourcePeerID);
    v.IPv4("sourceIP", sourceIP);
    v.U16("m_sourcePort", m_sourcePort);
    v.U16("virtualPort", virtualPort);
    v.U32("natType", natType);
    v.U16("latestRemotePort", latestRemotePort);
    v.U16("guessedRemotePort", guessedRemotePort);
    v.U16("udtVersion", udtVersion);
    v.U8("vuzoVersion", vuzoVersion);
    v.U32("flags", flags);
  }
  PTL_CMD_BODY_OPS(PtlCmdSomeoneCallYou)
  std::string sourcePeerID;
  uint32_t sourceIP = 0;
  uint16_t m_sourcePort = 0;
  uint16_t virtualPort = 0;
  uint32_t natType = 0;
  uint16_t latestRemotePort = 0;
  uint16_t guessedRemotePort = 0;
  uint16_t udtVersion = 0;
  uint8_t vuzoVersion = 0;
  uint32_t flags = 0;
};

class PtlCmdIPv6SomeoneCallYou : public PtlCmd {
 public:
  PtlCmdIPv6SomeoneCallYou() : PtlCmd(kPtlCmdVersion, kCmdIPv6SomeoneCallYou) {}
  template <class V>
  void Visit(V& v) {
    v.Str("sourcePeerID", sourcePeerID);
    v.IPv6("sourceIP", sourceIP);
    v.U16("m_sourcePort", m_sourcePort);
    v.U16("virtualPort", virtualPort);
    v.U16("udtVersion", udtVersion);
    v.U8("vuzoVersion", vuzoVersion);
    v.U32("flags", flags);
  }
  PTL_CMD_BODY_OPS(PtlCmdIPv6SomeoneCallYou)
  std::string sourcePeerID;
  in6_addr sourceIP{};
  uint16_t m_sourcePort = 0;
  uint16_t virtualPort = 0;
  uint16_t udtVersion = 0;
  uint8_t vuzoVersion = 0;
  uint32_t flags = 0;
};

class PtlCmdPunchHole : public PtlCmd {
 public:
  PtlCmdPunchHole() : PtlCmd(kPtlCmdVersionUdt, kCmdPunchHole) {}
  template <class V>
  void Visit(V& v) {
    v.Str("peerID", peerID);
    v.U16("sourcePort", sourcePort);
    v.U16("targetPort", targetPort);
  }
  PTL_CMD_BODY_OPS(PtlCmdPunchHole)
  std::string peerID;
  uint16_t sourcePort = 0;
  uint16_t targetPort = 0;
};

class PtlCmdBrokerReq2 : public PtlCmd {
 public:
  PtlCmdBrokerReq2() : PtlCmd(kPtlCmdVersion, kCmdBrokerReq2) {}
  template <class V>
  void Visit(V& v) {
    v.U32("seqNum", seqNum);
    v.IPv4("requestorIp", requestorIp);
    v.U16("requestorPort", requestorPort);
    v.Str("remotePeerID", remotePeerID);
    v.U8("vuzoVersion", vuzoVersion);
    v.SNInline("snInfo", snInfo, AF_INET);
  }
  PTL_CMD_BODY_OPS(PtlCmdBrokerReq2)
  uint32_t seqNum = 0;
  uint32_t requestorIp = 0;
  uint16_t requestorPort = 0;
  std::string remotePeerID;
  uint8_t vuzoVersion = 0;
  SNInfo snInfo;
};

// The super node's answer to BrokerReq2 (129) and to UdpBrokerReq (136).
class PtlCmdBrokerRespBase : public PtlCmd {
 public:
  explicit PtlCmdBrokerRespBase(uint8_t type) : PtlCmd(kPtlCmdVersion, type) {}
  template <class V>
  void Visit(V& v) {
    v.U32("seqNum", seqNum);
    v.Str("snPeerID", snPeerID);
    v.Str("remotePeerID", remotePeerID);
    v.U8("isOnline", isOnline);
  }
  PTL_CMD_BODY_OPS(PtlCmdBrokerRespBase)
  uint32_t seqNum = 0;
  std::string snPeerID;
  std::string remotePeerID;
  uint8_t isOnline = 0;
};

class PtlCmdBrokerResp2 : public PtlCmdBrokerRespBase {
 public:
  PtlCmdBrokerResp2() : PtlCmdBrokerRespBase(kCmdBrokerResp2) {}
};

class PtlCmdUdpBrokerResp : public PtlCmdBrokerRespBase {
 public:
  PtlCmdUdpBrokerResp() : PtlCmdBrokerRespBase(kCmdUdpBrokerResp) {}
};

class PtlCmdBrokerCmd2 : public PtlCmd {
 public:
  PtlCmdBrokerCmd2() : PtlCmd(kPtlCmdVersion, kCmdBrokerCmd2) {}
  template <class V>
  void Visit(V& v) {
    v.U32("seqNum", seqNum);
    v.IPv4("requestorIP", requestorIP);
    v.U16("requestorPort", requestorPort);
    v.Sep(",");
    v.U8("vuzoVersion", vuzoVersion);
  }
  PTL_CMD_BODY_OPS(PtlCmdBrokerCmd2)
  uint32_t seqNum = 0;
  uint32_t requestorIP = 0;
  uint16_t requestorPort = 0;
  uint8_t vuzoVersion = 0;
};

class PtlCmdUdpBrokerReq : public PtlCmd {
 public:
  PtlCmdUdpBrokerReq() : PtlCmd(kPtlCmdVersion, kCmdUdpBrokerReq) {}
  template <class V>
  void Visit(V& v) {
    v.U32("seqNum", seqNum);
    v.IPv4("requestorIP", requestorIP);
    v.U16("requestorPort", requestorPort);
    v.Str("remotePeerID", remotePeerID);
    v.Str("requestorPeerID", requestorPeerID);
    v.U16("udtVersion", udtVersion);
    v.U8("vuzoVersion", vuzoVersion);
    v.SNInline("snInfo", snInfo, AF_INET);
    v.U32("flags", flags);
  }
  PTL_CMD_BODY_OPS(PtlCmdUdpBrokerReq)
  uint32_t seqNum = 0;
  uint32_t requestorIP = 0;
  uint16_t requestorPort = 0;
  std::string remotePeerID;
  std::string requestorPeerID;
  uint16_t udtVersion = 0;
  uint8_t vuzoVersion = 0;
  SNInfo snInfo;
  uint32_t flags = 0;
};

class PtlCmdUdpBrokerCmd : public PtlCmd {
 public:
  PtlCmdUdpBrokerCmd() : PtlCmd(kPtlCmdVersion, kCmdUdpBrokerCmd) {}
  template <class V>
  void Visit(V& v) {
    v.U32("seqNum", seqNum);
    v.IPv4("requestorIP", requestorIP);
    v.U16("requestorPort", requestorPort);
    v.Str("requestorPeerID", requestorPeerID);
    v.U16("udtVersion", udtVersion);
    v.U8("vuzoVersion", vuzoVersion);
    v.U32("flags", flags);
  }
  PTL_CMD_BODY_OPS(PtlCmdUdpBrokerCmd)
  uint32_t seqNum = 0;
  uint32_t requestorIP = 0;
  uint16_t requestorPort = 0;
  std::string requestorPeerID;
  uint16_t udtVersion = 0;
  uint8_t vuzoVersion = 0;
  uint32_t flags = 0;
};

}  // namespace PTL
