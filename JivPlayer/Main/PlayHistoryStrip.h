// The main window's playlist strip as the play history service drives it:
// whether it lists anything, expanding it, selecting an entry, and a new
// list with its selected entry. The main window provides it.
#pragma once

#include <optional>
#include <vector>

#include "Main/HostTypes.h"

class PlayHistoryStrip {
 public:
  virtual ~PlayHistoryStrip() = default;
  // The strip lists no entry.
  virtual bool isEmpty() const = 0;
  // The window expands the strip.
  virtual void showPlaylist() = 0;
  // The strip's selected entry becomes `kind`, and it shows its entries anew.
  virtual void select(const FileKind& kind) = 0;
  // The window lays the strip out again for a new list.
  virtual void updatePlaylistLayout() = 0;
  // The strip lists `files`, with `selected` selected.
  virtual void setPlaylist(const std::vector<FileKind>& files,
                           const std::optional<FileKind>& selected) = 0;
};
