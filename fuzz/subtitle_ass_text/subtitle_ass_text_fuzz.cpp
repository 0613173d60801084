// The styled text of the due subtitle events comes from the media's own
// subtitle file or track.
#include <QString>
#include <cstddef>
#include <cstdint>

#include "platform/orbplayer/OrbSubtitleText.h"
#include "support/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const QList<OrbSubtitle> items = orb_subtitle_text::itemsFromAss(text);
  FUZZ_CHECK(items.size() <= text.count(u'\n') + 1);
  for (const OrbSubtitle& item : items) {
    FUZZ_CHECK(item.aligment >= 1 && item.aligment <= 9);
    FUZZ_CHECK(!item.text.trimmed().isEmpty());
    FUZZ_CHECK(item.text.size() <= text.size());
  }
  return 0;
}
