/*
 * Picks a tile's cover from the item alone: a cloud file's link first, a local file's stored
 * picture first, and otherwise a themed image chosen by the name's type.
 */
#include "PlayList/PlaylistCover.h"

#include "JVBasicService/FileType.h"
#include "JVBasicService/StringExtension.h"

namespace playlist {

namespace {

// Judges by the extension only, so a missing name counts as not audio.
bool isAudioName(const QString& name) {
  return FileType::fileType(StringExtension::fileExtension(name)).isAudio();
}

}  // namespace

std::optional<QUrl> thumbnailUrl(const DriveFileEntity& file) {
  if (!file.thumbnail_link || file.thumbnail_link->isEmpty()) return std::nullopt;
  const QUrl url(*file.thumbnail_link, QUrl::StrictMode);
  // A relative text such as "t.png" parses as a valid URL, so the scheme is required too.
  if (!url.isValid() || url.scheme().isEmpty()) return std::nullopt;
  return url;
}

Cover coverFor(const FileKind& item, const StoredCover& storedCover) {
  Cover cover;
  if (const auto* cloud = std::get_if<CloudFile>(&item)) {
    if (const auto url = thumbnailUrl(cloud->file)) {
      cover.kind = Cover::Kind::load;
      cover.url = *url;
      cover.image = EnumImage::playlistVideoPlaceholder;
      return cover;
    }
    const QString name = cloud->file.name.value_or(QString());
    cover.image =
        isAudioName(name) ? EnumImage::playlistAudioPlaceholder : EnumImage::playlistVideoFailed;
    return cover;
  }
  const QString path = std::get<LocalFile>(item).path;
  // Without a lookup function the file is treated as having no stored cover.
  if (const auto data = storedCover ? storedCover(path) : std::nullopt) {
    cover.kind = Cover::Kind::stored;
    cover.stored = QImage::fromData(*data);
    return cover;
  }
  cover.image =
      isAudioName(path) ? EnumImage::playlistAudioPlaceholder : EnumImage::playlistVideoPlaceholder;
  return cover;
}

}  // namespace playlist
