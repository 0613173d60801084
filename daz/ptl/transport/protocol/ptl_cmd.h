// Commands of the transport: a 5-byte header (version, little-endian
// uint32; type, uint8) followed by a body whose layout the type fixes. A
// command travels alone in one UDP datagram; there is no length field, so
// a body ends where its last field ends and anything after it is ignored.
//
// Result codes of every encode and decode: 0 success; 5 a field does not
// fit (on decode also a string above 10,485,760 bytes, or a payload, bitmap
// or list element running past the data); 10 an SN record whose family is
// neither IPv4 nor IPv6 on encode.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>

#include "ptl/transport/core/bytes_stream.h"
#include "ptl/transport/core/net_addr.h"

namespace PTL {

enum PtlCmdResult : int {
  kPtlCmdOk = 0,
  kPtlCmdNoRoom = 5,
  kPtlCmdBadFamily = 10,
};

// Protocol versions: the UDT stream and hole punching use 59, every other
// command 70. The top three bits of the version word stay clear, which is
// how a receiver tells a plain datagram from a scrambled one.
constexpr uint32_t kPtlCmdVersionUdt = 59;
constexpr uint32_t kPtlCmdVersion = 70;

enum PtlCmdType : uint8_t {
  kCmdGetPeerSN = 0,
  kCmdGetMySN = 1,
  kCmdPingSN = 2,
  kCmdICallSomeone = 3,
  kCmdSomeoneCallYou = 4,
  kCmdPunchHole = 5,
  kCmdP2PSyn = 6,
  kCmdP2PReset = 7,
  kCmdKeepAlive = 8,
  kCmdNN2SNLogout = 10,
  kCmdPing = 12,
  kCmdLogout = 13,
  kCmdPingResp = 15,
  kCmdUdpData = 16,
  kCmdAdvancedAck = 17,
  kCmdAdvancedData = 18,
  kCmdBindingRequest = 19,
  kCmdBindingResponse = 20,
  kCmdIPv6GetPeerSN = 26,
  kCmdIPv6GetPeerSNResp = 27,
  kCmdIPv6GetMySN = 28,
  kCmdIPv6GetMySNResp = 29,
  kCmdIPv6PingSN = 30,
  kCmdIPv6PingSNResp = 31,
  kCmdIPv6NN2SNLogout = 32,
  kCmdIPv6ICallSomeone = 33,
  kCmdIPv6ICallSomeoneResp = 34,
  kCmdIPv6SomeoneCallYou = 35,
  kCmdBrokerReq1 = 110,
  kCmdBrokerCmd1 = 111,
  kCmdBrokerResp2 = 129,
  kCmdBrokerReq2 = 130,
  kCmdBrokerCmd2 = 131,
  kCmdUdpBrokerReq = 134,
  kCmdUdpBrokerCmd = 135,
  kCmdUdpBrokerResp = 136,
  kCmdICallSomeoneResp = 252,
  kCmdPingSNResp = 253,
  kCmdGetMySNResp = 254,
  kCmdGetPeerSNResp = 255,
};

class PtlCmd {
 public:
  static constexpr uint32_t kHeaderLength = 5;

  PtlCmd(uint32_t v, uint8_t type) : version(v), cmdType(type) {}
  virtual ~PtlCmd() = default;
  virtual uint32_t GetBodyLength() const = 0;
  // With `leaveTrailing` the room of the trailing bytes (TrailingBytes) is
  // left unwritten; commands without any encode as usual.
  virtual int EncodeBody(uint8_t* buf, uint32_t capacity, uint32_t* written,
                         bool leaveTrailing) const = 0;
  virtual int DecodeBody(const uint8_t* buf, uint32_t length, uint32_t* consumed) = 0;
  virtual std::string GetBodyDescription() const = 0;

  uint32_t GetLength() const { return kHeaderLength + GetBodyLength(); }
  int Encode(uint8_t* buf, uint32_t capacity, uint32_t* written) const;
  // A command whose encoding ends with bytes it does not own (a data
  // payload) names them here, so that a sender that transforms the encoding
  // as it writes it (scrambling) can take them from where they are in the
  // same pass rather than copy them in first; null and 0 for the others.
  virtual const uint8_t* TrailingBytes(uint32_t& length) const {
    length = 0;
    return nullptr;
  }
  // As Encode, with the room of the trailing bytes left unwritten (the
  // written length counts it).
  int EncodeLeavingTrailing(uint8_t* buf, uint32_t capacity, uint32_t* written) const;
  int EncodeHeader(uint8_t* buf, uint32_t capacity, uint32_t* written) const;
  // The type byte is not compared with the class: the caller chose the
  // class from it.
  int Decode(const uint8_t* buf, uint32_t length, uint32_t* consumed);
  int DecodeHeader(const uint8_t* buf, uint32_t length, uint32_t* consumed);

  static const char* GetCmdNameByType(uint8_t type);
  std::string GetHeaderDescription() const;
  std::string ToString() const;

  uint32_t version;
  uint8_t cmdType;

 private:
  int EncodeWith(bool leaveTrailing, uint8_t* buf, uint32_t capacity, uint32_t* written) const;
};

// A super node: its peer id and address. On the wire: the peer id (string),
// 4 or 16 address bytes, the port (uint16).
struct SNInfo {
  std::string peerID;
  NetAddr addr;

  uint32_t GetLength() const;
  int Encode(BytesStream& s) const;
  int Decode(BytesStream& s, unsigned short family);
  std::string GetDescription() const;
};

class PtlCmdFactory {
 public:
  // A new object for a type this side receives; null for any other.
  static PtlCmd* CreatePtlCmd(uint8_t type);
};

}  // namespace PTL
