/*
 * Turns a region of a window's raster image into byte ranges, trims them inward to whole pages and
 * gives those pages back to the kernel. release() drives it: it checks the image, passes the
 * result of byteRanges() through wholePages(), and calls madvise on each piece. The two helpers
 * only compute numbers and touch no pixel memory.
 */
#include "platform/orbplayer/OrbBackingRelease.h"

#include <sys/mman.h>
#include <unistd.h>

#include <QBackingStore>
#include <QImage>
#include <QWidget>
#include <algorithm>
#include <cstdint>

namespace orb_backing {

std::vector<std::pair<std::size_t, std::size_t>> byteRanges(const QRegion& area,
                                                            std::size_t bytesPerLine) {
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  for (const QRect& r : area) {
    // A negative coordinate would wrap to a huge offset in the casts to size_t.
    if (r.isEmpty() || r.x() < 0 || r.y() < 0) continue;
    for (int y = r.top(); y <= r.bottom(); ++y) {
      const std::size_t row = static_cast<std::size_t>(y) * bytesPerLine;
      // right() is the last column inside, so + 1 makes the end exclusive: x 2, width 3 in row 0
      // gives [8, 20).
      ranges.emplace_back(row + 4 * static_cast<std::size_t>(r.left()),
                          row + 4 * static_cast<std::size_t>(r.right() + 1));
    }
  }
  // The merge compares with the last merged range only, so it needs ascending starts; rectangles
  // side by side yield their rows out of order.
  std::sort(ranges.begin(), ranges.end());
  std::vector<std::pair<std::size_t, std::size_t>> merged;
  for (const auto& range : ranges) {
    // Touching ranges join too, so a page that spans two full rows still counts as whole.
    if (!merged.empty() && range.first <= merged.back().second) {
      merged.back().second = std::max(merged.back().second, range.second);
    } else {
      merged.push_back(range);
    }
  }
  return merged;
}

std::vector<std::pair<std::size_t, std::size_t>> wholePages(
    const std::vector<std::pair<std::size_t, std::size_t>>& ranges, std::uintptr_t start,
    std::size_t pageSize) {
  std::vector<std::pair<std::size_t, std::size_t>> pages;
  for (const auto& [first, last] : ranges) {
    // Rounds addresses, not offsets: start 4106 with [0, 8192) gives pages from 8192 to 12288, so
    // offset 4086, length 4096.
    const std::uintptr_t from = (start + first + pageSize - 1) / pageSize * pageSize;
    const std::uintptr_t to = (start + last) / pageSize * pageSize;
    if (to > from) pages.emplace_back(from - start, to - from);
  }
  return pages;
}

std::size_t release(QWidget* window, const QRegion& area) {
  if (!window || area.isEmpty()) return 0;
  QBackingStore* store = window->backingStore();
  QPaintDevice* device = store ? store->paintDevice() : nullptr;
  if (!device || device->devType() != QInternal::Image) return 0;
  const auto* image = static_cast<const QImage*>(device);
  // byteRanges() counts 4 bytes a pixel, and a ratio of 1 lets window coordinates serve as pixels.
  if (image->depth() != 32 || image->devicePixelRatio() != 1.0) return 0;
  const QRegion inside = area & QRect(QPoint(0, 0), image->size());
  // constBits() does not detach, so this is the address of the store's own pixels.
  const auto start = reinterpret_cast<std::uintptr_t>(image->constBits());
  const auto pageSize = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  std::size_t released = 0;
  for (const auto& [offset, length] :
       wholePages(byteRanges(inside, image->bytesPerLine()), start, pageSize)) {
    // Shared memory only: its pages go back and read as zeros (black) after.
    if (::madvise(reinterpret_cast<void*>(start + offset), length, MADV_REMOVE) != 0) break;
    // A refused call ends the loop, so this counts just the pieces handed back before it.
    released += length;
  }
  return released;
}

}  // namespace orb_backing
