/*
 * Turns the facts about a media into pairs of label key and value, leaving out the picture and
 * audio-track rows that would have nothing to show.
 */
#include "Main/MediaInfoRows.h"

#include "Main/MainMenuRules.h"

namespace main_menu {

QString mediaInfoDuration(qint64 ms) {
  const qint64 s = ms > 0 ? ms / 1000 : 0;
  // Hours are neither padded nor wrapped: 3725999 ms gives s = 3725, and so "1:02:05".
  return QStringLiteral("%1:%2:%3")
      .arg(s / 3600)
      .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
      .arg(s % 60, 2, 10, QLatin1Char('0'));
}

std::vector<InfoRow> mediaInfoRows(const MediaFacts& f) {
  std::vector<InfoRow> rows;
  rows.push_back({"media_info_file_name", f.name});
  rows.push_back({"media_info_location", f.location});
  rows.push_back({"media_info_duration", mediaInfoDuration(f.durationMs)});
  if (f.width > 0 && f.height > 0) {
    rows.push_back({"media_info_resolution", QStringLiteral("%1 × %2").arg(f.width).arg(f.height)});
    // Nested in the size check, so a media without a picture gets no ratio either.
    if (const auto r = aspectRatio(f.ratioConfig)) {
      rows.push_back({"media_info_aspect_ratio", QString::number(*r, 'f', 2)});
    }
  }
  if (!f.audioTracks.isEmpty())
    rows.push_back({"media_info_audio_tracks", f.audioTracks.join(QStringLiteral(", "))});
  return rows;
}

}  // namespace main_menu
