#include "utility/quicklz.h"

#include <cstring>

// The state layouts are part of what readers of old logs rely on: their sizes
// are reported through qlz_get_setting.
static_assert(sizeof(qlz_state_compress) == 169640, "compression state layout");
static_assert(sizeof(qlz_state_decompress) == 136872, "decompression state layout");

namespace {

constexpr size_t kCwordLen = 4;
constexpr size_t kMinOffset = 2;
constexpr size_t kUnconditionalMatchLen = 6;
constexpr size_t kUncompressedEnd = 4;
constexpr uint32_t kCwordEnd = 1u << 31;

// Bytes that coding a block may take beyond its source size (see qlz_compress).
constexpr size_t kSlack = 400;

uint32_t Read3(const unsigned char* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16);
}

uint32_t ReadLe(const unsigned char* p, int n) {
  uint32_t v = 0;
  for (int k = n - 1; k >= 0; --k) v = (v << 8) | p[k];
  return v;
}

void WriteLe(unsigned char* p, uint32_t v, int n) {
  for (int k = 0; k < n; ++k) p[k] = static_cast<unsigned char>(v >> (8 * k));
}

uint32_t Hash(uint32_t three_bytes) {
  return ((three_bytes >> 12) ^ three_bytes) & (QLZ_HASH_VALUES - 1);
}

// True when p[1..n] all equal p[0].
bool SameBytes(const unsigned char* p, size_t n) {
  for (size_t k = 1; k <= n; ++k) {
    if (p[k] != p[0]) return false;
  }
  return true;
}

void ResetCompressTable(qlz_state_compress* state) {
  for (qlz_hash_compress& h : state->hash) h.offset = nullptr;
}

// Codes src[0, size) into dst (the payload after the header). `room` is the
// space available at dst. Returns the payload size, or 0 when the data does
// not compress well enough (the caller then stores the block raw).
size_t CompressCore(const unsigned char* src, unsigned char* dst, size_t size,
                    qlz_state_compress* state, size_t room) {
  const size_t last_byte = size - 1;
  // Matches may start up to here; the bytes after it are always literals.
  const bool has_matches = size > kUnconditionalMatchLen + kUncompressedEnd;
  const size_t last_matchstart =
      has_matches ? last_byte - kUnconditionalMatchLen - kUncompressedEnd : 0;

  size_t cword_at = 0;
  size_t o = kCwordLen;
  uint32_t cword = kCwordEnd;
  size_t i = 0;
  size_t lits = 0;

  while (has_matches && i <= last_matchstart) {
    if ((cword & 1) == 1) {
      // Past the middle of the source the output must stay clearly smaller
      // than what it covers; otherwise storing the block raw is better.
      if (i > (size >> 1) && o > i - (i >> 5)) return 0;
      WriteLe(dst + cword_at, (cword >> 1) | kCwordEnd, 4);
      cword_at = o;
      o += kCwordLen;
      cword = kCwordEnd;
    }
    if (o + 3 > room) return 0;  // never happens with the documented room

    const unsigned char* p = src + i;
    uint32_t fetch = Read3(p);
    uint32_t h = Hash(fetch);
    uint32_t cached = fetch ^ state->hash[h].cache;
    state->hash[h].cache = fetch;
    const unsigned char* cand = state->hash[h].offset;
    state->hash[h].offset = p;

    bool take = false;
    if (cached == 0 && cand != nullptr) {
      size_t distance = static_cast<size_t>(p - cand);
      // A distance of 1 (a run of one byte) is only taken when the three
      // bytes before are the same byte too: the decoder, which has not yet
      // indexed the last two positions, then finds a source 3 back whose
      // bytes are identical.
      take = distance > kMinOffset || (distance == 1 && lits >= 3 && i > 3 && SameBytes(p - 3, 6));
    }

    if (take) {
      cword = (cword >> 1) | kCwordEnd;
      uint32_t tag = h << 4;
      if (cand[3] != p[3]) {
        WriteLe(dst + o, (3 - 2) | tag, 2);
        o += 2;
        i += 3;
      } else {
        size_t len = 4;
        if (cand[len] == p[len]) {
          ++len;
          if (cand[len] == p[len]) {
            // Never into the last kUncompressedEnd bytes, never past 255.
            size_t reach = last_byte - kUncompressedEnd - i + 1;
            size_t limit = reach > 255 ? 255 : reach;
            ++len;
            while (len < limit && cand[len] == p[len]) ++len;
          }
        }
        if (len < 18) {
          WriteLe(dst + o, static_cast<uint32_t>(len - 2) | tag, 2);
          o += 2;
        } else {
          WriteLe(dst + o, static_cast<uint32_t>(len << 16) | tag, 3);
          o += 3;
        }
        i += len;
      }
      lits = 0;
    } else {
      ++lits;
      dst[o++] = src[i++];
      cword >>= 1;
    }
  }

  while (i <= last_byte) {
    if ((cword & 1) == 1) {
      WriteLe(dst + cword_at, (cword >> 1) | kCwordEnd, 4);
      cword_at = o;
      o += kCwordLen;
      cword = kCwordEnd;
    }
    if (o + 1 > room) return 0;
    if (i + 3 <= last_byte) {
      uint32_t fetch = Read3(src + i);
      uint32_t h = Hash(fetch);
      state->hash[h].offset = src + i;
      state->hash[h].cache = fetch;
    }
    dst[o++] = src[i++];
    cword >>= 1;
  }

  while ((cword & 1) != 1) cword >>= 1;
  WriteLe(dst + cword_at, (cword >> 1) | kCwordEnd, 4);

  // Every block is at least 9 payload bytes long so that its header can be
  // read in one go; the filler is zero.
  if (o < 9) {
    std::memset(dst + o, 0, 9 - o);
    o = 9;
  }
  return o;
}

// Decodes the payload of `block` (total size `total`, header `header`) into
// dst[0, size). Matches may reach back to `history` (the start of dst, or of
// the stream buffer dst lies in). Returns size, or 0 when the payload is
// damaged; every read stays within the block and every write within dst.
size_t DecompressCore(const unsigned char* block, size_t header, size_t total, unsigned char* dst,
                      size_t size, qlz_state_decompress* state, const unsigned char* history) {
  static const unsigned kLiteralRun[16] = {4, 0, 1, 0, 2, 0, 1, 0, 3, 0, 1, 0, 2, 0, 1, 0};

  size_t s = header;
  size_t d = 0;
  size_t next_hash = 0;  // first position of dst not yet indexed
  uint32_t cword = 1;
  const bool has_matches = size > kUnconditionalMatchLen + kUncompressedEnd;
  const size_t last_matchstart =
      has_matches ? size - 1 - kUnconditionalMatchLen - kUncompressedEnd : 0;

  // Index positions [next_hash, limit) exactly as the encoder did.
  auto index_upto = [&](size_t limit) {
    for (; next_hash < limit; ++next_hash) {
      state->hash[Hash(Read3(dst + next_hash))].offset = dst + next_hash;
    }
  };

  for (;;) {
    if (cword == 1) {
      if (s + kCwordLen > total) return 0;
      cword = ReadLe(block + s, 4);
      s += kCwordLen;
    }

    if ((cword & 1) == 1) {
      cword >>= 1;
      if (s + 2 > total) return 0;
      uint32_t token = ReadLe(block + s, 2);
      uint32_t h = (token >> 4) & (QLZ_HASH_VALUES - 1);
      size_t len;
      if ((token & 0xF) != 0) {
        len = (token & 0xF) + 2;
        s += 2;
      } else {
        if (s + 3 > total) return 0;
        len = block[s + 2];
        s += 3;
      }
      if (len < 3) return 0;  // the encoder never writes shorter matches
      // Compare as numbers: a stale entry may point into a buffer that is
      // gone; it is used only when it lies inside the current history.
      uintptr_t from = reinterpret_cast<uintptr_t>(state->hash[h].offset);
      uintptr_t here = reinterpret_cast<uintptr_t>(dst + d);
      if (from < reinterpret_cast<uintptr_t>(history) || from + kMinOffset + 1 > here) return 0;
      if (size - d < kUncompressedEnd || len > size - d - kUncompressedEnd) return 0;
      const unsigned char* source = state->hash[h].offset;
      for (size_t k = 0; k < len; ++k) dst[d + k] = source[k];  // may overlap forward
      index_upto(d + 1);
      d += len;
      next_hash = d;
    } else if (has_matches && d < last_matchstart) {
      unsigned n = kLiteralRun[cword & 0xF];
      if (s + n > total || d + n > size) return 0;
      std::memcpy(dst + d, block + s, n);
      cword >>= n;
      d += n;
      s += n;
      if (d >= 2) index_upto(d - 2);
    } else {
      while (d < size) {
        if (cword == 1) {
          s += kCwordLen;
          cword = kCwordEnd;
        }
        if (s >= total) return 0;
        dst[d++] = block[s++];
        cword >>= 1;
      }
      if (size >= 3) index_upto(size - 3);
      return size;
    }
  }
}

}  // namespace

int qlz_get_setting(int setting) {
  switch (setting) {
    case 0:
      return 1;
    case 1:
      return static_cast<int>(sizeof(qlz_state_compress));
    case 2:
      return static_cast<int>(sizeof(qlz_state_decompress));
    case 3:
      return static_cast<int>(QLZ_STREAMING_BUFFER);
    case 6:
      return 1;
    case 7:
      return 1;
    case 8:
      return 5;
    case 9:
      return 0;
    default:
      return -1;
  }
}

size_t qlz_size_header(const char* source) { return (source[0] & 2) == 2 ? 9 : 3; }

size_t qlz_size_compressed(const char* source) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(source);
  return qlz_size_header(source) == 9 ? ReadLe(p + 1, 4) : p[1];
}

size_t qlz_size_decompressed(const char* source) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(source);
  return qlz_size_header(source) == 9 ? ReadLe(p + 5, 4) : p[2];
}

size_t qlz_compress(const void* source, char* destination, size_t size, qlz_state_compress* state) {
  if (size == 0 || size > 0xFFFFFFFFu - kSlack) return 0;
  const size_t base = size < 216 ? 3 : 9;
  unsigned char* out = reinterpret_cast<unsigned char*>(destination);
  const size_t room = size + kSlack - base;
  size_t r;
  bool compressed;

  if (state->stream_counter + size - 1 >= QLZ_STREAMING_BUFFER) {
    // Does not fit behind the history: code it alone and start the buffer over.
    ResetCompressTable(state);
    size_t n =
        CompressCore(static_cast<const unsigned char*>(source), out + base, size, state, room);
    ResetCompressTable(state);
    if (n == 0) {
      std::memcpy(out + base, source, size);
      r = size + base;
      compressed = false;
    } else {
      r = base + n;
      compressed = true;
    }
    state->stream_counter = 0;
  } else {
    unsigned char* src = state->stream_buffer + state->stream_counter;
    std::memcpy(src, source, size);
    size_t n = CompressCore(src, out + base, size, state, room);
    if (n == 0) {
      std::memcpy(out + base, src, size);
      r = size + base;
      compressed = false;
      // The decoder does not index a raw block; forget what coding it indexed.
      ResetCompressTable(state);
    } else {
      r = base + n;
      compressed = true;
    }
    state->stream_counter += size;
  }

  if (base == 3) {
    out[0] = static_cast<unsigned char>(compressed ? 1 : 0);
    out[1] = static_cast<unsigned char>(r);
    out[2] = static_cast<unsigned char>(size);
  } else {
    out[0] = static_cast<unsigned char>(2 | (compressed ? 1 : 0));
    WriteLe(out + 1, static_cast<uint32_t>(r), 4);
    WriteLe(out + 5, static_cast<uint32_t>(size), 4);
  }
  out[0] |= 1 << 2;  // level 1
  out[0] |= 1 << 6;
  out[0] |= 1 << 4;  // streaming buffer of 100000 bytes
  return r;
}

size_t qlz_decompress(const char* source, void* destination, qlz_state_decompress* state) {
  const unsigned char* block = reinterpret_cast<const unsigned char*>(source);
  const size_t header = qlz_size_header(source);
  const size_t total = qlz_size_compressed(source);
  const size_t size = qlz_size_decompressed(source);
  const bool compressed = (block[0] & 1) == 1;
  if (size == 0 || total < header) return 0;
  if (!compressed && size > total - header) return 0;
  unsigned char* dst = static_cast<unsigned char*>(destination);

  if (state->stream_counter + size - 1 >= QLZ_STREAMING_BUFFER) {
    if (compressed) {
      if (DecompressCore(block, header, total, dst, size, state, dst) != size) return 0;
    } else {
      std::memcpy(dst, block + header, size);
    }
    state->stream_counter = 0;
  } else {
    unsigned char* buf = state->stream_buffer + state->stream_counter;
    if (compressed) {
      if (DecompressCore(block, header, total, buf, size, state, state->stream_buffer) != size) {
        return 0;
      }
    } else {
      std::memcpy(buf, block + header, size);
    }
    std::memcpy(dst, buf, size);
    state->stream_counter += size;
  }
  return size;
}
