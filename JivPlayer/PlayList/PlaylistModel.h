// What the playlist strip knows and decides, without its widgets: the items
// in display order, the current item, what a tile click, previous and next
// play, and what follows the end of a media by the loop mode.
//
// Items are FileKind values compared with sameFileKind. The current item
// need not be one of the items; an absent current item equals none.
//
// Playing an item goes the way of every open request: a local item is
// posted as the open request's object (the main window reads it there),
// a cloud item is handed to the host-command delegate by its file id.
//
// A tile click plays its item unless that item is already the current one,
// so two clicks on one tile play it once while a click on an item that was
// current before previous or next moved on plays it again.
//
// Main thread only.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <optional>
#include <vector>

#include "Main/HostTypes.h"
#include "Main/PlayRequest.h"
#include "Setting/SettingService.h"

namespace playlist {

// What the end of a media leads to.
enum class EndAction { pause, playFromBegin, playNext, nothing };
// The loop-mode rule: pause always pauses, repeat always plays the media
// again, list plays a one-item list again and otherwise goes on to the next
// item when there is one.
EndAction endOfMediaAction(PlayLoopMode mode, int count, bool hasNextItem);

// The main window's previous and next buttons for the current index: they
// follow the list's ends although previous and next wrap around.
struct SkipButtons {
  bool backwardEnabled;
  bool forwardEnabled;
  bool operator==(const SkipButtons&) const = default;
};
SkipButtons skipButtons(int index, int count);

// The open request of a local item, the object of
// JIVPLAYER_IPC_SETVIDEONEWURL_NOTIFICATION.
PlayRequest openRequest(const QString& path);

}  // namespace playlist

class PlaylistModel {
 public:
  struct Services {
    // Posts JIVPLAYER_IPC_SETVIDEONEWURL_NOTIFICATION with `request` as its object.
    std::function<void(const PlayRequest& request)> postOpenRequest;
    // The host-command delegate's playFile with the id and no resource id.
    std::function<void(const QString& fileId)> playCloudFile;
    // The statistics event of a button of the player.
    std::function<void(const QString& button, const QString& attribution)> playAction;
    std::function<bool(const QString& path)> fileExists;
    // An error-level line of the general logger.
    std::function<void(const QString& message)> logError;
    std::function<PlayLoopMode()> loopMode;
    std::function<void()> pause;
    std::function<void()> playFromBegin;
    // Asks the main window to show the strip.
    std::function<void()> showStrip;
    // The view redisplays the items and the current one.
    std::function<void()> reloadData;
  };

  explicit PlaylistModel(Services services);
  // The player's own services: the default notification centre, the host
  // delegate, the statistics, the file system, the general logger and the
  // settings; pause, playFromBegin, showStrip and reloadData stay empty.
  static Services defaultServices();

  Services& services() { return services_; }
  const std::vector<FileKind>& datas() const { return datas_; }
  const std::optional<FileKind>& selectedFileKind() const { return selected_; }
  // The play-history service's direct write.
  void setSelectedFileKind(std::optional<FileKind> kind) { selected_ = std::move(kind); }
  // The first index whose item is the current item.
  std::optional<int> selectedIndex() const;

  // Local items from `paths`, the first current; nothing happens when no
  // path is a non-empty text. Returns whether the list was replaced.
  bool updatePlaylists(const QStringList& paths);
  // The host's list (when given) and current item (when given); the strip
  // is asked to show.
  void setPlaylist(const std::optional<std::vector<FileKind>>& items,
                   const std::optional<FileKind>& selected);

  enum class Click { outOfRange, played, alreadyCurrent };
  // A click on the tile at `index`.
  Click clickItem(int index);

  std::optional<FileKind> adjacentItem(bool forward) const;
  void playLast() { playAdjacent(QStringLiteral("playPre"), false); }
  void playNext() { playAdjacent(QStringLiteral("playNext"), true); }
  // The end of the current media, by the loop mode.
  void autoPlayNextHandle();
  void switchPlay(const FileKind& item);

 private:
  void playAdjacent(const QString& button, bool forward);
  void reload() {
    if (services_.reloadData) services_.reloadData();
  }

  Services services_;
  std::vector<FileKind> datas_;
  std::optional<FileKind> selected_;
};
