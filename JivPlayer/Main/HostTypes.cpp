/*
 * Picks a cloud file's media variant and compares file kinds by path or id alone.
 */
#include "Main/HostTypes.h"

std::optional<DriveFileMedia> DriveFileEntity::media(const std::optional<QString>& mediaId) const {
  if (!medias || medias->empty()) return std::nullopt;
  if (mediaId && !mediaId->isEmpty()) {
    for (const DriveFileMedia& m : *medias) {
      if (m.media_id == *mediaId) return m;
    }
  }
  for (const DriveFileMedia& m : *medias) {
    if (m.is_default) return m;
  }
  return std::nullopt;
}

bool sameFileKind(const FileKind& a, const FileKind& b) {
  // Equal indexes mean both variants hold the same alternative, so the std::get calls below cannot
  // throw.
  if (a.index() != b.index()) return false;
  if (const auto* la = std::get_if<LocalFile>(&a)) return la->path == std::get<LocalFile>(b).path;
  return std::get<CloudFile>(a).file.id == std::get<CloudFile>(b).file.id;
}
