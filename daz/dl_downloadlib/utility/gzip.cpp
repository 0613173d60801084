#include "utility/gzip.h"

#include <zlib.h>

#include <climits>
#include <cstring>

namespace {

// 15 bits of window plus 16: the gzip wrapper, in both directions.
constexpr int kGzipWindowBits = 15 + 16;
constexpr int kMemoryLevel = 9;

void PrepareStream(z_stream& stream, const void* in, uint32_t in_length, void* out,
                   uint32_t out_length) {
  std::memset(&stream, 0, sizeof(stream));
  stream.next_in = static_cast<Bytef*>(const_cast<void*>(in));
  stream.avail_in = in_length;
  stream.next_out = static_cast<Bytef*>(out);
  stream.avail_out = out_length;
}

// Counts are reported as signed 32-bit numbers; a larger one cannot be told
// apart from an error, so it is one.
int32_t CountOrFailure(uLong total) {
  return total <= INT32_MAX ? static_cast<int32_t>(total) : -1;
}

}  // namespace

int32_t GZip::Compress(const void* in, uint32_t in_length, void* out, uint32_t out_capacity) {
  z_stream stream;
  PrepareStream(stream, in, in_length, out, out_capacity);
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindowBits, kMemoryLevel,
                   Z_DEFAULT_STRATEGY) != Z_OK) {
    return 0;
  }
  int rc = deflate(&stream, Z_FINISH);
  int32_t result;
  if (rc == Z_STREAM_END) {
    result = CountOrFailure(stream.total_out);
  } else if (rc == Z_OK || rc == Z_BUF_ERROR) {
    result = -1;  // the output filled up before the stream could end
  } else {
    result = -2;
  }
  deflateEnd(&stream);
  return result;
}

int32_t GZip::Decompress(const void* in, uint32_t in_length, void* out, uint32_t out_capacity) {
  z_stream stream;
  PrepareStream(stream, in, in_length, out, out_capacity);
  if (inflateInit2(&stream, kGzipWindowBits) != Z_OK) return 0;
  int rc = inflate(&stream, Z_FINISH);
  int32_t result = rc == Z_STREAM_END ? CountOrFailure(stream.total_out) : -1;
  inflateEnd(&stream);
  return result;
}

int32_t GZip::DecompressForLen(const void* in, uint32_t in_length, void* out,
                               uint32_t expected_length) {
  z_stream stream;
  PrepareStream(stream, in, in_length, out, expected_length);
  if (inflateInit2(&stream, kGzipWindowBits) != Z_OK) return 0;
  int rc = inflate(&stream, Z_FINISH);
  // Either the stream ended or the output filled up; both count when exactly
  // the expected bytes came out.
  bool ended_or_full =
      rc == Z_STREAM_END || ((rc == Z_OK || rc == Z_BUF_ERROR) && stream.avail_out == 0);
  int32_t result = -1;
  if (ended_or_full && stream.total_out == expected_length)
    result = CountOrFailure(stream.total_out);
  inflateEnd(&stream);
  return result;
}
