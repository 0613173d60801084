// A cast renderer reports its volume as text, read as the volume factor.
#include <QString>
#include <cstddef>
#include <cstdint>

#include "Controller/PlaybackController.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  (void)PlaybackController::volumeFactor(text);
  return 0;
}
