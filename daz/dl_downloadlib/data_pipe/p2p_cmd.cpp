#include "data_pipe/p2p_cmd.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>

#include "utility/bytebuffer.h"
#include "utility/slog.h"
#include "utility/qj_errno.h"

namespace {

SLogId s_logId("P2pCmd");

constexpr int32_t kErrBufferTooSmall = QJ_ERR_BUFFER_TOO_SMALL;

// Writes fields in order until one fails; the first failure sticks.
struct Writer {
  char* cur;
  int32_t left;
  int32_t rc = 0;

  void U8(uint8_t v) {
    if (rc == 0) rc = VodNewByteBuffer_set_int8(&cur, &left, static_cast<int8_t>(v));
  }
  void U16(uint16_t v) {
    if (rc == 0) rc = VodNewByteBuffer_set_int16_to_lt(&cur, &left, static_cast<int16_t>(v));
  }
  void U32(uint32_t v) {
    if (rc == 0) rc = VodNewByteBuffer_set_int32_to_lt(&cur, &left, static_cast<int32_t>(v));
  }
  void U64(uint64_t v) {
    if (rc == 0) rc = VodNewByteBuffer_set_int64_to_lt(&cur, &left, static_cast<int64_t>(v));
  }
  void Bytes(const void* p, size_t n) {
    if (rc == 0) rc = VodNewByteBuffer_set_bytes(&cur, &left, p, static_cast<int32_t>(n));
  }
  void Bytes(const std::string& s) { Bytes(s.data(), s.size()); }
};

// Reads fields in order; after the first failure later reads do nothing but
// are still counted, so that the decoder can tell whether the field that
// failed was the last one the sender's version admits.
struct Reader {
  char* cur;
  int32_t left;
  int32_t rc = 0;
  int calls = 0;
  int failedAt = -1;

  Reader(const char* buffer, int32_t size) : cur(const_cast<char*>(buffer)), left(size) {}

  bool Note(int32_t r) {
    if (r != 0) {
      rc = r;
      failedAt = calls;
    }
    ++calls;
    return r == 0;
  }
  bool Skip() {
    ++calls;
    return false;
  }
  bool U8(uint8_t& v) {
    if (rc != 0) return Skip();
    int8_t t = 0;
    bool ok = Note(VodNewByteBuffer_get_int8(&cur, &left, &t));
    if (ok) v = static_cast<uint8_t>(t);
    return ok;
  }
  bool U16(uint16_t& v) {
    if (rc != 0) return Skip();
    int16_t t = 0;
    bool ok = Note(VodNewByteBuffer_get_int16_from_lt(&cur, &left, &t));
    if (ok) v = static_cast<uint16_t>(t);
    return ok;
  }
  bool U32(uint32_t& v) {
    if (rc != 0) return Skip();
    int32_t t = 0;
    bool ok = Note(VodNewByteBuffer_get_int32_from_lt(&cur, &left, &t));
    if (ok) v = static_cast<uint32_t>(t);
    return ok;
  }
  bool U64(uint64_t& v) {
    if (rc != 0) return Skip();
    int64_t t = 0;
    bool ok = Note(VodNewByteBuffer_get_int64_from_lt(&cur, &left, &t));
    if (ok) v = static_cast<uint64_t>(t);
    return ok;
  }
  bool Bytes(std::string& out, uint32_t n) {
    if (rc != 0) return Skip();
    if (n > static_cast<uint32_t>(left)) return Note(kErrBufferTooSmall);
    out.assign(cur, n);
    cur += n;
    left -= static_cast<int32_t>(n);
    return Note(0);
  }
  // The failed field was the last read of the decode.
  bool FailedOnLast() const { return rc != 0 && failedAt == calls - 1; }
};

// An encoder's result: every field written and the space filled exactly.
int32_t FinishEncode(const char* cls, const Writer& w, int32_t size, int32_t* length) {
  if (w.rc != 0 || w.left != 0) {
    SLOG_ERROR(s_logId, "%s EncodeBody failed, ret=[%d] tmp_len=[%d]", cls, w.rc, w.left);
    return kP2pErrCmdCodec;
  }
  *length = size;
  return 0;
}

std::string Line(const char* label, uint64_t value) {
  return std::string(label) + ": " + std::to_string(value) + "\n";
}

std::string Line(const char* label, const std::string& value) {
  return std::string(label) + ": " + value + "\n";
}

}  // namespace

// ---- P2pCmd ----

int32_t P2pCmd::Encode(char* buffer, int32_t size, int32_t* length) {
  if (buffer == nullptr || size < GetHeaderLength()) return kErrBufferTooSmall;
  int32_t body = 0;
  int32_t rc = EncodeBody(buffer + GetHeaderLength(), size - GetHeaderLength(), &body);
  if (rc != 0) return rc;
  m_length = static_cast<uint32_t>(body) + 1;
  rc = EncodeHeader(buffer, size);
  if (rc != 0) return rc;
  *length += body + GetHeaderLength();
  return 0;
}

int32_t P2pCmd::EncodeHeader(char* buffer, int32_t size) {
  Writer w{buffer, size};
  w.U32(m_version);
  w.U32(m_length);
  w.U8(m_type);
  return w.rc;
}

uint64_t P2pCmd::GetFramedLength() const {
  if (m_type != P2P_CMD_REQUEST_RESP) return static_cast<uint64_t>(m_length) + 8;
  P2pCmdRequestResponse resp;
  resp.m_version = m_version;
  return static_cast<uint64_t>(resp.GetDecodeLength());
}

int32_t P2pCmd::DecodeHeader(const char* buffer, int32_t size) {
  Reader r(buffer, size);
  r.U32(m_version);
  r.U32(m_length);
  r.U8(m_type);
  if (r.rc != 0) return r.rc;
  // The length counts the type byte; 0 would make the body length -1.
  if (m_length == 0) {
    SLOG_ERROR(s_logId, "P2pCmd DecodeHeader failed, length=[0] cmdType=%u version=%u",
               static_cast<unsigned>(m_type), m_version);
    return kP2pErrCmdCodec;
  }
  return 0;
}

int32_t P2pCmd::Decode(const char* buffer, int32_t size) {
  if (buffer == nullptr) return kErrBufferTooSmall;
  int32_t rc = DecodeHeader(buffer, size);
  if (rc != 0) return rc;
  return DecodeBody(buffer + GetHeaderLength(), size - GetHeaderLength());
}

int32_t P2pCmd::EncodeBody(char*, int32_t, int32_t* length) {
  *length = 0;
  return 0;
}

int32_t P2pCmd::DecodeBody(const char*, int32_t) { return 0; }

const char* P2pCmd::GetCmdNameByType(uint32_t type) {
  switch (type) {
    case 100:
      return "HANDSHAKE";
    case 101:
      return "HANDSHAKE_RESP";
    case 102:
      return "INTERESTED";
    case 103:
      return "INTERESTED_RESP";
    case 104:
      return "NOT_INTERESTED";
    case 105:
      return "KEEP_ALIVE";
    case 106:
      return "REQUEST";
    case 107:
      return "REQUEST_RESP";
    case 108:
      return "CANCEL";
    case 109:
      return "CANCEL_RESP";
    case 112:
      return "UNKNOWN_COMMAND";
    case 113:
      return "CHOKE";
    case 114:
      return "UNCHOKE";
    case 115:
      return "FIN";
    case 116:
      return "FIN_RESP";
    case 117:
      return "EXTRA_DATA";
    case 118:
      return "EXTRA_DATA_RESP";
    case 121:
      return "RELAY";
    case 122:
      return "RELAY_RESP";
    default:
      return "unknown";
  }
}

std::string P2pCmd::GetHeaderDescription() const {
  return "version: " + std::to_string(m_version) + ", cmdType: " + std::to_string(m_type) +
         ", cmdName: " + GetName();
}

// ---- HANDSHAKE ----

uint32_t P2pCmdHandShake::GetBodyEncodeLength() {
  return 169 + static_cast<uint32_t>(m_internalAddr.size()) +
         static_cast<uint32_t>(std::min<size_t>(m_homeLocation.size(), 255)) +
         static_cast<uint32_t>(std::min<size_t>(m_descriptor.size(), 512)) +
         static_cast<uint32_t>(std::min<size_t>(m_authorization.size(), 2048));
}

int32_t P2pCmdHandShake::EncodeBody(char* buffer, int32_t size, int32_t* length) {
  std::string home = m_homeLocation.substr(0, 255);
  std::string descriptor = m_descriptor.substr(0, 512);
  std::string auth = m_authorization.substr(0, 2048);
  Writer w{buffer, size};
  w.U32(m_tag);
  w.U8(1);
  w.U32(static_cast<uint32_t>(m_gcid.size()));
  w.Bytes(m_gcid);
  w.U64(m_fileSize);
  w.U8(1);
  w.U32(static_cast<uint32_t>(m_peerId.size()));
  w.Bytes(m_peerId);
  w.U32(static_cast<uint32_t>(m_internalAddr.size()));
  w.Bytes(m_internalAddr);
  w.U32(0);
  w.U32(m_productVersion);
  w.U64(m_downBytesInHistory);
  w.U64(m_upBytesInHistory);
  w.U8(m_notInNat);
  w.U32(m_uploadSpeedLimit);
  w.U32(m_sameNatTcpSpeedMax);
  w.U32(m_diffNatTcpSpeedMax);
  w.U32(m_udpSpeedMax);
  w.U32(m_p2pCapability);
  w.U32(m_phubResCount);
  w.U8(m_loadLevel);
  w.U32(static_cast<uint32_t>(home.size()));
  if (!home.empty()) w.Bytes(home);
  w.U32(0);
  w.U32(m_uploadScore);
  w.U64(m_resourceTag);
  w.U32(static_cast<uint32_t>(descriptor.size()));
  if (!descriptor.empty()) w.Bytes(descriptor);
  w.U64(0);
  w.U32(m_requestPacketSize);
  w.U32(m_requestRespPacketSize);
  w.U32(static_cast<uint32_t>(auth.size()));
  if (!auth.empty()) w.Bytes(auth);
  w.U64(m_resourceValue);
  w.U32(m_remoteCapabilityEcho);
  w.U8(1);
  return FinishEncode("P2pCmdHandShake", w, size, length);
}

int32_t P2pCmdHandShake::DecodeBody(const char* buffer, int32_t size) {
  const unsigned v = m_version;
  Reader r(buffer, size);
  uint8_t marker = 0;
  uint32_t len = 0;
  r.U32(m_tag);
  r.U8(marker);
  if (!r.U32(len)) return r.rc;
  if (len != 20) {
    SLOG_ERROR(s_logId,
               "[remote peer version = %u]extract_handshake_cmd failed, cmd->_gcid_len = %u", v,
               len);
    return kP2pErrCmdCodec;
  }
  r.Bytes(m_gcid, len);
  r.U64(m_fileSize);
  r.U8(marker);
  if (!r.U32(len)) return r.rc;
  if (len != 16) {
    SLOG_ERROR(s_logId,
               "[remote peer version = %u]extract_handshake_cmd failed, cmd->_peerid_len = %u", v,
               len);
    return kP2pErrCmdCodec;
  }
  r.Bytes(m_peerId, len);
  if (!r.U32(len)) return r.rc;
  if (len >= 24) {
    SLOG_ERROR(
        s_logId,
        "[remote peer version = %u]extract_handshake_cmd failed, cmd->_internal_addr_len = %u", v,
        len);
    return kP2pErrCmdCodec;
  }
  r.Bytes(m_internalAddr, len);
  uint32_t reserved32 = 0;
  uint64_t reserved64 = 0;
  r.U32(reserved32);
  r.U32(m_productVersion);
  if (r.rc != 0) return r.rc;

  if (v >= 52) {
    r.U64(m_downBytesInHistory);
    r.U64(m_upBytesInHistory);
    r.U8(m_notInNat);
  }
  if (v >= 55) {
    r.U32(m_uploadSpeedLimit);
    r.U32(m_sameNatTcpSpeedMax);
    r.U32(m_diffNatTcpSpeedMax);
    r.U32(m_udpSpeedMax);
  }
  if (v >= 58) r.U32(m_p2pCapability);
  if (v >= 59) r.U32(m_phubResCount);
  if (v >= 61) {
    r.U8(m_loadLevel);
    if (r.U32(len)) {
      if (len > 0) r.Bytes(m_homeLocation, std::min<uint32_t>(len, 255));
    } else {
      r.Skip();
    }
  }
  if (v >= 62) r.U32(reserved32);
  if (v >= 63) r.U32(m_uploadScore);
  if (v >= 64) {
    r.U64(m_resourceTag);
    if (r.U32(len)) {
      if (len > 512) return kP2pErrCmdBound;
      if (len > 0) r.Bytes(m_descriptor, len);
    } else {
      r.Skip();
    }
  }
  if (v >= 65) {
    r.U64(reserved64);
    r.U32(m_requestPacketSize);
    r.U32(m_requestRespPacketSize);
  }
  if (v >= 66) {
    if (r.U32(len)) {
      if (len > 2048) return kP2pErrCmdBound;
      if (len > 0) r.Bytes(m_authorization, len);
    } else {
      r.Skip();
    }
  }
  if (v >= 67) {
    r.U64(m_resourceValue);
    r.U32(m_remoteCapabilityEcho);
  }
  if (v >= 68) r.U8(marker);
  if (r.rc != 0) {
    if (!r.FailedOnLast()) return r.rc;
    SLOG_ERROR(s_logId, "[remote peer version = %u]extract_handshake_cmd failed", v);
    return kP2pErrCmdCodec;
  }
  if (r.left > 0) {
    SLOG_DEBUG(
        s_logId,
        "[remote peer version = %u]extract_handshake_cmd, but last %u bytes is unknown how to "
        "extract.",
        v, static_cast<unsigned>(r.left));
  }
  return 0;
}

// ---- HANDSHAKE_RESP ----

uint32_t P2pCmdHandShakeResponse::GetBodyEncodeLength() {
  return 83 + static_cast<uint32_t>(std::min<size_t>(m_homeLocation.size(), 255));
}

int32_t P2pCmdHandShakeResponse::EncodeBody(char* buffer, int32_t size, int32_t* length) {
  std::string home = m_homeLocation.substr(0, 255);
  Writer w{buffer, size};
  w.U8(m_result);
  w.U32(static_cast<uint32_t>(m_peerId.size()));
  w.Bytes(m_peerId);
  w.U32(m_productVersion);
  w.U64(m_downBytesInHistory);
  w.U64(m_upBytesInHistory);
  w.U8(m_notInNat);
  w.U32(m_uploadSpeedLimit);
  w.U32(m_sameNatTcpSpeedMax);
  w.U32(m_diffNatTcpSpeedMax);
  w.U32(m_udpSpeedMax);
  w.U32(m_p2pCapability);
  w.U32(m_phubResCount);
  w.U8(m_loadLevel);
  w.U32(static_cast<uint32_t>(home.size()));
  if (!home.empty()) w.Bytes(home);
  w.U32(m_uploadScore);
  w.U32(m_requestPacketSize);
  w.U32(m_requestRespPacketSize);
  return FinishEncode("P2pCmdHandShakeResponse", w, size, length);
}

int32_t P2pCmdHandShakeResponse::DecodeBody(const char* buffer, int32_t size) {
  const unsigned v = m_version;
  Reader r(buffer, size);
  uint32_t len = 0;
  r.U8(m_result);
  if (!r.U32(len)) return r.rc;
  if (len != 16) {
    SLOG_ERROR(s_logId, "P2pCmdHandShakeResponse DecodeBody failed, peerid_len=[%u]", len);
    return kP2pErrCmdCodec;
  }
  r.Bytes(m_peerId, len);
  r.U32(m_productVersion);
  if (r.rc != 0) return r.rc;
  if (m_result != 0) {
    SLOG_INFO(s_logId, "P2pCmdHandShakeResponse DecodeBody, result=[%hhu]", m_result);
  }
  if (v >= 52) {
    r.U64(m_downBytesInHistory);
    r.U64(m_upBytesInHistory);
    r.U8(m_notInNat);
  }
  if (v >= 55) {
    r.U32(m_uploadSpeedLimit);
    r.U32(m_sameNatTcpSpeedMax);
    r.U32(m_diffNatTcpSpeedMax);
    r.U32(m_udpSpeedMax);
  }
  if (v >= 58) r.U32(m_p2pCapability);
  if (v >= 59) r.U32(m_phubResCount);
  if (v >= 61) {
    r.U8(m_loadLevel);
    if (r.U32(len)) {
      if (len > 0) r.Bytes(m_homeLocation, std::min<uint32_t>(len, 255));
    } else {
      r.Skip();
    }
    r.U32(m_uploadScore);
  }
  if (v >= 65) {
    r.U32(m_requestPacketSize);
    r.U32(m_requestRespPacketSize);
  }
  if (r.rc != 0) {
    if (!r.FailedOnLast()) return r.rc;
    SLOG_ERROR(s_logId, "P2pCmdHandShakeResponse DecodeBody failed, peerid_len=[%u]", 16u);
    return kP2pErrCmdCodec;
  }
  return 0;
}

std::string P2pCmdHandShakeResponse::GetBodyDescription() const {
  return Line("Result", m_result) + Line("PeerId", m_peerId) +
         Line("ProductVer", m_productVersion) + Line("DownbytesInHistory", m_downBytesInHistory) +
         Line("UpBytesInHistory", m_upBytesInHistory) + Line("NoInNAT", m_notInNat) +
         Line("UploadSpeedLimit", m_uploadSpeedLimit) +
         Line("SameNatTcpSpeedMax", m_sameNatTcpSpeedMax) +
         Line("DiffNatTcpSpeedMax", m_diffNatTcpSpeedMax) + Line("UdpSpeedMax", m_udpSpeedMax) +
         Line("P2P Capability", m_p2pCapability) + Line("Phub Res Count", m_phubResCount) +
         Line("LoadLevel", m_loadLevel) + Line("HomeLocation", m_homeLocation) +
         Line("UploadScore", m_uploadScore) + Line("RequestPacketSize", m_requestPacketSize) +
         Line("RequestRespPacketSize", m_requestRespPacketSize);
}

// ---- INTERESTED ----

int32_t P2pCmdInterested::EncodeBody(char* buffer, int32_t size, int32_t* length) {
  Writer w{buffer, size};
  w.U8(m_byWhat);
  w.U32(m_minBlockSize);
  w.U32(m_maxBlockCount);
  return FinishEncode("P2pCmdInterested", w, size, length);
}

int32_t P2pCmdInterested::DecodeBody(const char* buffer, int32_t size) {
  Reader r(buffer, size);
  r.U8(m_byWhat);
  r.U32(m_minBlockSize);
  r.U32(m_maxBlockCount);
  if (r.rc != 0) {
    if (!r.FailedOnLast()) return r.rc;
    SLOG_ERROR(s_logId, "[remote peer version = %u]P2pCmdInterested DecodeBody failed", m_version);
    return kP2pErrCmdCodec;
  }
  if (r.left > 0) {
    SLOG_DEBUG(
        s_logId,
        "[remote peer version = %u]P2pCmdInterested DecodeBody, but last %u bytes is unknown "
        "how to extract.",
        m_version, static_cast<unsigned>(r.left));
  }
  return 0;
}

std::string P2pCmdInterested::GetBodyDescription() const {
  return Line("ByWhat", m_byWhat) + Line("MinBlockSize", m_minBlockSize) +
         Line("MaxBlockCount", m_maxBlockCount);
}

// ---- INTERESTED_RESP ----

uint32_t P2pCmdInterestedResponse::CalBlockBytes(uint64_t value) {
  uint32_t n = 1;
  while (n < 8 && (value >> (8 * n)) != 0) ++n;
  return n;
}

int32_t P2pCmdInterestedResponse::EncodeInterestedRespBlock(char** cursor, int32_t* remaining,
                                                            uint64_t position, uint64_t length) {
  uint32_t p = CalBlockBytes(position);
  uint32_t l = CalBlockBytes(length);
  uint8_t block[17];
  block[0] = static_cast<uint8_t>(p | (l << 4));
  for (uint32_t i = 0; i < p; ++i) block[1 + i] = static_cast<uint8_t>(position >> (8 * i));
  for (uint32_t i = 0; i < l; ++i) block[1 + p + i] = static_cast<uint8_t>(length >> (8 * i));
  return VodNewByteBuffer_set_bytes(cursor, remaining, block, static_cast<int32_t>(1 + p + l));
}

uint32_t P2pCmdInterestedResponse::GetBodyEncodeLength() {
  uint32_t n = 5;
  for (const range& r : m_ranges.Ranges()) n += 1 + CalBlockBytes(r.pos) + CalBlockBytes(r.len);
  return n;
}

int32_t P2pCmdInterestedResponse::EncodeBody(char* buffer, int32_t size, int32_t* length) {
  Writer w{buffer, size};
  w.U8(m_downloadRatio);
  w.U32(m_ranges.RangeQueueSize());
  for (const range& r : m_ranges.Ranges()) {
    if (w.rc != 0) break;
    w.rc = EncodeInterestedRespBlock(&w.cur, &w.left, r.pos, r.len);
  }
  if (w.rc != 0) {
    SLOG_ERROR(s_logId, "P2pCmdInterestedResponse EncodeBody failed, ret=[%d] tmp_len=[%d]", w.rc,
               w.left);
    return kP2pErrCmdCodec;
  }
  *length = size - w.left;
  return 0;
}

int32_t P2pCmdInterestedResponse::DecodeBody(const char* buffer, int32_t size) {
  m_ranges.Clear();
  Reader r(buffer, size);
  if (!r.U8(m_downloadRatio)) return r.rc;
  uint32_t count = 0;
  auto fail = [](int32_t rc) {
    SLOG_ERROR(s_logId, "P2pCmdInterestedResponse DecodeBody ret invalid, ret=[%d]", rc);
    return kP2pErrCmdCodec;
  };
  if (!r.U32(count)) return fail(r.rc);
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t head = 0;
    if (!r.U8(head)) return fail(r.rc);
    uint32_t p = head & 0x0F;
    uint32_t l = head >> 4;
    // A value wider than 8 bytes cannot be a file position or length.
    if (p > 8 || l > 8) return fail(kP2pErrCmdCodec);
    if (p + l > static_cast<uint32_t>(r.left)) return fail(kErrBufferTooSmall);
    const auto* bytes = reinterpret_cast<const uint8_t*>(r.cur);
    uint64_t position = 0;
    uint64_t len = 0;
    for (uint32_t k = 0; k < p; ++k) position |= static_cast<uint64_t>(bytes[k]) << (8 * k);
    for (uint32_t k = 0; k < l; ++k) len |= static_cast<uint64_t>(bytes[p + k]) << (8 * k);
    r.cur += p + l;
    r.left -= static_cast<int32_t>(p + l);
    m_ranges += range(position, range::clamp_len(position, len));
  }
  return 0;
}

std::string P2pCmdInterestedResponse::GetBodyDescription() const {
  std::string out =
      Line("DownloadRatio", m_downloadRatio) + Line("BlockNum", m_ranges.RangeQueueSize());
  for (const range& r : m_ranges.Ranges()) {
    out += "(file_pos: " + std::to_string(r.pos) + ", file_len: " + std::to_string(r.len) + ")\n";
  }
  return out;
}

// ---- REQUEST ----

int32_t P2pCmdRequest::EncodeBody(char* buffer, int32_t size, int32_t* length) {
  Writer w{buffer, size};
  w.U8(m_byWhat);
  w.U64(m_filePos);
  w.U64(m_fileLength);
  w.U32(m_maxPackageSize);
  w.U8(m_priority);
  w.U32(m_uploadSpeed);
  w.U32(m_unchokeNum);
  w.U32(m_pipeNum);
  w.U32(m_taskNum);
  w.U32(m_localRequested);
  w.U32(m_remoteRequested);
  w.U8(m_fileRatio);
  return FinishEncode("P2pCmdRequest", w, size, length);
}

int32_t P2pCmdRequest::DecodeBody(const char* buffer, int32_t size) {
  Reader r(buffer, size);
  r.U8(m_byWhat);
  r.U64(m_filePos);
  r.U64(m_fileLength);
  r.U32(m_maxPackageSize);
  if (m_version >= 57) r.U8(m_priority);
  if (m_version >= 58) {
    r.U32(m_uploadSpeed);
    r.U32(m_unchokeNum);
    r.U32(m_pipeNum);
    r.U32(m_taskNum);
    r.U32(m_localRequested);
    r.U32(m_remoteRequested);
    r.U8(m_fileRatio);
  }
  if (r.rc != 0) {
    if (!r.FailedOnLast()) return r.rc;
    SLOG_ERROR(s_logId, "[remote peer version = %u]P2pCmdRequest DecodeBody failed ret=[%d]",
               m_version, r.rc);
    return kP2pErrCmdCodec;
  }
  if (r.left > 0) {
    SLOG_DEBUG(
        s_logId,
        "[remote peer version = %u]P2pCmdRequest DecodeBody, but last %u bytes is unknown how "
        "to extract.",
        m_version, static_cast<unsigned>(r.left));
  }
  return 0;
}

std::string P2pCmdRequest::GetBodyDescription() const {
  return Line("ByWhat", m_byWhat) + Line("FilePos", m_filePos) + Line("FileLength", m_fileLength) +
         Line("MaxPackageSize", m_maxPackageSize) + Line("Priority", m_priority) +
         Line("UploadSpeed", m_uploadSpeed) + Line("UnchokeNum", m_unchokeNum) +
         Line("PipeNum", m_pipeNum) + Line("TaskNum", m_taskNum) +
         Line("LocalRequested", m_localRequested) + Line("RemoteRequested", m_remoteRequested) +
         Line("FileRatio", m_fileRatio);
}

// ---- REQUEST_RESP ----

int32_t P2pCmdRequestResponse::EncodeBody(char* buffer, int32_t size, int32_t* length) {
  if (m_dataLength != 0 && m_data == nullptr) return kP2pErrNoData;
  Writer w{buffer, size};
  w.U8(m_result);
  w.U64(m_position);
  w.U32(m_dataLength);
  if (m_dataLength != 0) w.Bytes(m_data, m_dataLength);
  for (int i = 0; i < 6; ++i) w.U32(0);
  w.U8(0);
  return FinishEncode("P2pCmdRequestResponse", w, size, length);
}

int32_t P2pCmdRequestResponse::EncodeAroundData(char* head, char* tail) {
  m_length = GetBodyEncodeLength() + 1;
  int32_t rc = EncodeHeader(head, GetHeaderLength());
  if (rc != 0) return rc;
  Writer h{head + GetHeaderLength(), kHeadLength - GetHeaderLength()};
  h.U8(m_result);
  h.U64(m_position);
  h.U32(m_dataLength);
  Writer t{tail, kTailLength};
  for (int i = 0; i < 6; ++i) t.U32(0);
  t.U8(0);
  if (h.rc != 0 || h.left != 0 || t.rc != 0 || t.left != 0) return kP2pErrCmdCodec;
  return 0;
}

int32_t P2pCmdRequestResponse::DecodeBody(const char* buffer, int32_t size) {
  Reader r(buffer, size);
  r.U8(m_result);
  if (m_version >= 54) {
    r.U64(m_position);
    r.U32(m_dataLength);
  }
  if (r.rc != 0) {
    if (!r.FailedOnLast()) return r.rc;
    SLOG_ERROR(s_logId, "P2pCmdRequestResponse DecodeBody failed, len=[%u] ret=[%d]",
               static_cast<unsigned>(size), r.rc);
    return kP2pErrCmdCodec;
  }
  if (m_version < 54) {
    // Older senders put no position or length on the wire: the data is the
    // whole body after the result byte. A length below 2 holds no data and
    // would wrap the data length.
    if (m_length < 2) {
      SLOG_ERROR(s_logId, "P2pCmdRequestResponse DecodeBody failed, len=[%u] ret=[%d]", m_length,
                 kP2pErrCmdCodec);
      return kP2pErrCmdCodec;
    }
    m_position = 0;
    m_dataLength = m_length - 2;
  }
  if (m_result != 0) {
    SLOG_INFO(s_logId, "P2pCmdRequestResponse DecodeBody result failed, result=[%d]", m_result);
  }
  return 0;
}

// ---- EXTRA_DATA ----

int32_t P2pCmdExtraData::EncodeBody(char* buffer, int32_t size, int32_t* length) {
  Writer w{buffer, size};
  w.U32(m_extraDataId);
  w.U32(m_seq);
  w.U32(static_cast<uint32_t>(m_data.size()));
  w.Bytes(m_data);
  return FinishEncode("P2pCmdExtraData", w, size, length);
}

int32_t P2pCmdExtraData::DecodeBody(const char* buffer, int32_t size) {
  Reader r(buffer, size);
  uint32_t len = 0;
  r.U32(m_extraDataId);
  r.U32(m_seq);
  if (!r.U32(len)) return r.rc;
  if (static_cast<int32_t>(len) < 0 || len > static_cast<uint32_t>(r.left)) {
    SLOG_ERROR(s_logId, "P2pCmdExtraData DecodeBody failed, m_extraDataLen=%u", len);
    return kErrBufferTooSmall;
  }
  if (!r.Bytes(m_data, len)) {
    SLOG_ERROR(s_logId, "P2pCmdExtraData DecodeBody failed, len=[%u] ret=[%d]", len, r.rc);
    return kP2pErrCmdCodec;
  }
  if (r.left > 0) {
    SLOG_DEBUG(s_logId,
               "[remote peer version = %u]P2pCmdExtraData DecodeBody, but last %u bytes is unknown "
               "how to extract.",
               m_version, static_cast<unsigned>(r.left));
  }
  return 0;
}

std::string P2pCmdExtraData::GetBodyDescription() const {
  return Line("ExtraDataId", m_extraDataId) + Line("Seq", m_seq) +
         Line("ExtraDataLen", m_data.size()) + Line("ExtraData", m_data);
}

// ---- EXTRA_DATA_RESP ----

int32_t P2pCmdExtraDataResponse::EncodeBody(char* buffer, int32_t size, int32_t* length) {
  Writer w{buffer, size};
  w.U32(m_extraDataId);
  w.U32(m_seq);
  w.U32(m_result);
  return FinishEncode("P2pCmdExtraDataResponse", w, size, length);
}

int32_t P2pCmdExtraDataResponse::DecodeBody(const char* buffer, int32_t size) {
  Reader r(buffer, size);
  r.U32(m_extraDataId);
  r.U32(m_seq);
  r.U32(m_result);
  if (r.rc != 0) {
    if (!r.FailedOnLast()) return r.rc;
    SLOG_ERROR(s_logId, "P2pCmdExtraDataResponse DecodeBody failed, len=[%u] ret=[%d]",
               static_cast<unsigned>(size), r.rc);
    return kP2pErrCmdCodec;
  }
  if (m_result != 0) {
    SLOG_INFO(s_logId, "P2pCmdExtraDataResponse DecodeBody result failed, result=[%d]",
              static_cast<int>(m_result));
  }
  return 0;
}

std::string P2pCmdExtraDataResponse::GetBodyDescription() const {
  return Line("ExtraDataId", m_extraDataId) + Line("Seq", m_seq) + Line("Result", m_result);
}

// ---- RELAY ----

int32_t P2pCmdRelay::EncodeBody(char* buffer, int32_t size, int32_t* length) {
  if (m_localPeerID.size() != 16) {
    SLOG_ERROR(s_logId, "Invalid m_localPeerID.length()=%u",
               static_cast<unsigned>(m_localPeerID.size()));
    return kP2pErrCmdCodec;
  }
  if (m_targetPeerID.size() != 16) {
    SLOG_ERROR(s_logId, "Invalid m_targetPeerID.length()=%u",
               static_cast<unsigned>(m_targetPeerID.size()));
    return kP2pErrCmdCodec;
  }
  if (m_targetIP.size() != 4 && m_targetIP.size() != 16) {
    SLOG_ERROR(s_logId, "Invalid m_targetIP.length()=%u", static_cast<unsigned>(m_targetIP.size()));
    return kP2pErrCmdCodec;
  }
  Writer w{buffer, size};
  w.U32(16);
  w.Bytes(m_localPeerID);
  w.U32(16);
  w.Bytes(m_targetPeerID);
  w.U32(static_cast<uint32_t>(m_targetIP.size()));
  w.Bytes(m_targetIP);
  w.U16(m_targetTcpPort);
  w.U16(m_targetUdpPort);
  w.U32(m_targetCapability);
  return FinishEncode("P2pCmdRelay", w, size, length);
}

int32_t P2pCmdRelay::DecodeBody(const char* buffer, int32_t size) {
  Reader r(buffer, size);
  uint32_t len = 0;
  if (!r.U32(len)) return r.rc;
  if (len != 16) {
    SLOG_ERROR(s_logId, "[remote peer version=%u]invalid localPeerIDLen=%u", m_version, len);
    return kP2pErrCmdCodec;
  }
  r.Bytes(m_localPeerID, len);
  if (!r.U32(len)) return r.rc;
  if (len != 16) {
    SLOG_ERROR(s_logId, "[remote peer version=%u]invalid targetPeerIDLen=%u", m_version, len);
    return kP2pErrCmdCodec;
  }
  r.Bytes(m_targetPeerID, len);
  if (!r.U32(len)) return r.rc;
  if (len != 4 && len != 16) {
    SLOG_ERROR(s_logId, "[remote peer version=%u]invalid targetIPLen=%u", m_version, len);
    return kP2pErrCmdCodec;
  }
  r.Bytes(m_targetIP, len);
  r.U16(m_targetTcpPort);
  r.U16(m_targetUdpPort);
  r.U32(m_targetCapability);
  if (r.rc != 0) {
    if (!r.FailedOnLast()) return r.rc;
    SLOG_ERROR(s_logId, "P2pCmdRelay DecodeBody failed, tmp_len=%u ret=%d",
               static_cast<unsigned>(r.left), r.rc);
    return kP2pErrCmdCodec;
  }
  return 0;
}

// ---- RELAY_RESP ----

int32_t P2pCmdRelayResponse::EncodeBody(char* buffer, int32_t size, int32_t* length) {
  Writer w{buffer, size};
  w.U8(m_relayByte);
  w.U8(m_result);
  w.U32(m_reason);
  return FinishEncode("P2pCmdRelayResponse", w, size, length);
}

int32_t P2pCmdRelayResponse::DecodeBody(const char* buffer, int32_t size) {
  Reader r(buffer, size);
  r.U8(m_relayByte);
  r.U8(m_result);
  r.U32(m_reason);
  if (r.rc != 0) {
    if (!r.FailedOnLast()) return r.rc;
    SLOG_ERROR(s_logId, "P2pCmdRelayResponse DecodeBody failed, tmp_len=%u ret=%d",
               static_cast<unsigned>(r.left), r.rc);
    return kP2pErrCmdCodec;
  }
  return 0;
}

// ---- factory ----

std::unique_ptr<P2pCmd> P2pCmdFactory::CreateP2pCmd(uint32_t type) {
  switch (type) {
    case P2P_CMD_HANDSHAKE:
      return std::make_unique<P2pCmdHandShake>();
    case P2P_CMD_HANDSHAKE_RESP:
      return std::make_unique<P2pCmdHandShakeResponse>();
    case P2P_CMD_INTERESTED:
      return std::make_unique<P2pCmdInterested>();
    case P2P_CMD_INTERESTED_RESP:
      return std::make_unique<P2pCmdInterestedResponse>();
    case P2P_CMD_REQUEST:
      return std::make_unique<P2pCmdRequest>();
    case P2P_CMD_REQUEST_RESP:
      return std::make_unique<P2pCmdRequestResponse>();
    case P2P_CMD_EXTRA_DATA:
      return std::make_unique<P2pCmdExtraData>();
    case P2P_CMD_EXTRA_DATA_RESP:
      return std::make_unique<P2pCmdExtraDataResponse>();
    case P2P_CMD_NOT_INTERESTED:
    case P2P_CMD_KEEP_ALIVE:
    case P2P_CMD_CANCEL:
    case P2P_CMD_CANCEL_RESP:
    case P2P_CMD_UNKNOWN:
    case P2P_CMD_CHOKE:
    case P2P_CMD_UNCHOKE:
    case P2P_CMD_FIN:
    case P2P_CMD_FIN_RESP:
      return std::make_unique<P2pCmd>(static_cast<uint8_t>(type));
    default:
      return nullptr;
  }
}
