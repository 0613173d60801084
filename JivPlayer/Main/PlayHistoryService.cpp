/*
 * Takes each play request through two stages: a scan that tags it with a same-folder flag and a
 * number, then a debounce that hands the last tagged one to run. run either selects in the strip
 * at once or asks the host, whose answer is queued to the main thread and ends in applyPlaylist.
 * The number and alive_ tell a late answer whether it still counts.
 */
#include "Main/PlayHistoryService.h"

#include <cstdio>

#include "Main/MainController.h"
#include "Main/VipPrivilegeManager.h"
#include "platform/MainQueue.h"
#include "platform/SharedInstance.h"
#include "platform/reactive/Debounce.h"

namespace {

// The folder a kind lies in: a cloud file's parent id; a local file has none.
std::optional<QString> folderOf(const FileKind& kind) {
  if (const auto* cloud = std::get_if<CloudFile>(&kind)) return cloud->file.parent_id;
  return std::nullopt;
}

}  // namespace

PlayHistoryService::Environment PlayHistoryService::defaultEnvironment() {
  Environment e;
  e.strip = []() -> PlayHistoryStrip* {
    MainWindowController* controller = mainController();
    return controller != nullptr ? controller->playHistoryStrip() : nullptr;
  };
  e.currentFileKind = [] { return VipPrivilegeManager::shared().currentFileKind(); };
  e.host = [] { return VipPrivilegeManager::shared().drivespan(); };
  e.printLine = [](const QString& line) {
    const QByteArray text = line.toUtf8() + '\n';
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
    // Standard output is buffered when it is piped, so the line is flushed at once.
    std::fflush(stdout);
  };
  e.scheduler = &jv::rx::MainThreadScheduler::instance();
  return e;
}

namespace {
jv::SharedInstance<PlayHistoryService>& instance() {
  static jv::SharedInstance<PlayHistoryService> shared([] {
    return std::make_unique<PlayHistoryService>(PlayHistoryService::defaultEnvironment());
  });
  return shared;
}
}  // namespace

PlayHistoryService& PlayHistoryService::shared() { return instance().get(); }

void PlayHistoryService::resetShared(std::unique_ptr<PlayHistoryService> replacement) {
  instance().reset(std::move(replacement));
}

PlayHistoryService::PlayHistoryService(Environment environment) : env_(std::move(environment)) {
  // The scan sits before the debounce, so a request is compared with the one just before it even
  // if that one never settles. last_ may change only after the comparison.
  cancelBag.insert(reloadPlaylist.subscribe([this](const FileKind& kind) {
    const bool sameFolder = folderOf(last_) == folderOf(kind);
    last_ = kind;
    scanned_.onNext(Request{kind, sameFolder, ++requests_});
  }));
  cancelBag.insert(jv::rx::subscribeDebounced<Request>(
      scanned_, kSettleMs, *env_.scheduler, [this](const Request& request) { run(request); }));
}

// Answers still under way hold a weak_ptr to alive_ and check it before they touch this.
PlayHistoryService::~PlayHistoryService() {
  *alive_ = false;
  cancelBag.disposeAll();
}

void PlayHistoryService::run(const Request& request) {
  PlayHistoryStrip* strip = env_.strip();
  if (strip == nullptr) return;
  auto select = [&] {
    strip->showPlaylist();
    strip->select(request.kind);
  };
  // With an empty strip there is nothing to select, so even the same folder goes on to the fetch.
  if (request.sameFolder && !strip->isEmpty()) return select();
  const std::optional<FileKind> current = env_.currentFileKind();
  const auto* cloud = current ? std::get_if<CloudFile>(&*current) : nullptr;
  if (cloud == nullptr || !cloud->file.id) return select();
  const std::shared_ptr<HostBridge> host = env_.host();
  if (!host) return;
  // The check of alive_ runs on the main queue, in one job with applyPlaylist, so a service
  // destroyed on the main thread can't vanish between the two.
  std::weak_ptr<bool> alive = alive_;
  const quint64 number = request.number;
  host->getPlaylist(
      *cloud->file.id, [this, alive, number](std::optional<std::vector<DriveFileEntity>> files,
                                             const QString& error) {
        // The task goes on on the main thread.
        jv::MainQueue::shared().async([this, alive, number, files = std::move(files), error] {
          if (auto a = alive.lock(); a && *a) applyPlaylist(number, files, error);
        });
      });
}

void PlayHistoryService::applyPlaylist(quint64 number,
                                       const std::optional<std::vector<DriveFileEntity>>& files,
                                       const QString& error) {
  // Comes before the number check, so an outdated request's error is still printed.
  if (!files) {
    env_.printLine(QStringLiteral("error = ") + error);
    return;
  }
  // A newer request has come in since: its own task decides the strip.
  if (number != requests_) return;
  if (files->empty()) return;
  // Asked for again, since the strip may have gone during the fetch.
  PlayHistoryStrip* strip = env_.strip();
  if (strip == nullptr) return;
  std::vector<FileKind> kinds;
  kinds.reserve(files->size());
  for (const DriveFileEntity& file : *files) kinds.push_back(CloudFile{file, std::nullopt});
  strip->updatePlaylistLayout();
  strip->setPlaylist(kinds, env_.currentFileKind());
}
