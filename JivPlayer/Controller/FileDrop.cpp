/*
 * Sorts dropped paths into lists by suffix, and from those lists answers whether a drag may enter
 * and which single action a drop takes. The two answers are separate: a drag let in at enter can
 * still be refused at the drop. A further check compares the dropped path with the loaded one. No
 * state is kept between calls.
 */
#include "Controller/FileDrop.h"

#include <QFileInfo>

#include "JVPublic/Common.h"

DroppedFiles DroppedFiles::sort(const QStringList& paths) {
  DroppedFiles out;
  for (const QString& path : paths) {
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext.isEmpty()) continue;
    // One condition covers both lists, so an extension found in each still adds the path once.
    if (Common::supportVideoExtension().contains(ext) ||
        Common::supportAudioExtension().contains(ext)) {
      out.media << path;
    }
    if (Common::supportSubtitleExtension().contains(ext)) out.subtitles << path;
    if (Common::torrentFileExtension().contains(ext)) out.torrents << path;
    if (Common::supportPlaylistExtension().contains(ext)) out.playlists << path;
  }
  return out;
}

namespace file_drop {

bool acceptAtEnter(const DroppedFiles& files, const EnterState& state) {
  if (state.captureOrCoverMode) return false;
  // A subtitle has nothing to go over on a media without picture.
  if (!files.subtitles.isEmpty() && state.audioOnly) return false;
  return !files.isEmpty();
}

DropAction actionAtDrop(const DroppedFiles& files) {
  if (!files.media.isEmpty()) return DropAction::playMedia;
  if (!files.subtitles.isEmpty()) return DropAction::loadSubtitle;
  if (!files.torrents.isEmpty()) return DropAction::openTorrents;
  if (files.playlists.size() == 1) return DropAction::openPlaylist;
  return DropAction::refuse;
}

bool offerSimilarFiles(qint64 engineState, const QString& dropped, const QString& loadedPath) {
  // In these four states loadedPath is ignored, so even an equal path gets the offer.
  const bool loaded =
      engineState != 0 && engineState != 1 && engineState != 6 && engineState != 100;
  return !(loaded && dropped == loadedPath);
}

}  // namespace file_drop
