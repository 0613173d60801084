// The media open dialog's decisions: where it starts, which items it lets
// the user choose, and what the chosen items are.
#pragma once

#include <QString>
#include <QStringList>

namespace open_choice {

// The folder the dialog shows first: the last one used, else the home
// folder's "Downloads".
QString startFolder(const QString& lastOpenFolder, const QString& home);
// Whether the dialog offers an item: folders always; files whose extension
// (or that extension in lower case) is a media one, a playlist one, or a
// torrent one while the chosen file is to be played; everything when the
// player runs in a container.
bool shouldEnable(const QString& path, bool isFolder, bool needPlay, bool inContainer);

// What was chosen.
enum class Chosen {
  nothing,
  playlistFile,  // exactly one item, extension "m3u8": not opened from here
  oneItem,       // one other item
  severalItems,
};
Chosen chosenKind(const QStringList& paths);

// The chosen items as media and torrent files: a folder gives its media and
// its torrent files at any depth; a file is a torrent by its lower-case
// extension, else media (the dialog has filtered it already). Reads the
// file system: off the GUI thread.
struct Files {
  QStringList media;
  QStringList torrents;
};
Files listChosen(const QStringList& paths);

}  // namespace open_choice
