/*
 * Decides from paths and extensions what the media open dialog offers and how its result is
 * handled. The filter and the folder search draw on the same media extension list, so a folder
 * yields the kinds of media that could have been picked singly. No state is kept between calls.
 */
#include "Controller/OpenChoice.h"

#include <QFileInfo>

#include "JVPublic/Common.h"

namespace open_choice {

namespace {
QStringList mediaExtensions() {
  return Common::supportVideoExtension() + Common::supportAudioExtension();
}
}  // namespace

QString startFolder(const QString& lastOpenFolder, const QString& home) {
  if (!lastOpenFolder.isEmpty()) return lastOpenFolder;
  return home + QStringLiteral("/Downloads");
}

bool shouldEnable(const QString& path, bool isFolder, bool needPlay, bool inContainer) {
  if (inContainer || isFolder) return true;
  // Only the part after the last dot counts: "a.b.mkv" gives "mkv".
  const QString ext = QFileInfo(Common::shared().decodeString(path)).suffix();
  QStringList allowed = mediaExtensions();
  if (needPlay) allowed += Common::torrentFileExtension();
  allowed += Common::supportPlaylistExtension();
  return allowed.contains(ext) || allowed.contains(ext.toLower());
}

Chosen chosenKind(const QStringList& paths) {
  if (paths.isEmpty()) return Chosen::nothing;
  if (paths.size() > 1) return Chosen::severalItems;
  return QFileInfo(paths.first()).suffix() == QLatin1String("m3u8") ? Chosen::playlistFile
                                                                    : Chosen::oneItem;
}

Files listChosen(const QStringList& paths) {
  Files out;
  const Common& common = Common::shared();
  for (const QString& path : paths) {
    const QFileInfo info(path);
    // Folders are tested first, so one named "x.torrent" is searched and not listed as a torrent
    // file itself.
    if (info.isDir()) {
      out.media += common.getFilesFromPath(path, mediaExtensions());
      out.torrents += common.getFilesFromPath(path, {QStringLiteral("torrent")});
    } else if (info.suffix().toLower() == QLatin1String("torrent")) {
      out.torrents << path;
    } else {
      out.media << path;
    }
  }
  return out;
}

}  // namespace open_choice
