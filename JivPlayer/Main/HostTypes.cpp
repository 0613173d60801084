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
