// What an animated PNG or GIF may ask of memory before it is decoded.
//
// Every frame is decoded up front, at the size the file states, and a file
// of a few bytes can state any size: a PNG chunk length of two gigabytes,
// a canvas of 65535 x 65535, thousands of frames. The file's structure is
// walked first (chunk lengths, the canvas, each frame's size and the count
// of frames, read without decoding anything) and a file beyond the bounds
// is refused.
#pragma once

#include <QByteArray>
#include <cstdint>

namespace animated_image_bounds {

// Pixels of one frame (4096 x 4096), of all frames together (the RGBA
// images kept for playing, 512 MiB), and the frame count.
constexpr int64_t kMaxFramePixels = int64_t(4096) * 4096;
constexpr int64_t kMaxTotalPixels = int64_t(128) << 20;
constexpr int kMaxFrames = 10000;
// Bytes read of a file for the walk; a larger file is refused.
constexpr int64_t kMaxFileBytes = int64_t(256) << 20;

struct Shape {
  int64_t framePixels = 0;  // of the largest frame (or the canvas)
  int frames = 0;
};

// The shape of a PNG (animated or not) or GIF file's bytes, or frames = 0
// when its structure is broken where a decoder would allocate from it (a
// chunk running past the end of the file, no image header).
Shape pngShape(const QByteArray& bytes);
Shape gifShape(const QByteArray& bytes);

// Whether a file of that shape may be decoded.
bool allowed(const Shape& shape);

}  // namespace animated_image_bounds
