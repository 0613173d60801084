#include "data_pipe/http_chunked_decoder.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "utility/basic_type_conversion.h"
#include "utility/slog.h"

namespace {

SLogId s_logId("HttpChunkedDecoder");

// A line still open at this many bytes is no chunk protocol.
constexpr size_t kMaxLineLength = 16384;

}  // namespace

int HttpChunkedDecoder::FilterBuf(char* buf, int len) {
  // One pass over the piece: `in` reads, `out` is where the next data byte
  // belongs. Control lines are skipped by the reader alone and data is moved
  // down over them once, so a piece of many tiny chunks costs no more than a
  // piece of one big chunk.
  const char* in = buf;
  char* out = buf;
  while (len > 0) {
    if (m_chunkRemain > 0) {
      const int n = std::min(len, m_chunkRemain);
      if (len >= m_chunkRemain) m_bChunkDataDone = true;
      m_chunkRemain -= n;
      if (out != in) std::memmove(out, in, static_cast<size_t>(n));
      out += n;
      in += n;
      len -= n;
      continue;
    }
    if (m_bFinished) {
      m_extraBytes += len;
      break;
    }
    const int used = ScanForChunkRemaining(in, len);
    if (used < 0) return used;
    in += used;
    len -= used;
  }
  return static_cast<int>(out - buf);
}

int HttpChunkedDecoder::ScanForChunkRemaining(const char* p, int len) {
  const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(len)));
  if (lf == nullptr) {
    size_t n = static_cast<size_t>(len);
    if (n > 0 && p[n - 1] == '\r') --n;
    if (m_lineBuf.size() + n > kMaxLineLength) {
      SLOG_ERROR(s_logId, "Chunked line length too long");
      return HTTP_CHUNK_LINE_TOO_LONG;
    }
    m_lineBuf.append(p, n);
    return len;
  }
  const int i = static_cast<int>(lf - p);
  size_t n = static_cast<size_t>(i);
  if (n > 0 && p[n - 1] == '\r') --n;
  std::string line;
  if (!m_lineBuf.empty()) {
    m_lineBuf.append(p, n);
    line.swap(m_lineBuf);
  } else {
    line.assign(p, n);
  }

  if (m_bLastChunk) {
    if (line.empty()) {
      m_bFinished = true;
    } else {
      SLOG_DEBUG(s_logId, "ignoring http trailer");
    }
  } else if (m_bChunkDataDone) {
    if (!line.empty()) {
      SLOG_ERROR(s_logId, "chunk data not terminated properly");
      return HTTP_CHUNK_NOT_TERMINATED;
    }
    m_bChunkDataDone = false;
  } else {
    if (line.empty()) {
      SLOG_ERROR(s_logId, "missing chunk-size");
      return HTTP_CHUNK_MISSING_SIZE;
    }
    const std::string size_text = line.substr(0, line.find(';'));
    int size = 0;
    if (!ParseChunkSize(size_text.data(), static_cast<int>(size_text.size()), &size)) {
      SLOG_ERROR(s_logId, "Failed parsing HEX from: %s", size_text.c_str());
      return HTTP_CHUNK_BAD_SIZE;
    }
    m_chunkRemain = size;
    if (size == 0) m_bLastChunk = true;
  }
  m_lineBuf.clear();
  return i + 1;
}

bool HttpChunkedDecoder::ParseChunkSize(const char* p, int len, int* size) {
  while (len > 0 && p[len - 1] == ' ') --len;
  std::string text(p, static_cast<size_t>(std::max(len, 0)));
  int value = 0;
  if (!BasicTypeConversion::HexStringToInt(text, &value)) return false;
  // HexStringToInt keeps 32-bit patterns; anything at 2^31 or above is
  // negative here and does not fit a chunk length.
  if (value < 0) return false;
  *size = value;
  return true;
}
