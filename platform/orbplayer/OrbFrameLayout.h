// Where a software frame lies in the memory of its image.
//
// libmpv's software renderer scales each frame into the rectangle of the
// target the picture takes (the bars around it are cleared). Its scaler
// writes there in place only when that rectangle's first pixel and every
// row start on 32 bytes; otherwise it scales into an aligned picture of its
// own and copies that over, a second pass over every pixel of every frame
// (at 1080p, a twentieth to a sixth of the player's processor time). A
// view whose picture sits between bars rarely starts it on such a pixel by
// itself.
//
// So frame images get rows of a multiple of 64 bytes with a few pixels to
// spare, and the frame is drawn a few pixels into each row, as far as puts
// the picture's left edge on 64 bytes: the image handed on starts there
// and shows nothing of the spare pixels. The picture stays exactly where
// libmpv places it in the frame.
#pragma once

#include <QImage>
#include <QSize>

namespace orb_frame {

// The boundary the picture's rows are put on, in bytes, and the most
// pixels a frame is moved into its rows for it (32-bit pixels).
inline constexpr int kAlign = 64;
inline constexpr int kMostShift = kAlign / 4 - 1;

// The bytes between the rows of a frame image `width` pixels wide (32-bit
// pixels): a multiple of kAlign, with room for kMostShift more pixels.
qsizetype bytesPerLine(int width);

// How many pixels into its rows a frame is drawn whose picture starts
// `left` pixels from the frame's left edge (0 to kMostShift).
int shiftFor(int left);

// The frame drawn `shift` pixels into the rows of `image` (one of
// bytesPerLine() rows): an image of `size` over the same memory, which
// keeps `image` held for as long as it or a copy of it lives. `image`
// itself when the shift is 0.
QImage shifted(const QImage& image, const QSize& size, int shift);

// A plain image of `size` and `format` whose rows are `bytesPerLine`
// apart (0: as packed as the format allows), its memory on kAlign bytes.
QImage plainImage(const QSize& size, QImage::Format format, qsizetype bytesPerLine);

}  // namespace orb_frame
