// Thumbnail cache files are property lists on disk that an earlier run (or
// anything else writing to the folder) left.
#include <QByteArray>
#include <QImage>
#include <cstddef>
#include <cstdint>

#include "Thumbnail/ThumbnailManager.h"
#include "support/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray xml(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const auto decoded = ThumbnailManager::decodeArchive(xml);
  if (!decoded) return 0;
  for (const ThumbnailItem& item : decoded->items) {
    FUZZ_CHECK(item.image.isNull());  // rebuilt only by the reader, from idata
    // What was read writes back the same.
    const ThumbnailItem again = ThumbnailItem::decode(item.encode());
    FUZZ_CHECK(again.idata == item.idata && again.index == item.index);
    FUZZ_CHECK(again.position == item.position || (again.position != again.position && item.position != item.position));
    QImage image;
    (void)image.loadFromData(item.idata, "JPG");
  }
  return 0;
}
