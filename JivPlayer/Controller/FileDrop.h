// Files dragged onto the player: which kinds a drag holds, whether the
// player takes it, and what the drop does. Plain decisions over path lists;
// the background view (BackgroudView) turns the drag events into these calls.
//
// A path's kind is decided by its extension in lower case against the
// player's lists (Common): media (video then audio), subtitles, torrents
// and playlists. A path without extension has no kind; one whose extension
// is in several lists goes into each.
#pragma once

#include <QString>
#include <QStringList>

struct DroppedFiles {
  QStringList media;
  QStringList subtitles;
  QStringList torrents;
  QStringList playlists;

  bool isEmpty() const {
    return media.isEmpty() && subtitles.isEmpty() && torrents.isEmpty() && playlists.isEmpty();
  }
  static DroppedFiles sort(const QStringList& paths);
};

namespace file_drop {

// What the player is doing when a drag enters.
struct EnterState {
  bool captureOrCoverMode = false;  // animated capture or subtitle cover mode
  bool audioOnly = false;           // the media now open has no picture
};
// Whether the drag may drop here (a copy).
bool acceptAtEnter(const DroppedFiles& files, const EnterState& state);

// What a drop does, by the first case that applies.
enum class DropAction {
  playMedia,     // the media notice with every media path
  loadSubtitle,  // the subtitle notice with the first subtitle path
  openTorrents,  // the torrent notice with every torrent path
  openPlaylist,  // the playlist notice with the one playlist path
  refuse,
};
DropAction actionAtDrop(const DroppedFiles& files);

// After one media file was dropped: whether to offer the similar files of
// its folder. Not when that very file is the one loaded now.
bool offerSimilarFiles(qint64 engineState, const QString& dropped, const QString& loadedPath);

}  // namespace file_drop
