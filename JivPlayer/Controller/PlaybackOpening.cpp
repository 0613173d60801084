// The play state machine: files that join the playlist when one media file
// is opened on its own. The search runs on a queue of its own and answers
// on the main queue.
#include "Controller/PlaybackController.h"
#include "Controller/SimilarFiles.h"
#include "platform/DispatchQueue.h"
#include "platform/MainQueue.h"

namespace {
jv::SerialQueue& searchQueue() {
  static jv::SerialQueue queue(QStringLiteral("similarFilesSearch"));
  return queue;
}
}  // namespace

bool PlaybackController::checkAddSimilarFiles(const QString& path) {
  const std::optional<similar_files::Search> search = similar_files::searchFor(path, similar_files::autoAddChoice());
  if (!search) return false;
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
  if (paths.isEmpty()) return;
  updateHistoryPlayList(paths, isNeedPlay, path);
  if (isNeedPlay) selectFileToPlay(path);
  orbPlayerSetPlayNeedCompleteConfig();
}
