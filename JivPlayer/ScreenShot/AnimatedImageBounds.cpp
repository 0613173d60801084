#include "ScreenShot/AnimatedImageBounds.h"

#include <algorithm>
#include <cstdint>

namespace animated_image_bounds {
namespace {

uint32_t be32(const QByteArray& b, qsizetype at) {
  const auto* p = reinterpret_cast<const uint8_t*>(b.constData()) + at;
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// w x h of sizes up to 2^32 - 1, past any bound when it would not fit.
int64_t pixels(uint32_t w, uint32_t h) {
  const uint64_t product = uint64_t(w) * h;
  return product > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(product);
}

uint32_t le16(const QByteArray& b, qsizetype at) {
  const auto* p = reinterpret_cast<const uint8_t*>(b.constData()) + at;
  return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}

}  // namespace

Shape pngShape(const QByteArray& bytes) {
  Shape shape;
  constexpr qsizetype kSignature = 8;
  if (bytes.size() < kSignature) return {};
  int64_t canvas = 0;
  int controls = 0;  // fcTL chunks: one per frame of an animation
  bool image = false;
  qsizetype at = kSignature;
  while (at < bytes.size()) {
    // Length, type, data, CRC: a chunk must lie within the file.
    if (bytes.size() - at < 12) return {};
    const uint32_t length = be32(bytes, at);
    if (length > uint32_t(bytes.size() - at - 12)) return {};
    const QByteArray type = bytes.mid(at + 4, 4);
    const qsizetype data = at + 8;
    if (type == "IHDR" && length >= 8) {
      canvas = pixels(be32(bytes, data), be32(bytes, data + 4));
    } else if (type == "fcTL" && length >= 12) {
      ++controls;
      shape.framePixels =
          std::max(shape.framePixels, pixels(be32(bytes, data + 4), be32(bytes, data + 8)));
    } else if (type == "IDAT" || type == "fdAT") {
      image = true;
    }
    at = data + qsizetype(length) + 4;
    if (type == "IEND") break;
  }
  if (canvas == 0 || !image) return {};
  shape.framePixels = std::max(shape.framePixels, canvas);
  shape.frames = std::max(controls, 1);
  return shape;
}

Shape gifShape(const QByteArray& bytes) {
  Shape shape;
  constexpr qsizetype kScreen = 13;  // header and logical screen descriptor
  if (bytes.size() < kScreen) return {};
  shape.framePixels = pixels(le16(bytes, 6), le16(bytes, 8));
  qsizetype at = kScreen;
  const auto table = [&](uint8_t flags) {
    if (flags & 0x80) at += 3 * (qsizetype(2) << (flags & 7));
  };
  // Sub-blocks up to their terminator; false when the file ends first.
  const auto subBlocks = [&] {
    while (at < bytes.size()) {
      const uint8_t n = uint8_t(bytes[at]);
      ++at;
      if (n == 0) return true;
      at += n;
    }
    return false;
  };
  table(uint8_t(bytes[10]));
  // A GIF cut short keeps the frames before the cut, as its readers do.
  while (at < bytes.size()) {
    const uint8_t block = uint8_t(bytes[at++]);
    if (block == 0x21) {
      if (++at > bytes.size() || !subBlocks()) break;
    } else if (block == 0x2C) {
      if (bytes.size() - at < 9) break;
      ++shape.frames;
      shape.framePixels =
          std::max(shape.framePixels, pixels(le16(bytes, at + 4), le16(bytes, at + 6)));
      const uint8_t flags = uint8_t(bytes[at + 8]);
      at += 9;
      table(flags);
      if (++at > bytes.size() || !subBlocks()) break;  // the code size, then the data
    } else {
      break;  // the trailer, or something no GIF holds
    }
    if (shape.frames > kMaxFrames) break;
  }
  return shape;
}

bool allowed(const Shape& shape) {
  return shape.frames > 0 && shape.frames <= kMaxFrames && shape.framePixels > 0 &&
         shape.framePixels <= kMaxFramePixels &&
         shape.framePixels * shape.frames <= kMaxTotalPixels;
}

}  // namespace animated_image_bounds
