// The rows of the media-info window for what the engine knows of the open
// media: the file's name and location, its duration, the picture's size and
// aspect ratio (left out for sound only) and the audio tracks.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace main_menu {

struct MediaFacts {
  QString name;
  QString location;
  qint64 durationMs = 0;
  int width = 0;
  int height = 0;
  QString ratioConfig;  // engine config 106
  QStringList audioTracks;
};

struct InfoRow {
  const char* labelKey;
  QString value;
};
std::vector<InfoRow> mediaInfoRows(const MediaFacts& facts);
// "H:MM:SS", whole seconds; a negative duration reads as 0.
QString mediaInfoDuration(qint64 ms);

}  // namespace main_menu
