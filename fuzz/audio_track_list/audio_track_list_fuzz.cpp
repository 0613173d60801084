// The engine's audio track list (config 402) is text made from the media
// file's own stream descriptions.
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "Setting/AudioTrackModel.h"
#include "support/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const auto list = [&] { return text; };
  // The messages of missing fields are not what is checked here.
  std::FILE* quiet = std::freopen("/dev/null", "w", stdout);
  const QVector<AudioTrackModel> tracks = audioTracks(list);
  int previous = -1;
  for (const AudioTrackModel& track : tracks) {
    FUZZ_CHECK(track.id > previous);  // positions rise, one record each
    FUZZ_CHECK(!track.codeid.isEmpty() && track.codeid == track.codeid.trimmed());
    previous = track.id;
  }
  if (!tracks.isEmpty()) {
    const std::optional<AudioTrackModel> last = parseTrack(QString::number(tracks.back().id), list);
    FUZZ_CHECK(last && last->id == tracks.back().id);
  }
  (void)quiet;
  return 0;
}
