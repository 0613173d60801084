// The rows of the media-information window, built from what is known of
// the media being played: one summary row (file size, duration and the
// video stream), one encoding-quality row, one row per audio track and one
// per subtitle track, the engine's current tracks marked.
//
// The video text reads the first stream description of engine config 301
// ("codec, bit rate, width, height, frame rate[, quality]"); a quality text
// once read is kept by the builder and repeated until another description
// brings one.
#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace main_menu {

// Row kinds; a row of kind 4 or 5 shows its check image when selected.
enum class mediaInfoType : int {
  none = 0,
  fileInfo = 1,
  qualityInfo = 2,
  mediaInfo = 3,
  trackInfo = 4,
  subtitleInfo = 5
};
std::optional<mediaInfoType> mediaInfoTypeFromRawValue(int rawValue);

struct MediaInfoModel {
  mediaInfoType type = mediaInfoType::none;
  QString name;
  bool isSelect = false;
  bool isCanSelect = false;
  bool operator==(const MediaInfoModel&) const = default;
};

// One audio track as the track list gives it.
struct MediaInfoTrack {
  int id = 0;
  QString codeid;
  QString channels;
  QString language;
  QString sampleRate;
};

struct MediaFacts {
  std::optional<QString> fileName;  // the playback measurements' file name
  QString strVideoURL;              // a local path ("/...") or a URL
  double allTimeinterval = 0;       // milliseconds
  QString config301;                // the video stream descriptions
  QString config403;                // the current audio track's id
  std::vector<MediaInfoTrack> tracks;
  QString config505;  // the subtitle tracks: names, added files by path
  QString config506;  // the current built-in subtitle track's position
};

class MediaInfoBuilder {
 public:
  // A file's size in bytes; none when it cannot be read. The file system's
  // by default.
  std::function<std::optional<qint64>(const QString& path)> fileSize;

  // The rows for `facts`, in display order.
  std::vector<MediaInfoModel> rows(const MediaFacts& facts);
  // "h264, 1920X1080, 23.98fps, 2.00mpbs"; may replace the quality text.
  QString videoText(const QString& config301);
  // "0b" for a URL or an unreadable file, else the size in decimal units.
  QString sizeText(const QString& strVideoURL) const;
  static QString trackText(const MediaInfoTrack& track);
  static bool isCurrentTrack(const QString& config403, int id);
  // One row per subtitle track: built-in tracks by their names (the current
  // one marked), added files by their file names.
  static std::vector<MediaInfoModel> subtitleRows(const QString& config505,
                                                  const QString& config506);

  const QString& qualityString() const { return qualityString_; }

  // The window's height for `rowCount` rows: 30 each, plus 92 and 40, at
  // most 430.
  static int windowHeight(int rowCount);

 private:
  QString qualityString_;
};

}  // namespace main_menu
