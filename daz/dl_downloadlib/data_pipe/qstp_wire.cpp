/*
 * Packs and unpacks QSTP frames and range messages, and follows the receiving side of a connection
 * frame by frame. The caller asks QstpReceiver::Want how many bytes come next and hands them to
 * Feed, which moves from header to command to data and back. A range response sets the position of
 * the data behind it, and Feed reports which of those bytes continue the current request.
 */
#include "data_pipe/qstp_wire.h"

#include <algorithm>

#include "utility/proto_wire.h"

namespace qstp {
namespace {

using proto_wire::BytesField;
using proto_wire::ReadVarint;
using proto_wire::VarintField;

}  // namespace

// Appends eight bytes, lengths in little-endian order: a commandLength of 0x0102 goes out as 02
// 01.
void WriteFrameHeader(const FrameHeader& h, std::string& out) {
  out.push_back(static_cast<char>(h.version));
  out.push_back(static_cast<char>(h.type));
  out.push_back(static_cast<char>(h.commandLength & 0xff));
  out.push_back(static_cast<char>(h.commandLength >> 8));
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(h.dataLength >> (8 * i)));
}

FrameHeader ReadFrameHeader(const uint8_t d[kFrameHeaderSize]) {
  FrameHeader h;
  h.version = d[0];
  h.type = d[1];
  h.commandLength = static_cast<uint16_t>(d[2] | d[3] << 8);
  // Widened before shifting, since a byte of 0x80 or more shifted by 24 would overflow a signed
  // int.
  h.dataLength = static_cast<uint32_t>(d[4]) | static_cast<uint32_t>(d[5]) << 8 |
                 static_cast<uint32_t>(d[6]) << 16 | static_cast<uint32_t>(d[7]) << 24;
  return h;
}

std::string PackRangeReq(const RangeReq& req) {
  std::string out;
  VarintField(out, 1, req.flag);
  BytesField(out, 2, req.url);
  BytesField(out, 3, req.clientVer);
  VarintField(out, 4, req.rangePos);
  VarintField(out, 5, req.rangeLen);
  BytesField(out, 6, req.traceId);
  return out;
}

// Fills a local first, so `out` is untouched on failure. Unknown fields are skipped by wire type,
// and a repeated field keeps its last value.
bool UnpackRangeResp(const uint8_t* p, size_t length, RangeResp& out) {
  RangeResp r;
  const uint8_t* end = p + length;
  while (p != end) {
    uint64_t tag = 0, v = 0;
    // The low three bits are the wire type, the rest the field number: 0x12 is field 2, type 2.
    // Number 0 is invalid.
    if (!ReadVarint(p, end, tag) || tag >> 3 == 0) return false;
    const uint32_t number = static_cast<uint32_t>(tag >> 3);
    switch (tag & 7) {
      case 0:
        if (!ReadVarint(p, end, v)) return false;
        if (number == 1) r.code = static_cast<uint32_t>(v);
        if (number == 3) r.rangePos = v;
        if (number == 4) r.piecePos = v;
        break;
      case 2:
        if (!ReadVarint(p, end, v) || v > static_cast<uint64_t>(end - p)) return false;
        if (number == 2) r.urlId.assign(reinterpret_cast<const char*>(p), static_cast<size_t>(v));
        p += v;
        break;
      case 1:
        if (end - p < 8) return false;
        p += 8;
        break;
      case 5:
        if (end - p < 4) return false;
        p += 4;
        break;
      default:
        return false;
    }
  }
  out = std::move(r);
  return true;
}

size_t ReadWindow(uint64_t bytesPerSecond) {
  constexpr uint64_t kMiB = 1024 * 1024;
  // The steps meet here: 30 MiB/s gives 31 * 64 KiB, and 31 would give 32 * 64 KiB, which is 2
  // MiB.
  if (bytesPerSecond >= 31 * kMiB) return 2 * kMiB;
  return static_cast<size_t>(64 * 1024 * (bytesPerSecond / kMiB) + 64 * 1024);
}

size_t QstpReceiver::Want(size_t window) const {
  switch (m_step) {
    case kWantHeader:
      return kFrameHeaderSize;
    case kWantCommand:
      return m_header.commandLength;
    default:
      // At least 1, so a window of 0 cannot stall the data step.
      return std::min<size_t>(m_dataLeft, std::max<size_t>(window, 1));
  }
}

QstpReceiver::Outcome QstpReceiver::Feed(const uint8_t* data, size_t length, bool transferring) {
  Outcome out;
  switch (m_step) {
    case kWantHeader:
      if (length != kFrameHeaderSize) {
        out.error = kBadFrame;
        return out;
      }
      m_header = ReadFrameHeader(data);
      m_dataLeft = m_header.dataLength;
      // Empty parts are skipped, as Feed rejects a data step of length 0.
      m_step =
          m_header.commandLength != 0 ? kWantCommand : (m_dataLeft != 0 ? kWantData : kWantHeader);
      return out;
    case kWantCommand:
      if (length != m_header.commandLength) {
        out.error = kBadFrame;
        return out;
      }
      m_step = m_dataLeft != 0 ? kWantData : kWantHeader;
      if (m_header.type != kTypeRangeResp) return out;
      // Cleared first, so data behind an unreadable response is not delivered.
      m_haveResponse = false;
      if (!UnpackRangeResp(data, length, m_response)) {
        out.error = kBadResponse;
        return out;
      }
      m_haveResponse = true;
      out.response = true;
      if (m_response.code != 0) out.error = kRefused;
      return out;
    default: {
      if (length == 0 || length > m_dataLeft) {
        out.error = kBadFrame;
        return out;
      }
      // Counted before any early return, so dropped blocks still keep the framing in step.
      m_dataLeft -= static_cast<uint32_t>(length);
      if (m_dataLeft == 0) m_step = kWantHeader;
      if (m_header.type != kTypeRangeResp || !m_haveResponse) return out;
      // Only a block that continues the request exactly is taken; once the
      // server's position and ours disagree, the rest of its blocks go.
      if (!transferring || m_remaining == 0 || m_nextPos != m_response.piecePos) return out;
      uint64_t n = std::min<uint64_t>(m_remaining, length);
      n = range::clamp_len(m_nextPos, n);
      if (n == 0) return out;
      out.deliver = true;
      out.delivered = range(m_nextPos, n);
      m_nextPos += n;
      // An open-ended request is not counted down and never reports requestDone.
      if (m_remaining != range::nlength) m_remaining -= n;
      // Advances by the whole block even when n was trimmed: with 100 remaining and 150 received,
      // the positions part by 50.
      m_response.piecePos += length;
      if (m_remaining == 0) out.requestDone = true;
      return out;
    }
  }
}

}  // namespace qstp
