// Which cover a playlist tile shows for an item, without the tile:
// - a cloud file with a thumbnail link that is a URL: the link, loaded with
//   the video placeholder meanwhile (the failed-cover image when it fails);
// - a cloud file without one: the audio placeholder for an audio name,
//   else the failed-cover image;
// - a local file: the cover the play history stored for its path (a null
//   image when the data does not decode); without one, the video or audio
//   placeholder by the file's type, so that a reused tile never keeps the
//   picture of the item it showed before.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QUrl>
#include <functional>
#include <optional>

#include "JVTheme/ThemeImageTable.h"
#include "Main/HostTypes.h"

namespace playlist {

struct Cover {
  enum class Kind { load, themed, stored };
  Kind kind = Kind::themed;
  QUrl url;                                               // load
  EnumImage image = EnumImage::playlistVideoPlaceholder;  // themed; the placeholder while loading
  QImage stored;                                          // stored
};

using StoredCover = std::function<std::optional<QByteArray>(const QString& path)>;

Cover coverFor(const FileKind& item, const StoredCover& storedCover);
// The link of a cloud item when it is a URL.
std::optional<QUrl> thumbnailUrl(const DriveFileEntity& file);

}  // namespace playlist
