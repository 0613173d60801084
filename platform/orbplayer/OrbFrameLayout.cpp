/*
 * Lays out image memory so that a picture's first pixel can be moved right to meet an alignment
 * boundary without copying pixels. The arithmetic assumes 4 bytes per pixel.
 */
#include "platform/orbplayer/OrbFrameLayout.h"

#include <cstdlib>

namespace orb_frame {

namespace {

void freeAligned(void* memory) { std::free(memory); }

void dropHolder(void* holder) { delete static_cast<QImage*>(holder); }

}  // namespace

qsizetype bytesPerLine(int width) {
  // Leaves room for the largest shift, then rounds up to a multiple of kAlign so every row starts
  // equally aligned.
  const qsizetype bytes = (qsizetype(width) + kMostShift) * 4;
  return (bytes + kAlign - 1) / kAlign * kAlign;
}

int shiftFor(int left) {
  const int perBoundary = kAlign / 4;
  // The outer remainder turns a full step into 0: were perBoundary 16, left 20 would give 12 and
  // left 32 would give 0.
  return (perBoundary - left % perBoundary) % perBoundary;
}

QImage shifted(const QImage& image, const QSize& size, int shift) {
  if (shift <= 0 || image.isNull()) return image;
  // The const pointer: asking a held image for its bits would copy it.
  auto* start = const_cast<uchar*>(image.constBits()) + qsizetype(shift) * 4;
  // The heap-held QImage shares the pixels and keeps them alive until the returned image's data is
  // released.
  return QImage(start, size.width(), size.height(), image.bytesPerLine(), image.format(),
                &dropHolder, new QImage(image));
}

QImage plainImage(const QSize& size, QImage::Format format, qsizetype bytesPerLine) {
  if (bytesPerLine <= 0 || size.isEmpty()) return QImage(size, format);
  const size_t bytes = size_t(bytesPerLine) * size.height();
  // aligned_alloc wants a size that is a multiple of the alignment, hence the rounding.
  void* memory = std::aligned_alloc(kAlign, (bytes + kAlign - 1) / kAlign * kAlign);
  if (!memory) return QImage();
  return QImage(static_cast<uchar*>(memory), size.width(), size.height(), bytesPerLine, format,
                &freeAligned, memory);
}

}  // namespace orb_frame
