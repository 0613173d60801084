/*
 * Forwards what the play history service asks of the strip to the playlist view, keeping no list
 * of its own, so that emptiness is read from the view at each call.
 */
#include "PlayList/WindowPlayHistoryStrip.h"

#include "PlayList/PlaylistView.h"

WindowPlayHistoryStrip::WindowPlayHistoryStrip(PlaylistView& view,
                                               std::function<void()> showPlaylist,
                                               std::function<void()> updatePlaylistLayout)
    : view_(view),
      showPlaylist_(std::move(showPlaylist)),
      updatePlaylistLayout_(std::move(updatePlaylistLayout)) {}

QString WindowPlayHistoryStrip::entryOf(const FileKind& kind) {
  if (const auto* local = std::get_if<LocalFile>(&kind)) return local->path;
  const DriveFileEntity& file = std::get<CloudFile>(kind).file;
  // A missing name falls back to the id and a missing id to a null string; a name that is set but
  // empty is returned as it is.
  return file.name.value_or(file.id.value_or(QString()));
}

bool WindowPlayHistoryStrip::isEmpty() const { return view_.datas().empty(); }

// Passes no file list, only the item to select.
void WindowPlayHistoryStrip::select(const FileKind& kind) { view_.setPlaylist(std::nullopt, kind); }

void WindowPlayHistoryStrip::setPlaylist(const std::vector<FileKind>& files,
                                         const std::optional<FileKind>& selected) {
  view_.setPlaylist(files, selected);
}
