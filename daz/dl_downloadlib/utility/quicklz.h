// QuickLZ 1.5.0 block codec with the engine's fixed settings: compression
// level 1, streaming buffer 100000 bytes, memory-safe decompression.
//
// Block layout (all integers little-endian):
//   byte 0      flags: bit 0 payload compressed (clear: source stored as is),
//               bit 1 long header, bits 2-3 level (1), bits 4-5 streaming
//               buffer code (1 = 100000), bit 6 always set, bit 7 clear
//   1 or 4      total block size, header included
//   1 or 4      source (decompressed) size
//   rest        payload
// The 3-byte short header is used for sources below 216 bytes, the 9-byte
// long header otherwise.
//
// Compressed payload: groups of one 32-bit control word followed by up to 31
// items; control bit k (from bit 0 up, bit 31 the end marker) says whether
// item k is a literal byte (0) or a match (1). A match is 2 bytes, a 12-bit
// hash of the 3 bytes at the match start in bits 4-15 and length - 2 in bits
// 0-3 (lengths 3-17), or 3 bytes with bits 0-3 zero and the length (18-255)
// in the third byte. The decoder finds the match source by keeping the same
// table of "last position whose first three bytes hash to h" as the encoder,
// updated at the same positions. The last 10 source bytes are always
// literals.
//
// Streaming: consecutive blocks coded with the same state form one stream in
// which a block may refer to bytes of the blocks before it, within the
// 100000-byte streaming buffer. When a source would not fit behind the bytes
// already in the buffer, that block starts afresh (without history) and the
// buffer starts over. Decoding must see the same blocks in the same order with
// a state that started zeroed.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t QLZ_STREAMING_BUFFER = 100000;
constexpr size_t QLZ_HASH_VALUES = 4096;

struct qlz_hash_compress {
  uint32_t cache;               // the 3 source bytes last seen at `offset`
  const unsigned char* offset;  // last position with this hash, null when none
};

struct qlz_state_compress {
  unsigned char stream_buffer[QLZ_STREAMING_BUFFER];
  size_t stream_counter;
  qlz_hash_compress hash[QLZ_HASH_VALUES];
  unsigned char hash_counter[QLZ_HASH_VALUES];
};

struct qlz_hash_decompress {
  const unsigned char* offset;
};

struct qlz_state_decompress {
  unsigned char stream_buffer[QLZ_STREAMING_BUFFER];
  qlz_hash_decompress hash[QLZ_HASH_VALUES];
  unsigned char hash_counter[QLZ_HASH_VALUES];
  size_t stream_counter;
};

// 0 level (1), 1 compression state size, 2 decompression state size,
// 3 streaming buffer, 6 memory-safe decompression (1), 7/8/9 version 1.5.0;
// -1 for anything else.
int qlz_get_setting(int setting);

// Header size (3 or 9) of a block; reads the flags byte only.
size_t qlz_size_header(const char* source);
// Total block size from the header (reads up to 5 bytes).
size_t qlz_size_compressed(const char* source);
// Source size from the header (reads up to 9 bytes).
size_t qlz_size_decompressed(const char* source);

// Codes `size` bytes as one block into `destination`, which must hold
// size + 400 bytes, continuing the stream of `state` (zeroed before the first
// block of a stream). Returns the block size; 0 when size is 0 or too large.
size_t qlz_compress(const void* source, char* destination, size_t size, qlz_state_compress* state);

// Decodes one whole block (the caller has checked that its total size is
// what it holds) into `destination`, which must hold the header's source
// size, continuing the stream of `state`. Returns the source size, or 0 when
// the block is damaged or does not fit the stream; nothing outside the block
// and the destination is read or written in either case.
size_t qlz_decompress(const char* source, void* destination, qlz_state_decompress* state);
