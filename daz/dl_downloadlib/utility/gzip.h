// Whole-buffer gzip compression and decompression (RFC 1952 streams).
//
// Each call handles its whole input in one step and keeps no state, so any
// thread may call. Only the gzip wrapper is accepted when decompressing; a
// raw deflate or zlib-wrapped stream is refused like any other bad input.
#pragma once

#include <cstdint>

class GZip {
 public:
  // Compresses `in` into `out` (default level, memory level 9). Returns the
  // bytes written; 0 when the compressor cannot be set up; -1 when `out`
  // filled up before the stream was complete; -2 on any other compressor
  // error.
  static int32_t Compress(const void* in, uint32_t in_length, void* out, uint32_t out_capacity);

  // Decompresses a whole gzip stream. Returns the bytes produced when the
  // stream ended within `out_capacity`; 0 when the decompressor cannot be set
  // up; -1 otherwise (bad or truncated data, or `out` too small).
  static int32_t Decompress(const void* in, uint32_t in_length, void* out, uint32_t out_capacity);

  // Decompresses exactly `expected_length` bytes into `out` (which holds that
  // many): returns `expected_length` when that many bytes came out, the
  // stream having ended there or going on beyond (a longer stream yields its
  // first `expected_length` bytes); 0 when the decompressor cannot be set up;
  // -1 otherwise (fewer bytes, bad data).
  static int32_t DecompressForLen(const void* in, uint32_t in_length, void* out,
                                  uint32_t expected_length);
};
