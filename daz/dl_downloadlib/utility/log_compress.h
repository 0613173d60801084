// Compressed log blocks: in release mode the engine logger stores every log
// line in its file as one QuickLZ block (see quicklz.h), scrambled with a
// one-byte exclusive-or.
//
// One QuicklzCompress object codes one log file: all blocks of a file form one
// QuickLZ stream, so a reader decodes them in order with a single object and
// calls reset() before the next file. The logger's writer thread is the only
// user of its object; the scramble hides text from a casual look only and is
// no protection.
//
// A reader walks a release log like this:
//   QuicklzCompress codec;
//   while (file has at least 10 more bytes) {
//     read 10 bytes; codec.decompress_size(head, 10, &total, &source, QuicklzCompress::easy_trans);
//     read the whole block of `total` bytes;
//     codec.decompress_qlz(block, total, QuicklzCompress::easy_trans);  // line in codec.out
//   }
#pragma once

#include <cstdint>

#include "utility/vod_buffer.h"
#include "utility/quicklz.h"

class QuicklzCompress {
 public:
  // Scramble applied to a finished block; (bytes, length), in place.
  typedef void (*Transform)(char* data, uint32_t length);

  QuicklzCompress() = default;
  ~QuicklzCompress() { reset(); }
  QuicklzCompress(const QuicklzCompress&) = delete;
  QuicklzCompress& operator=(const QuicklzCompress&) = delete;

  // Codes `n` source bytes as the next block of the stream; `out` then holds
  // the block (transformed when a transform is given). An empty block (n of 0
  // or beyond what the codec takes) is not an error: `out` has length 0.
  // False only when memory runs out; the object stays usable.
  bool compress_qlz(const char* source, uint32_t n, Transform transform);

  // Decodes the next block of the stream into `out`. The caller's bytes are
  // not changed (the transform is applied to a copy). False when n < 10, the
  // header's total size is not n, the block is damaged, or memory runs out.
  bool decompress_qlz(const char* block, uint32_t n, Transform transform);

  // Reads the block's total and source sizes from its first 10 bytes
  // (transformed on a copy). False when n < 10.
  bool decompress_size(const char* block, uint32_t n, uint32_t* total, uint32_t* source,
                       Transform transform) const;

  // Frees both states and `out`; the next block starts a new stream.
  void reset();

  // The one-byte exclusive-or scramble; applying it twice restores the bytes.
  static void easy_trans(char* data, uint32_t length);

  // Result of the last operation (null before the first); read-only for
  // callers.
  VodBuffer* out = nullptr;

 private:
  bool EnsureOut();

  qlz_state_compress* compress_state = nullptr;
  qlz_state_decompress* decompress_state = nullptr;
};
