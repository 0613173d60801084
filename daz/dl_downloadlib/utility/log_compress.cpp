/*
 * Packs and unpacks log blocks with QuickLZ, leaving the result in the buffer out, which the next
 * coding or decoding call overwrites. Compressing runs the codec first and the transform last;
 * decoding applies the transform to a copy, checks the header sizes and only then runs the codec.
 * The two directions keep separate history states, created on first use and dropped by reset, so
 * blocks must be decoded in the order they were made.
 */
#include "utility/log_compress.h"

#include <cstring>
#include <new>

#include "utility/mempool.h"

namespace {

// Shared by every writer and reader of release logs; changing it makes old
// logs unreadable.
constexpr unsigned char kScrambleKey = 0xA7;

// Room for a result of `n` bytes: whole 4096-byte pages with a page to spare.
uint64_t RoundedRoom(uint64_t n) { return (n & ~uint64_t{4095}) + 4096; }

template <typename State>
bool AllocZeroed(State** state) {
  // An existing state is kept because it carries the history of earlier blocks; a new one has to
  // be zeroed so that QuickLZ starts with an empty history.
  if (*state != nullptr) return true;
  void* block = nullptr;
  if (pal_malloc(sizeof(State), &block) != 0 || block == nullptr) return false;
  std::memset(block, 0, sizeof(State));
  *state = static_cast<State*>(block);
  return true;
}

}  // namespace

bool QuicklzCompress::EnsureOut() {
  if (out != nullptr) return true;
  out = new (std::nothrow) VodBuffer();
  return out != nullptr;
}

bool QuicklzCompress::compress_qlz(const char* source, uint32_t n, Transform transform) {
  if (!AllocZeroed(&compress_state)) return false;
  if (!EnsureOut()) return false;
  // QuickLZ may need up to 400 bytes more than the source: for n = 3000, 3400 becomes 4096. The
  // 64-bit sum keeps an n near 4 GiB from wrapping before the range check.
  uint64_t room = RoundedRoom(uint64_t{n} + 400);
  if (room > 0xFFFFFFFFu || !out->resize(static_cast<uint32_t>(room), false)) return false;
  size_t size = 0;
  if (n > 0 && source != nullptr) size = qlz_compress(source, out->buff(), n, compress_state);
  if (size > 0 && transform != nullptr) transform(out->buff(), static_cast<uint32_t>(size));
  out->resize(static_cast<uint32_t>(size), true);
  return true;
}

bool QuicklzCompress::decompress_qlz(const char* block, uint32_t n, Transform transform) {
  if (!AllocZeroed(&decompress_state)) return false;
  if (n < 10 || block == nullptr) return false;
  if (!EnsureOut()) return false;

  char* copy = nullptr;
  const char* data = block;
  if (transform != nullptr) {
    void* tmp = nullptr;
    if (pal_malloc(n, &tmp) != 0 || tmp == nullptr) return false;
    copy = static_cast<char*>(tmp);
    std::memcpy(copy, block, n);
    transform(copy, n);
    data = copy;
  }

  bool ok = false;
  if (qlz_size_compressed(data) == n) {
    uint64_t source = qlz_size_decompressed(data);
    uint64_t payload = n - qlz_size_header(data);
    // A match item of 3 bytes stands for at most 255 source bytes, so a
    // header claiming more than that ratio is damaged; checking first avoids
    // a huge allocation for it.
    uint64_t room = RoundedRoom(source);
    // The order matters: the codec runs only once the claimed size is plausible and the room
    // exists. A payload of 291 bytes admits at most 291 * 85 = 24735 source bytes.
    if (source > 0 && source <= payload * 85 && room <= 0xFFFFFFFFu &&
        out->resize(static_cast<uint32_t>(room), false) &&
        qlz_decompress(data, out->buff(), decompress_state) == source) {
      out->resize(static_cast<uint32_t>(source), true);
      ok = true;
    } else {
      out->resize(0, false);
    }
  }
  pal_free(copy);
  return ok;
}

bool QuicklzCompress::decompress_size(const char* block, uint32_t n, uint32_t* total,
                                      uint32_t* source, Transform transform) const {
  if (n < 10 || block == nullptr) return false;
  char head[10];
  std::memcpy(head, block, sizeof(head));
  if (transform != nullptr) transform(head, sizeof(head));
  if (total != nullptr) *total = static_cast<uint32_t>(qlz_size_compressed(head));
  if (source != nullptr) *source = static_cast<uint32_t>(qlz_size_decompressed(head));
  return true;
}

void QuicklzCompress::reset() {
  pal_free(compress_state);
  // Without the null, AllocZeroed would take the freed pointer for a live state.
  compress_state = nullptr;
  pal_free(decompress_state);
  decompress_state = nullptr;
  delete out;
  out = nullptr;
}

void QuicklzCompress::easy_trans(char* data, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i) data[i] = static_cast<char>(data[i] ^ kScrambleKey);
}
