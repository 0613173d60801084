// The main window's playlist strip as the play history service sees it: the
// host's folder becomes the strip's list and the playing file its current
// item. entryOf names a file as a text (a local file by its path, a cloud
// file by its name, its id when it has no name).
#pragma once

#include <QString>
#include <functional>

#include "Main/PlayHistoryStrip.h"

class PlaylistView;

class WindowPlayHistoryStrip : public PlayHistoryStrip {
 public:
  // `showPlaylist` and `updatePlaylistLayout` are the window's own.
  WindowPlayHistoryStrip(PlaylistView& view, std::function<void()> showPlaylist,
                         std::function<void()> updatePlaylistLayout);

  bool isEmpty() const override;
  void showPlaylist() override { showPlaylist_(); }
  void select(const FileKind& kind) override;
  void updatePlaylistLayout() override { updatePlaylistLayout_(); }
  void setPlaylist(const std::vector<FileKind>& files,
                   const std::optional<FileKind>& selected) override;

  // The strip's entry for `kind`.
  static QString entryOf(const FileKind& kind);

 private:
  PlaylistView& view_;
  std::function<void()> showPlaylist_;
  std::function<void()> updatePlaylistLayout_;
};
