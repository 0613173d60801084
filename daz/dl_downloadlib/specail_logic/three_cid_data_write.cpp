/*
 * Assembles pieces of three fixed-length samples in one malloc buffer. Each piece is mapped from
 * its file position to a buffer offset, copied, recorded in m_received and then given to the
 * releaser. GetCIDData compares that record with the samples and may detach the buffer, after
 * which later pieces are only released.
 */
#include "specail_logic/three_cid_data_write.h"

#include <cstdlib>
#include <cstring>

#include "utility/slog.h"

namespace {
SLogId s_logId("ThreeCID");
}

RangeQueue ThreeCidDataWrite::SamplesOf(uint64_t fileSize) {
  RangeQueue samples;
  samples += range(0, kSampleLength);
  samples += range(fileSize / 3, kSampleLength);
  // The subtraction is unsigned, so fileSize must be at least 20480.
  samples += range(fileSize - kSampleLength, kSampleLength);
  return samples;
}

ThreeCidDataWrite::ThreeCidDataWrite(const RangeQueue& samples, IDataMemoryFree* releaser)
    : m_samples(samples), m_total(samples.AllRangeLength()), m_releaser(releaser) {
  // At least one byte is asked for, because a null buffer reads as detached in the other methods.
  m_pBuffer = static_cast<char*>(std::malloc(m_total == 0 ? 1 : m_total));
}

ThreeCidDataWrite::~ThreeCidDataWrite() { std::free(m_pBuffer); }

bool ThreeCidDataWrite::CalcDataRelativePos(uint64_t pos, uint64_t& offset) const {
  uint64_t before = 0;
  for (const range& r : m_samples.Ranges()) {
    // The first test keeps the unsigned subtraction in the second from wrapping.
    if (pos >= r.pos && pos - r.pos < r.len) {
      offset = pos - r.pos + before;
      return true;
    }
    before += r.len;
  }
  return false;
}

void ThreeCidDataWrite::OutputDataAndReleaseBuffer(IResource*, char** piece, uint64_t pos,
                                                   uint32_t len) {
  char* data = piece != nullptr ? *piece : nullptr;
  // Clearing the caller's pointer takes the piece over, so it is freed once, at the end, on every
  // path.
  if (piece != nullptr) *piece = nullptr;
  uint64_t offset = 0;
  if (m_pBuffer == nullptr) {
    SLOG_ERROR(s_logId, "Unexpected call since m_pBuffer detached");
  } else if (data == nullptr || !CalcDataRelativePos(pos, offset)) {
    SLOG_ERROR(s_logId, "CalcDataRelativePos failed");
  } else {
    // Only up to the end of the sample the piece starts in.
    for (const range& r : m_samples.Ranges()) {
      if (pos < r.pos || pos - r.pos >= r.len) continue;
      const uint64_t room = r.len - (pos - r.pos);
      const uint64_t take = len < room ? len : room;
      std::memcpy(m_pBuffer + offset, data, take);
      // Records what was copied, not len; otherwise a short copy could look like full coverage.
      m_received += range(pos, take);
      break;
    }
  }
  if (data != nullptr && m_releaser != nullptr) m_releaser->FreeDataBuffer(data);
}

bool ThreeCidDataWrite::GetCIDData(char** out, uint32_t& len, bool detach) {
  if (m_pBuffer == nullptr) return false;
  RangeQueue missing = m_samples;
  missing -= m_received;
  if (missing.RangeQueueSize() != 0) return false;
  *out = m_pBuffer;
  len = static_cast<uint32_t>(m_total);
  if (detach) m_pBuffer = nullptr;
  return true;
}
