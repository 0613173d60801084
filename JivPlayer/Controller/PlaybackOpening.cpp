// The play state machine: the items chosen in the open dialog, and the files
// that join the playlist when one media file is opened on its own. Searches
// and folder listings run on a queue of their own and answer on the main
// queue.
#include <QFileInfo>

#include "Controller/OpenChoice.h"
#include "Controller/PlaybackController.h"
#include "Controller/SimilarFiles.h"
#include "JVPlayInfo/PlayInfo.h"
#include "JVPublic/Common.h"
#include "Main/DataStaticManager.h"
#include "Main/ShellNotifications.h"
#include "platform/DefaultsStore.h"
#include "platform/DispatchQueue.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"

namespace {
// Created on first use and shared by the similar-file search and the folder listing. Being serial,
// it runs them one after another, so their answers reach the main queue in the order they were
// asked for.
jv::SerialQueue& searchQueue() {
  static jv::SerialQueue queue(QStringLiteral("similarFilesSearch"));
  return queue;
}
}  // namespace

// Returns whether a search was started, not whether it found anything. On false nothing has been
// queued and the caller has to open the file itself.
bool PlaybackController::checkAddSimilarFiles(const QString& path) {
  const std::optional<similar_files::Search> search =
      similar_files::searchFor(path, similar_files::autoAddChoice());
  if (!search) return false;
  // The controller may be gone before the search ends. The worker block only passes the pointer
  // on, and the main queue block tests this token before using it.
  std::weak_ptr<int> alive = alive_;
  searchQueue().async([this, alive, search = *search, path] {
    const QStringList found = similar_files::run(search, path);
    jv::MainQueue::shared().async([this, alive, found, path] {
      if (!alive.expired()) setHistoryPlaylist(found, path);
    });
  });
  return true;
}

void PlaybackController::setHistoryPlaylist(const QStringList& paths, const QString& path) {
  // An empty result leaves the current list and the playing file as they are.
  if (paths.isEmpty()) return;
  // The list is replaced before the file is selected, so the selection is made against the new
  // list.
  updateHistoryPlayList(paths, isNeedPlay, path);
  if (isNeedPlay) selectFileToPlay(path);
  orbPlayerSetPlayNeedCompleteConfig();
}

void PlaybackController::openChosenItems(const QStringList& paths) {
  // Only absolute local paths are taken, judged by the first one. Anything else returns before the
  // folder is remembered.
  if (paths.isEmpty() || !paths.first().startsWith(QLatin1Char('/'))) return;
  const QString first = paths.first();
  jv::DefaultsStore& defaults = jv::DefaultsStore::standard();
  // Stores the folder of the first item, for example /m for /m/a.mkv, whatever becomes of the
  // items afterwards.
  defaults.set(QStringLiteral("LastOpenFolderPathKey"), QFileInfo(first).path());
  defaults.synchronize();
  switch (open_choice::chosenKind(paths)) {
    case open_choice::Chosen::playlistFile:
      // A playlist file is not opened from here.
      after(0, [] {
        DataStaticManager::shared().dataStatic_noExdic(QStringLiteral("revari_palyer"),
                                                       QStringLiteral("read_play_list"));
      });
      orbPlayerSetPlayNeedCompleteConfig();
      break;
    case open_choice::Chosen::oneItem: {
      const bool added = checkAddSimilarFiles(first);
      // When a search was started, its answer sets the playlist through setHistoryPlaylist.
      // Opening the file here too would replace that list with a single entry or be replaced by
      // it.
      if (!added) openMediaFile(paths);
      DataStaticManager::shared().isAddSameFile(added);
      break;
    }
    case open_choice::Chosen::severalItems:
      openMediaFile(paths);
      break;
    case open_choice::Chosen::nothing:
      break;
  }
  after(200, [this] { view_.checkToResetTimer(); });
}

void PlaybackController::openMediaFile(const QStringList& paths) {
  if (!paths.isEmpty() && isNeedPlay) openFilesInProgress();
  std::weak_ptr<int> alive = alive_;
  searchQueue().async([this, alive, paths] {
    // Listing may walk folders, so it stays off the main queue. The paths are captured by value
    // because the caller's list may be gone by then.
    open_choice::Files files = open_choice::listChosen(paths);
    jv::MainQueue::shared().async([this, alive, files] {
      if (alive.expired()) return;
      // Media win over torrents: a folder holding both is played and its torrents are passed over.
      if (!files.media.isEmpty()) {
        const QStringList sorted = Common::sortForArray(files.media);
        // Playback starts with the first file after sorting, which need not be the first one
        // chosen.
        setHistoryPlaylist(sorted, sorted.first());
      } else if (!files.torrents.isEmpty()) {
        // Nothing in the player takes torrent files; the notice is for
        // whatever plug-in does.
        PlayInfo::launchSource = 0;
        jv::NotificationCenter::defaultCenter().post(
            QString::fromLatin1(ShellNotifications::openSkarvelDownload), {},
            QVariantMap{{QStringLiteral("paths"), files.torrents}});
      } else {
        const QString nothing = QStringLiteral("没有可打开的文件");
        playFinishUpdateUIWithError(nothing);
        view_.showAlert(QString(), nothing, QStringLiteral("确定"));
      }
    });
  });
}
