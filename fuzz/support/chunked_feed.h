// Feeds a fuzz input to a receiver in the pieces a socket would deliver: the
// first byte picks the piece length (1 to 64), so the message is also taken
// one byte per read and every boundary (line ends, header end, length
// fields) straddles reads. `feed(piece, n)` returns false to stop early (the
// receiver failed or closed).
#pragma once

#include <cstddef>
#include <cstdint>

template <typename Feed>
inline void FeedInPieces(const uint8_t* data, size_t size, Feed&& feed) {
  if (size == 0) return;
  const size_t piece = data[0] % 64 + 1;
  const char* text = reinterpret_cast<const char*>(data + 1);
  size_t left = size - 1;
  while (left > 0) {
    const size_t n = left < piece ? left : piece;
    if (!feed(text, n)) return;
    text += n;
    left -= n;
  }
}
