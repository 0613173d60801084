#include "ptl/transport/protocol/ptl_cmd.h"

#include <sstream>

#include "ptl/transport/core/net_utility.h"

namespace PTL {

int PtlCmd::EncodeHeader(uint8_t* buf, uint32_t capacity, uint32_t* written) const {
  if (written) *written = 0;
  BytesStream s(buf, buf ? capacity : 0);
  if (s.WriteUint32ToLE(version) < 0 || s.WriteUint8(cmdType) < 0) return kPtlCmdNoRoom;
  if (written) *written = kHeaderLength;
  return kPtlCmdOk;
}

int PtlCmd::Encode(uint8_t* buf, uint32_t capacity, uint32_t* written) const {
  return EncodeWith(false, buf, capacity, written);
}

int PtlCmd::EncodeLeavingTrailing(uint8_t* buf, uint32_t capacity, uint32_t* written) const {
  return EncodeWith(true, buf, capacity, written);
}

int PtlCmd::EncodeWith(bool leaveTrailing, uint8_t* buf, uint32_t capacity,
                       uint32_t* written) const {
  if (buf == nullptr) capacity = 0;
  int rc = EncodeHeader(buf, capacity, written);
  if (rc != kPtlCmdOk) return rc;
  uint32_t body = 0;
  rc = EncodeBody(buf + kHeaderLength, capacity - kHeaderLength, &body, leaveTrailing);
  if (rc != kPtlCmdOk) body = 0;
  if (written) *written = kHeaderLength + body;
  return rc;
}

int PtlCmd::DecodeHeader(const uint8_t* buf, uint32_t length, uint32_t* consumed) {
  if (consumed) *consumed = 0;
  BytesStream s = BytesStream::ForReading(buf, buf ? length : 0);
  uint32_t v = 0;
  uint8_t t = 0;
  if (s.ReadUint32FromLE(v) < 0 || s.ReadUint8(t) < 0) return kPtlCmdNoRoom;
  version = v;
  cmdType = t;
  if (consumed) *consumed = kHeaderLength;
  return kPtlCmdOk;
}

int PtlCmd::Decode(const uint8_t* buf, uint32_t length, uint32_t* consumed) {
  int rc = DecodeHeader(buf, length, consumed);
  if (rc != kPtlCmdOk) return rc;
  uint32_t body = 0;
  rc = DecodeBody(buf + kHeaderLength, length - kHeaderLength, &body);
  if (consumed) *consumed = rc == kPtlCmdOk ? kHeaderLength + body : 0;
  return rc;
}

const char* PtlCmd::GetCmdNameByType(uint8_t type) {
  switch (type) {
    case 0:
      return "GetPeerSN";
    case 1:
      return "GetMySN";
    case 2:
      return "PingSN";
    case 3:
      return "ICallSomeOne";
    case 4:
      return "SomeOneCallYou";
    case 5:
      return "PunchHole";
    case 6:
      return "P2PSyn";
    case 7:
      return "P2PReset";
    case 8:
      return "KeelAlive";
    case 10:
      return "NN2SNLogout";
    case 12:
      return "Ping";
    case 13:
      return "Logout";
    case 15:
      return "PingResp";
    case 16:
      return "UdpData";
    case 17:
      return "AdvancedAck";
    case 18:
      return "AdvancedDataPacket";
    case 19:
      return "BindingRequest";
    case 20:
      return "BidingResponse";
    case 26:
      return "IPv6GetPeerSN";
    case 27:
      return "IPv6GetPeerSNResponse";
    case 28:
      return "IPv6GetMySN";
    case 29:
      return "IPv6GetMySNResponse";
    case 30:
      return "IPv6PingSN";
    case 31:
      return "IPv6PingSNResponse";
    case 32:
      return "IPv6NN2SNLogout";
    case 33:
      return "IPv6ICallSomeOne";
    case 34:
      return "IPv6ICallSomeOneResponse";
    case 35:
      return "IPv6SomeOneCallYou";
    case 110:
      return "BrokerReq1";
    case 111:
      return "BrokerCmd1";
    case 129:
      return "BrokerResp2";
    case 130:
      return "BrokerReq2";
    case 131:
      return "BrokerCmd2";
    case 134:
      return "UdpBrokerReq";
    case 135:
      return "UdpBrokerCmd";
    case 136:
      return "UdpBrokerResp";
    case 252:
      return "ICallSomeOneResponse";
    case 253:
      return "PingSNResponse";
    case 254:
      return "GetMySNResponse";
    case 255:
      return "GetPeerSNResponse";
    default:
      return "UnKnown";
  }
}

std::string PtlCmd::GetHeaderDescription() const {
  std::ostringstream out;
  out << "version:" << version << ", cmdType:" << static_cast<unsigned>(cmdType)
      << ", cmdName:" << GetCmdNameByType(cmdType);
  return out.str();
}

std::string PtlCmd::ToString() const {
  return GetHeaderDescription() + ", " + GetBodyDescription();
}

uint32_t SNInfo::GetLength() const {
  return static_cast<uint32_t>(peerID.size()) + (addr.family() == AF_INET ? 10 : 22);
}

int SNInfo::Encode(BytesStream& s) const {
  if (s.WriteStringToLE(peerID) < 0) return kPtlCmdNoRoom;
  if (addr.family() == AF_INET) {
    if (s.WriteBytes(&addr.v4.sin_addr, 4) < 0) return kPtlCmdNoRoom;
  } else if (addr.family() == AF_INET6) {
    if (s.WriteBytes(&addr.v6.sin6_addr, 16) < 0) return kPtlCmdNoRoom;
  } else {
    return kPtlCmdBadFamily;
  }
  if (s.WriteUint16ToLE(addr.port()) < 0) return kPtlCmdNoRoom;
  return kPtlCmdOk;
}

int SNInfo::Decode(BytesStream& s, unsigned short family) {
  if (s.ReadStringFromLE(peerID) < 0) return kPtlCmdNoRoom;
  uint16_t port = 0;
  if (family == AF_INET) {
    in_addr a{};
    if (s.ReadBytes(&a, 4) < 0) return kPtlCmdNoRoom;
    if (s.ReadUint16FromLE(port) < 0) return kPtlCmdNoRoom;
    addr = NetAddr(a, port);
  } else if (family == AF_INET6) {
    in6_addr a{};
    if (s.ReadBytes(&a, 16) < 0) return kPtlCmdNoRoom;
    if (s.ReadUint16FromLE(port) < 0) return kPtlCmdNoRoom;
    addr = NetAddr(a, port, 0);
  } else {
    return kPtlCmdBadFamily;
  }
  return kPtlCmdOk;
}

std::string SNInfo::GetDescription() const {
  return peerID + "@" + NetUtility::NetAddr2String(&addr);
}

}  // namespace PTL
