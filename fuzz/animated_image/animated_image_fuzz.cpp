// Animated GIF and PNG files come from anywhere on disk: the preview reads
// their frames and delays and plans the display from them.
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryFile>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "ScreenShot/ApngImage.h"
#include "support/fuzz_checks.h"

extern "C" {
#include <libavutil/log.h>
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  av_log_set_level(AV_LOG_QUIET);
  QTemporaryFile file;
  if (!file.open()) return 0;
  file.write(reinterpret_cast<const char*>(data), qint64(size));
  file.flush();
  const auto image = ApngImage::open(file.fileName(), 1, 1);
  if (!image) return 0;
  FUZZ_CHECK(image->frameCount() > 0);
  FUZZ_CHECK(int(image->delays().size()) == image->frameCount());
  for (float d : image->delays()) FUZZ_CHECK(std::isfinite(d) && d > 0);
  int previous = 0;
  for (int index : image->displayIndex()) {
    FUZZ_CHECK(index >= previous && index < image->frameCount());
    previous = index;
  }
  ApngPlayback playback(image);
  playback.play = true;
  for (int i = 0; i < 3; ++i) FUZZ_CHECK(playback.tick() < image->frameCount());
  return 0;
}
