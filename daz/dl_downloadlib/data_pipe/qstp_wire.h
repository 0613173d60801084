// The QSTP range protocol on the wire: the 8-byte frame header, the RangeReq
// and RangeResp messages (protocol-buffer wire format, proto3 rules), and the
// receive side's bookkeeping (QstpReceiver): which bytes to read next, what a
// response says, and which data blocks belong to the current request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "utility/range_queue.h"
#include "utility/qj_errno.h"

namespace qstp {

inline constexpr size_t kFrameHeaderSize = 8;
inline constexpr uint8_t kTypeRangeReq = 0;
inline constexpr uint8_t kTypeRangeResp = 1;

// RangeReqFlag.
inline constexpr uint32_t kFlagUrlId = 1;
inline constexpr uint32_t kFlagReset = 2;
inline constexpr uint32_t kFlagCancelRanges = 4;

inline constexpr int kBadFrame = QJ_ERR_PIPE_BLOCK_SIZE;
inline constexpr int kBadResponse = QJ_ERR_PIPE_BAD_RESPONSE;
inline constexpr int kRefused = QJ_ERR_RQ_SERVER_RETURN_FAILED;

struct FrameHeader {
  uint8_t version = 1;
  uint8_t type = 0;
  uint16_t commandLength = 0;
  uint32_t dataLength = 0;
};

struct RangeReq {
  uint32_t flag = 0;
  std::string url;
  std::string clientVer;
  uint64_t rangePos = 0;
  uint64_t rangeLen = 0;
  std::string traceId;
};

struct RangeResp {
  uint32_t code = 0;
  std::string urlId;
  uint64_t rangePos = 0;
  uint64_t piecePos = 0;
};

void WriteFrameHeader(const FrameHeader& header, std::string& out);
FrameHeader ReadFrameHeader(const uint8_t data[kFrameHeaderSize]);
std::string PackRangeReq(const RangeReq& req);
// False when the bytes are not a RangeResp.
bool UnpackRangeResp(const uint8_t* data, size_t length, RangeResp& out);

// The receive side of one connection, fed the unscrambled bytes it asked
// for (Want) one read at a time.
class QstpReceiver {
 public:
  enum Step : uint8_t { kWantHeader = 0, kWantCommand = 2, kWantData = 4 };

  struct Outcome {
    int error = 0;          // 160003, 160005 or 115017: the pipe fails
    bool response = false;  // a RangeResp was read (urlId is new)
    bool deliver = false;   // the block belongs to the request: `range`
    range delivered;
    bool requestDone = false;  // the request's last byte came
  };

  // A new request: its start and length (an open end is range::nlength).
  void StartRequest(uint64_t pos, uint64_t length) {
    m_nextPos = pos;
    m_remaining = length;
  }
  void SetRemaining(uint64_t length) { m_remaining = length; }
  uint64_t NextPos() const { return m_nextPos; }
  uint64_t Remaining() const { return m_remaining; }
  Step step() const { return m_step; }
  const RangeResp& response() const { return m_response; }

  // How many bytes to read next; data reads are at most `window`.
  size_t Want(size_t window) const;
  // Takes exactly the bytes of one Want. `transferring`: blocks may be
  // delivered.
  Outcome Feed(const uint8_t* data, size_t length, bool transferring);

 private:
  Step m_step = kWantHeader;
  FrameHeader m_header;
  uint32_t m_dataLeft = 0;
  bool m_haveResponse = false;
  RangeResp m_response;
  uint64_t m_nextPos = 0;
  uint64_t m_remaining = 0;
};

// The read window: 64 KiB per whole MiB/s of speed plus 64 KiB, 2 MiB from
// 31 MiB/s on.
size_t ReadWindow(uint64_t bytesPerSecond);

}  // namespace qstp
