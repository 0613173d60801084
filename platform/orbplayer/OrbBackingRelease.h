// Lets go of the memory behind the part of a window's backing store that
// frames put straight onto the window leave unused.
//
// While the picture is put onto the window past Qt, the backing store's
// copy of it is neither read nor written: at 1080p that is some 8 MB that
// a player window would otherwise keep resident for as long as it plays.
// The whole pages inside that part are handed back to the system (the
// backing store is shared memory with the X server, so they are freed for
// both); they read as black until Qt paints there again, which the frames'
// catch-up paint does once they stop coming or the window is exposed.
//
// Only memory that can be handed back this way (a shared mapping) is; a
// backing store in private memory is left as it is.
#pragma once

#include <QRegion>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

class QWidget;

namespace orb_backing {

// The byte ranges [first, last) of an image with `bytesPerLine` bytes a
// row and 4 bytes a pixel that `area` (in the image's pixels) covers,
// merged where they meet.
std::vector<std::pair<std::size_t, std::size_t>> byteRanges(const QRegion& area,
                                                            std::size_t bytesPerLine);

// The whole pages of `pageSize` bytes inside each of `ranges`, as the
// offset of their first byte and their length, for memory starting at
// `start` (an address; pages are aligned on it as the system does).
std::vector<std::pair<std::size_t, std::size_t>> wholePages(
    const std::vector<std::pair<std::size_t, std::size_t>>& ranges, std::uintptr_t start,
    std::size_t pageSize);

// Hands back the pages of `window`'s backing store under `area` (window
// coordinates, device pixels equal to the window's). The bytes handed
// back, 0 when none could be (no backing store in memory that can be).
std::size_t release(QWidget* window, const QRegion& area);

}  // namespace orb_backing
