// The peer wire commands: the 9-byte header (version, length, type) and the
// body of every command two peers exchange over a P2P connection, with their
// encoders, decoders and log descriptions.
//
// Every integer is little-endian. Every command this side builds carries
// version 68 and the full version-68 layout; a decoder reads only the fields
// that the sender's version (the header's) admits, so older peers are read
// field by field as they wrote them.
//
// Results: 0; 11273 when a command cannot be encoded or decoded (length
// mismatch, wrong id length, a short body at the end of what the version
// admits, a header length that cannot hold the type byte); 11310 when a
// HANDSHAKE length field exceeds its bound; 111039 when the byte reader or
// writer runs out of room; 11268 when a REQUEST_RESP would carry a length
// but no data.
//
// A failed decode leaves the command partly filled; the caller discards it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "utility/range_queue.h"

enum P2pCmdType : uint8_t {
  P2P_CMD_HANDSHAKE = 100,
  P2P_CMD_HANDSHAKE_RESP = 101,
  P2P_CMD_INTERESTED = 102,
  P2P_CMD_INTERESTED_RESP = 103,
  P2P_CMD_NOT_INTERESTED = 104,
  P2P_CMD_KEEP_ALIVE = 105,
  P2P_CMD_REQUEST = 106,
  P2P_CMD_REQUEST_RESP = 107,
  P2P_CMD_CANCEL = 108,
  P2P_CMD_CANCEL_RESP = 109,
  P2P_CMD_UNKNOWN = 112,
  P2P_CMD_CHOKE = 113,
  P2P_CMD_UNCHOKE = 114,
  P2P_CMD_FIN = 115,
  P2P_CMD_FIN_RESP = 116,
  P2P_CMD_EXTRA_DATA = 117,
  P2P_CMD_EXTRA_DATA_RESP = 118,
  P2P_CMD_RELAY = 121,
  P2P_CMD_RELAY_RESP = 122,
};

constexpr uint32_t kP2pCmdVersion = 68;
constexpr int32_t kP2pErrCmdCodec = 11273;
constexpr int32_t kP2pErrCmdBound = 11310;
constexpr int32_t kP2pErrNoData = 11268;

class P2pCmd {
 public:
  explicit P2pCmd(uint8_t type = 0) : m_type(type) {}
  virtual ~P2pCmd() = default;

  static constexpr int32_t GetHeaderLength() { return 9; }
  int32_t GetEncodeLength() { return static_cast<int32_t>(GetBodyEncodeLength()) + 9; }
  int64_t GetDecodeLength() { return static_cast<int64_t>(GetBodyDecodeLength()) + 9; }

  // Encodes header and body into buffer[0, size); size must be exactly
  // GetEncodeLength(). Adds the bytes written to *length.
  int32_t Encode(char* buffer, int32_t size, int32_t* length);
  int32_t EncodeHeader(char* buffer, int32_t size);
  // Reads the 9 header bytes; a length field of 0 (no room for the type
  // byte) is refused with 11273.
  int32_t DecodeHeader(const char* buffer, int32_t size);
  // Of a decoded header: the bytes its command frames, a REQUEST_RESP's
  // header and fixed fields (its data follows as a block of its own), any
  // other command whole; in 64 bits, so a length near 2^32 cannot wrap.
  uint64_t GetFramedLength() const;
  // Reads the header into this object, then the body from the rest. The
  // type is not compared: the caller decodes the header with a plain P2pCmd
  // first and builds the command of that type.
  int32_t Decode(const char* buffer, int32_t size);

  static const char* GetCmdNameByType(uint32_t type);
  const char* GetName() const { return GetCmdNameByType(m_type); }
  std::string GetHeaderDescription() const;
  std::string ToString() const { return GetHeaderDescription() + ", " + GetBodyDescription(); }

  virtual int32_t EncodeBody(char* buffer, int32_t size, int32_t* length);
  virtual int32_t DecodeBody(const char* buffer, int32_t size);
  virtual std::string GetBodyDescription() const { return std::string(); }
  virtual uint32_t GetBodyEncodeLength() { return 0; }
  virtual uint32_t GetBodyDecodeLength() { return m_length - 1; }

  uint32_t m_version = kP2pCmdVersion;
  uint32_t m_length = 1;
  uint8_t m_type = 0;
};

class P2pCmdHandShake : public P2pCmd {
 public:
  P2pCmdHandShake() : P2pCmd(P2P_CMD_HANDSHAKE) {}
  int32_t EncodeBody(char* buffer, int32_t size, int32_t* length) override;
  int32_t DecodeBody(const char* buffer, int32_t size) override;
  uint32_t GetBodyEncodeLength() override;

  uint32_t m_tag = 0;
  std::string m_gcid;  // 20 bytes
  uint64_t m_fileSize = 0;
  std::string m_peerId;  // 16 bytes
  std::string m_internalAddr = "0.0.0.0";
  uint32_t m_productVersion = 0;
  uint64_t m_downBytesInHistory = 0;
  uint64_t m_upBytesInHistory = 0;
  uint8_t m_notInNat = 0;
  uint32_t m_uploadSpeedLimit = 0;
  uint32_t m_sameNatTcpSpeedMax = 0;
  uint32_t m_diffNatTcpSpeedMax = 0;
  uint32_t m_udpSpeedMax = 0;
  uint32_t m_p2pCapability = 0;
  uint32_t m_phubResCount = 0xFFFFFFFFu;
  uint8_t m_loadLevel = 0;
  std::string m_homeLocation;  // at most 255 bytes
  uint32_t m_uploadScore = 100000;
  uint64_t m_resourceTag = 0;
  std::string m_descriptor;  // at most 512 bytes
  uint32_t m_requestPacketSize = 65536;
  uint32_t m_requestRespPacketSize = 32768;
  std::string m_authorization;  // at most 2048 bytes
  uint64_t m_resourceValue = 0;
  uint32_t m_remoteCapabilityEcho = 0;
};

class P2pCmdHandShakeResponse : public P2pCmd {
 public:
  P2pCmdHandShakeResponse() : P2pCmd(P2P_CMD_HANDSHAKE_RESP) {}
  int32_t EncodeBody(char* buffer, int32_t size, int32_t* length) override;
  int32_t DecodeBody(const char* buffer, int32_t size) override;
  std::string GetBodyDescription() const override;
  uint32_t GetBodyEncodeLength() override;

  uint8_t m_result = 0;
  std::string m_peerId;  // 16 bytes
  uint32_t m_productVersion = 0;
  uint64_t m_downBytesInHistory = 0;
  uint64_t m_upBytesInHistory = 0;
  uint8_t m_notInNat = 0;
  uint32_t m_uploadSpeedLimit = 0;
  uint32_t m_sameNatTcpSpeedMax = 0;
  uint32_t m_diffNatTcpSpeedMax = 0;
  uint32_t m_udpSpeedMax = 0;
  uint32_t m_p2pCapability = 0;
  uint32_t m_phubResCount = 0xFFFFFFFFu;
  uint8_t m_loadLevel = 0;
  std::string m_homeLocation;
  uint32_t m_uploadScore = 100000;
  uint32_t m_requestPacketSize = 65536;
  uint32_t m_requestRespPacketSize = 32768;
};

class P2pCmdInterested : public P2pCmd {
 public:
  P2pCmdInterested() : P2pCmd(P2P_CMD_INTERESTED) {}
  int32_t EncodeBody(char* buffer, int32_t size, int32_t* length) override;
  int32_t DecodeBody(const char* buffer, int32_t size) override;
  std::string GetBodyDescription() const override;
  uint32_t GetBodyEncodeLength() override { return 9; }

  uint8_t m_byWhat = 1;
  uint32_t m_minBlockSize = 0;
  uint32_t m_maxBlockCount = 0xFFFFFFFFu;
};

class P2pCmdInterestedResponse : public P2pCmd {
 public:
  P2pCmdInterestedResponse() : P2pCmd(P2P_CMD_INTERESTED_RESP) {}
  int32_t EncodeBody(char* buffer, int32_t size, int32_t* length) override;
  int32_t DecodeBody(const char* buffer, int32_t size) override;
  std::string GetBodyDescription() const override;
  uint32_t GetBodyEncodeLength() override;

  // Bytes (1-8) that a range value takes: the fewest that hold it.
  static uint32_t CalBlockBytes(uint64_t value);
  // Writes one range block (head byte, position, length).
  static int32_t EncodeInterestedRespBlock(char** cursor, int32_t* remaining, uint64_t position,
                                           uint64_t length);

  uint8_t m_downloadRatio = 0;
  RangeQueue m_ranges;
};

class P2pCmdRequest : public P2pCmd {
 public:
  P2pCmdRequest() : P2pCmd(P2P_CMD_REQUEST) {}
  int32_t EncodeBody(char* buffer, int32_t size, int32_t* length) override;
  int32_t DecodeBody(const char* buffer, int32_t size) override;
  std::string GetBodyDescription() const override;
  uint32_t GetBodyEncodeLength() override { return 47; }

  uint8_t m_byWhat = 1;
  uint64_t m_filePos = 0;
  uint64_t m_fileLength = 0;
  uint32_t m_maxPackageSize = 32768;
  uint8_t m_priority = 0;
  uint32_t m_uploadSpeed = 0;
  uint32_t m_unchokeNum = 0;
  uint32_t m_pipeNum = 0;
  uint32_t m_taskNum = 0;
  uint32_t m_localRequested = 0;
  uint32_t m_remoteRequested = 0;
  uint8_t m_fileRatio = 0;
};

// The data and the 25 reserved bytes behind it are not decoded here: the
// pipe takes them from the stream after the fixed head
// (GetBodyDecodeLength()).
class P2pCmdRequestResponse : public P2pCmd {
 public:
  P2pCmdRequestResponse() : P2pCmd(P2P_CMD_REQUEST_RESP) {}
  int32_t EncodeBody(char* buffer, int32_t size, int32_t* length) override;
  int32_t DecodeBody(const char* buffer, int32_t size) override;
  uint32_t GetBodyEncodeLength() override { return 38 + m_dataLength; }
  uint32_t GetBodyDecodeLength() override { return m_version >= 54 ? 13 : 1; }
  // The encoded command less its data: the kHeadLength bytes before the
  // data and the kTailLength bytes after it, so that the data can go out
  // from where it lies. m_data is not read.
  static constexpr int32_t kHeadLength = 22;
  static constexpr int32_t kTailLength = 25;
  int32_t EncodeAroundData(char* head, char* tail);

  uint8_t m_result = 0;
  uint64_t m_position = 0;
  uint32_t m_dataLength = 0;
  const char* m_data = nullptr;  // not owned; encoding only
};

class P2pCmdExtraData : public P2pCmd {
 public:
  P2pCmdExtraData() : P2pCmd(P2P_CMD_EXTRA_DATA) {}
  int32_t EncodeBody(char* buffer, int32_t size, int32_t* length) override;
  int32_t DecodeBody(const char* buffer, int32_t size) override;
  std::string GetBodyDescription() const override;
  uint32_t GetBodyEncodeLength() override { return 12 + static_cast<uint32_t>(m_data.size()); }

  uint32_t m_extraDataId = 0;
  uint32_t m_seq = 0;
  std::string m_data;
};

class P2pCmdExtraDataResponse : public P2pCmd {
 public:
  P2pCmdExtraDataResponse() : P2pCmd(P2P_CMD_EXTRA_DATA_RESP) {}
  int32_t EncodeBody(char* buffer, int32_t size, int32_t* length) override;
  int32_t DecodeBody(const char* buffer, int32_t size) override;
  std::string GetBodyDescription() const override;
  uint32_t GetBodyEncodeLength() override { return 12; }

  uint32_t m_extraDataId = 0;
  uint32_t m_seq = 0;
  uint32_t m_result = 0;
};

class P2pCmdRelay : public P2pCmd {
 public:
  P2pCmdRelay() : P2pCmd(P2P_CMD_RELAY) {}
  int32_t EncodeBody(char* buffer, int32_t size, int32_t* length) override;
  int32_t DecodeBody(const char* buffer, int32_t size) override;
  uint32_t GetBodyEncodeLength() override { return 52 + static_cast<uint32_t>(m_targetIP.size()); }

  std::string m_localPeerID;
  std::string m_targetPeerID;
  std::string m_targetIP;  // 4 or 16 address bytes
  uint16_t m_targetTcpPort = 0;
  uint16_t m_targetUdpPort = 0;
  uint32_t m_targetCapability = 0;
};

class P2pCmdRelayResponse : public P2pCmd {
 public:
  P2pCmdRelayResponse() : P2pCmd(P2P_CMD_RELAY_RESP) {}
  int32_t EncodeBody(char* buffer, int32_t size, int32_t* length) override;
  int32_t DecodeBody(const char* buffer, int32_t size) override;
  uint32_t GetBodyEncodeLength() override { return 6; }

  uint8_t m_relayByte = 0;
  uint8_t m_result = 0;
  uint32_t m_reason = 0;
};

class P2pCmdFactory {
 public:
  // A default command of types 100-109 and 112-118; none for any other.
  static std::unique_ptr<P2pCmd> CreateP2pCmd(uint32_t type);
};
