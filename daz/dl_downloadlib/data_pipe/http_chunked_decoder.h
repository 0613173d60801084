// HttpChunkedDecoder: removes the HTTP/1.1 chunked transfer coding from a
// response body, in place, piece by piece.
//
// The state carries over between pieces, so size lines, data and line ends may
// be split anywhere. Chunk extensions and trailer lines are dropped; a bare
// LF ends a line like CR LF. Bytes after the end of the body are only counted.
// One decoder serves one body; after an error it does not recover.
#pragma once

#include <cstdint>
#include <string>
#include "utility/qj_errno.h"

// Results of FilterBuf.
enum : int {
  HTTP_CHUNK_NOT_TERMINATED =
      -QJ_ERR_CHUNK_NOT_TERMINATED,                      // a non-empty line right after chunk data
  HTTP_CHUNK_BAD_SIZE = -QJ_ERR_NOT_FOUND,               // size not hex, or 2^31 or more
  HTTP_CHUNK_MISSING_SIZE = -QJ_ERR_CHUNK_MISSING_SIZE,  // an empty line where a size is due
  HTTP_CHUNK_LINE_TOO_LONG = -QJ_ERR_REDIRECT_NOT_FOLLOWED,  // a line still open after 16384 bytes
};

class HttpChunkedDecoder {
 public:
  HttpChunkedDecoder() = default;

  // Decodes `len` bytes at `buf` in place. Returns the number of data bytes,
  // which then lie at the start of `buf`, or a negative code above.
  int FilterBuf(char* buf, int len);
  // Consumes one line, or the start of one, from `p`; the bytes consumed or
  // a negative code.
  int ScanForChunkRemaining(const char* p, int len);
  // A chunk-size text (trailing spaces allowed) as a value below 2^31.
  static bool ParseChunkSize(const char* p, int len, int* size);

  bool finished() const { return m_bFinished; }
  int extra_bytes() const { return m_extraBytes; }

  int32_t m_chunkRemain = 0;
  std::string m_lineBuf;
  bool m_bChunkDataDone = false;
  bool m_bLastChunk = false;
  bool m_bFinished = false;
  int32_t m_extraBytes = 0;
};
