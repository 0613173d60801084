// The packets of the UDT stream: the handshake P2PSyn, the reset, the
// keep-alive, the unreliable datagram UdpData, the reliable data packet
// AdvancedData and its selective acknowledgement AdvancedAck. The payload
// of the two data commands is never owned: after decoding it points into
// the received datagram and is valid only during the dispatch.
#pragma once

#include <cstdint>
#include <string>

#include "ptl/transport/core/bitmap.h"
#include "ptl/transport/core/obscure_algorithm.h"
#include "ptl/transport/protocol/cmd_fields.h"
#include "ptl/transport/protocol/ptl_cmd.h"

namespace PTL {

class PtlCmdP2PSyn : public PtlCmd {
 public:
  PtlCmdP2PSyn() : PtlCmd(kPtlCmdVersionUdt, kCmdP2PSyn) {}
  template <class V>
  void Visit(V& v) {
    v.U32("flags", flags);
    v.U16("sourcePort", sourcePort);
    v.U16("targetPort", targetPort);
    v.U32("peerIDHashCode", peerIDHashCode);
    v.U32("seqNumber", seqNumber);
    v.U32("ackNumber", ackNumber);
    v.U32("initWindowSize", initWindowSize);
    // Always written; read only from peers of version 60 or more.
    if (v.DecodeGate(version >= 60)) v.U16("udtVersion", udtVersion);
  }
  PTL_CMD_BODY_OPS(PtlCmdP2PSyn)
  uint32_t flags = 0;
  uint16_t sourcePort = 0;
  uint16_t targetPort = 0;
  uint32_t peerIDHashCode = 0;
  uint32_t seqNumber = 0;
  uint32_t ackNumber = 0;
  uint32_t initWindowSize = 0;
  uint16_t udtVersion = 0;
};

// P2PReset (7) and the keep-alive (8) share one layout.
class PtlCmdUdtPortsBase : public PtlCmd {
 public:
  explicit PtlCmdUdtPortsBase(uint8_t type) : PtlCmd(kPtlCmdVersionUdt, type) {}
  template <class V>
  void Visit(V& v) {
    v.U16("sourcePort", sourcePort);
    v.U16("targetPort", targetPort);
    v.U32("peerIDHashCode", peerIDHashCode);
  }
  PTL_CMD_BODY_OPS(PtlCmdUdtPortsBase)
  uint16_t sourcePort = 0;
  uint16_t targetPort = 0;
  uint32_t peerIDHashCode = 0;
};

class PtlCmdP2PReset : public PtlCmdUdtPortsBase {
 public:
  PtlCmdP2PReset() : PtlCmdUdtPortsBase(kCmdP2PReset) {}
};

class PtlCmdKeepAlive : public PtlCmdUdtPortsBase {
 public:
  PtlCmdKeepAlive() : PtlCmdUdtPortsBase(kCmdKeepAlive) {}
};

class PtlCmdUdpData : public PtlCmd {
 public:
  PtlCmdUdpData() : PtlCmd(kPtlCmdVersionUdt, kCmdUdpData) {}
  template <class V>
  void Visit(V& v) {
    v.U16("sourcePort", sourcePort);
    v.U16("targetPort", targetPort);
    v.U32("peerIDHashCode", peerIDHashCode);
    CmdPayload p{m_dataSize, data};
    v.Payload(p);
    m_dataSize = p.size;
    data = p.data;
  }
  PTL_CMD_BODY_OPS(PtlCmdUdpData)
  uint16_t sourcePort = 0;
  uint16_t targetPort = 0;
  uint32_t peerIDHashCode = 0;
  uint32_t m_dataSize = 0;
  const uint8_t* data = nullptr;
};

class PtlCmdAdvancedData : public PtlCmd {
 public:
  PtlCmdAdvancedData() : PtlCmd(kPtlCmdVersionUdt, kCmdAdvancedData) {}
  template <class V>
  void Visit(V& v) {
    v.U16("sourcePort", sourcePort);
    v.U16("targetPort", targetPort);
    v.U32("peerIDHashCode", peerIDHashCode);
    v.U32("seqNumber", seqNumber);
    v.U32("ackNumber", ackNumber);
    v.U32("windowSize", windowSize);
    // m_dataSize comes before m_packetSeq, the payload after both.
    v.U32("m_dataSize", m_dataSize);
    v.U32("m_packetSeq", m_packetSeq);
    PayloadBytes(v);
  }
  PTL_CMD_BODY_OPS(PtlCmdAdvancedData)
  // The payload ends the encoding.
  const uint8_t* TrailingBytes(uint32_t& length) const override {
    length = data != nullptr ? m_dataSize : 0;
    return length != 0 ? data : nullptr;
  }
  uint16_t sourcePort = 0;
  uint16_t targetPort = 0;
  uint32_t peerIDHashCode = 0;
  uint32_t seqNumber = 0;
  uint32_t ackNumber = 0;
  uint32_t windowSize = 0;
  uint32_t m_dataSize = 0;
  uint32_t m_packetSeq = 0;
  const uint8_t* data = nullptr;
  // Set by the receiving transport when the payload at `data` is still
  // scrambled: the algorithm stands at its first byte, and the payload is
  // read out once, front to back, through PayloadSource, which unscrambles
  // it on the way into the reader's buffer (the bytes are touched once).
  ObscureAlgorithm::Algorithm* scrambledBy = nullptr;

 private:
  void PayloadBytes(CmdEncoder& v);
  void PayloadBytes(CmdDecoder& v);
  void PayloadBytes(CmdLength& v) { v.n += m_dataSize; }
  void PayloadBytes(CmdDescriber&) {}
};

// A data command's payload as its reader takes it: in pieces, in order,
// each piece copied out once, plain whether or not it came scrambled.
class PayloadSource {
 public:
  explicit PayloadSource(const PtlCmdAdvancedData& cmd)
      : m_at(cmd.data), m_scrambledBy(cmd.scrambledBy) {}
  explicit PayloadSource(const uint8_t* plain) : m_at(plain) {}
  void CopyOut(uint8_t* out, uint32_t n);

 private:
  const uint8_t* m_at;
  ObscureAlgorithm::Algorithm* m_scrambledBy = nullptr;
};

class PtlCmdAdvancedAck : public PtlCmd {
 public:
  PtlCmdAdvancedAck() : PtlCmd(kPtlCmdVersionUdt, kCmdAdvancedAck) {}
  template <class V>
  void Visit(V& v) {
    v.U16("sourcePort", sourcePort);
    v.U16("targetPort", targetPort);
    v.U32("peerIDHashCode", peerIDHashCode);
    v.U32("windowSize", windowSize);
    v.U32("seqNumber", seqNumber);
    v.U32("ackNumber", ackNumber);
    v.U32("ackedSeq", ackedSeq);
    v.U32("bitmapBase", bitmapBase);
    v.AckBitmap(bitmap, bitmapAsBytes, version);
  }
  PTL_CMD_BODY_OPS(PtlCmdAdvancedAck)
  uint16_t sourcePort = 0;
  uint16_t targetPort = 0;
  uint32_t peerIDHashCode = 0;
  uint32_t windowSize = 0;
  uint32_t seqNumber = 0;
  uint32_t ackNumber = 0;
  uint32_t ackedSeq = 0;
  uint32_t bitmapBase = 0;
  Bitmap bitmap;
  bool bitmapAsBytes = false;
};

}  // namespace PTL
