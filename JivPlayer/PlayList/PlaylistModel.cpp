/*
 * Keeps the playlist's items and the current one, and turns clicks, next and previous, and the end
 * of a video into play requests. The public calls update the selection, call reload() and then
 * hand the item to switchPlay(), which separates cloud files from local ones. Everything outside
 * the model is reached through the Services functions, most of which are tested before use because
 * they may be unset.
 */
#include "PlayList/PlaylistModel.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>
#include <cstdio>

#include "Main/PlayRequest.h"
#include "JVPublic/Common.h"
#include "Main/DataStaticManager.h"
#include "Main/ShellNotifications.h"
#include "Main/VipPrivilegeManager.h"
#include "platform/NotificationCenter.h"

namespace playlist {

EndAction endOfMediaAction(PlayLoopMode mode, int count, bool hasNextItem) {
  switch (mode) {
    case PlayLoopMode::pause:
      return EndAction::pause;
    case PlayLoopMode::repeat:
      return EndAction::playFromBegin;
    case PlayLoopMode::list:
      break;
  }
  // A single item would have itself as its next one, so it is restarted in place instead of being
  // opened again.
  if (count == 1) return EndAction::playFromBegin;
  return hasNextItem ? EndAction::playNext : EndAction::nothing;
}

SkipButtons skipButtons(int index, int count) {
  // A list of one item disables both buttons: index 0 is the first, and 0 + 1 equals the count.
  return SkipButtons{index != 0, index + 1 != count};
}

PlayRequest openRequest(const QString& path) {
  PlayRequest request;
  request.url = path;
  request.playSource = PlaySource::openPlaylist;
  request.urlFrom = URLOpenFrom::local;
  return request;
}

}  // namespace playlist

PlaylistModel::PlaylistModel(Services services) : services_(std::move(services)) {}

// showStrip, pause and playFromBegin are not filled in here; until the owner sets them, those
// steps do nothing.
PlaylistModel::Services PlaylistModel::defaultServices() {
  Services s;
  s.postOpenRequest = [](const PlayRequest& request) {
    jv::NotificationCenter::defaultCenter().post(
        QString::fromLatin1(ShellNotifications::setVideoNewUrl), QVariant::fromValue(request));
  };
  // A task of its own on the main thread: nothing waits for it.
  s.playCloudFile = [](const QString& fileId) {
    QTimer::singleShot(0, qApp,
                       [fileId] { VipPrivilegeManager::shared().playFile(fileId, QString()); });
  };
  s.playAction = [](const QString& button, const QString& attribution) {
    DataStaticManager::shared().playAction(button, attribution);
  };
  s.fileExists = [](const QString& path) { return QFileInfo::exists(path); };
  s.logError = [](const QString& message) { Common::error(message); };
  s.loopMode = [] { return SettingService::playLoopMode(); };
  return s;
}

// The position is searched for on each call, so it follows changes to the list. With duplicates
// the first match counts, and a current item that is not in the list gives no index.
std::optional<int> PlaylistModel::selectedIndex() const {
  if (!selected_) return std::nullopt;
  for (size_t i = 0; i < datas_.size(); ++i) {
    if (sameFileKind(datas_[i], *selected_)) return static_cast<int>(i);
  }
  return std::nullopt;
}

bool PlaylistModel::updatePlaylists(const QStringList& paths) {
  bool any = false;
  for (const QString& p : paths) any = any || !p.isEmpty();
  // A list without a single non-empty path leaves the items and the selection as they were.
  if (!any) return false;
  datas_.clear();
  for (const QString& p : paths) datas_.push_back(LocalFile{p});
  selected_ = datas_.front();
  reload();
  return true;
}

void PlaylistModel::setPlaylist(const std::optional<std::vector<FileKind>>& items,
                                const std::optional<FileKind>& selected) {
  // Either argument may be absent, and what it would replace is then kept. Nothing is played from
  // here.
  if (items) datas_ = *items;
  if (services_.showStrip) services_.showStrip();
  if (selected) selected_ = selected;
  reload();
}

PlaylistModel::Click PlaylistModel::clickItem(int index) {
  if (index < 0 || index >= static_cast<int>(datas_.size())) {
    std::puts("index out of range for array");
    std::fflush(stdout);
    return Click::outOfRange;
  }
  // A copy, so it stays valid even if the list changes before switchPlay() uses it.
  const FileKind item = datas_[static_cast<size_t>(index)];
  // Only a click on what is already current is dropped: comparing with the
  // item clicked before would drop a click on A after A, Next.
  const bool current = selected_ && sameFileKind(*selected_, item);
  // The comparison above has to come first; after this assignment any item would count as current.
  selected_ = item;
  reload();
  if (current) return Click::alreadyCurrent;
  switchPlay(item);
  return Click::played;
}

// Wraps at both ends: with three items, forward from index 2 gives 0 and back from 0 gives 2. It
// gives nothing for an empty list or when the current item is not in it.
std::optional<FileKind> PlaylistModel::adjacentItem(bool forward) const {
  const int n = static_cast<int>(datas_.size());
  if (n == 0) return std::nullopt;
  const auto i = selectedIndex();
  if (!i) return std::nullopt;
  if (forward) return datas_[static_cast<size_t>(*i + 1 < n ? *i + 1 : 0)];
  return datas_[static_cast<size_t>(*i > 0 ? *i - 1 : n - 1)];
}

void PlaylistModel::playAdjacent(const QString& button, bool forward) {
  // Reported before the item is looked up, so a press that leads nowhere is recorded too.
  if (services_.playAction)
    services_.playAction(button, QStringLiteral("wyv_player_function_click"));
  const auto item = adjacentItem(forward);
  if (!item) return;
  selected_ = *item;
  reload();
  switchPlay(*item);
}

void PlaylistModel::autoPlayNextHandle() {
  // Without a loop mode function the list mode applies.
  const PlayLoopMode mode = services_.loopMode ? services_.loopMode() : PlayLoopMode::list;
  // Because adjacentItem() wraps, the last item is followed by the first. In list mode nothing
  // happens only when the list is empty, or when it has several items and the current one is not
  // among them.
  switch (playlist::endOfMediaAction(mode, static_cast<int>(datas_.size()),
                                     adjacentItem(true).has_value())) {
    case playlist::EndAction::pause:
      if (services_.pause) services_.pause();
      break;
    case playlist::EndAction::playFromBegin:
      if (services_.playFromBegin) services_.playFromBegin();
      break;
    case playlist::EndAction::playNext:
      playNext();
      break;
    case playlist::EndAction::nothing:
      break;
  }
}

void PlaylistModel::switchPlay(const FileKind& item) {
  if (const auto* cloud = std::get_if<CloudFile>(&item)) {
    if (services_.playCloudFile) services_.playCloudFile(cloud->file.id.value_or(QString()));
    return;
  }
  const QString path = std::get<LocalFile>(item).path;
  const bool exists = services_.fileExists ? services_.fileExists(path) : true;
  // Only a path starting with a slash is refused when it does not exist; other text is passed on,
  // since the file check says nothing about it. Both callers have already made the item current by
  // then, so a refused file stays selected.
  if (!exists && path.startsWith(QLatin1Char('/'))) {
    if (services_.logError) {
      services_.logError(QStringLiteral("待播放的本地文件存在异常 path = [") + path +
                         QStringLiteral("]"));
    }
    return;
  }
  if (services_.postOpenRequest) services_.postOpenRequest(playlist::openRequest(path));
}
