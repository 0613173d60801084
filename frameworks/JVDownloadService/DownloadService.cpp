#include "JVDownloadService/DownloadService.h"

#include "JVDownloadService/CloudFileActionService.h"
#include "JVLogger/GlobalLoggers.h"
#include "JVPlayInfo/PlayInfo.h"
#include "JVPlayerCore/OrbPlayerManager.h"
#include "platform/MainQueue.h"
#include "platform/reactive/Throttle.h"

namespace {

constexpr qint64 kRefreshWindowMs = 5000;

void logError(const QString& message) {
  if (logger().logLevel() > Logger::Level::error) return;
  logger().handler().log(Logger::Level::error, message, nullptr, QStringLiteral("JVDownloadService"),
                         QStringLiteral(__FILE__), QStringLiteral("subscribeVodObservers()"),
                         __LINE__);
}

struct CloudMedia {
  QString fileId;
  QString mediaId;

  // The media being played, when it is a cloud media.
  static std::optional<CloudMedia> current() {
    if (PlayInfo::fileId.isEmpty() || PlayInfo::mediaId.isEmpty()) return std::nullopt;
    return CloudMedia{PlayInfo::fileId, PlayInfo::mediaId};
  }
  bool isStillPlaying() const {
    return PlayInfo::fileId == fileId && PlayInfo::mediaId == mediaId;
  }
};

// The link of the first media with `mediaId`; none when the list is absent,
// holds no such media, or that media has no link.
std::optional<CloudFileActionService::FileLink> linkOf(
    const CloudFileActionService::FileEntity& entity, const QString& mediaId) {
  if (!entity.medias) return std::nullopt;
  for (const auto& media : *entity.medias) {
    if (media.media_id == mediaId) return media.link;
  }
  return std::nullopt;
}

// Asks for the links of `media` and hands a link that is still wanted to
// `apply`, on the main thread.
void requestLink(CloudFileActionService& links, const CloudMedia& media, const QString& errorPrefix,
                 std::function<void(const CloudFileActionService::FileLink&)> apply) {
  links.getFileInfo(media.fileId, [media, errorPrefix, apply](
                                      const CloudFileActionService::Result& result) {
    jv::MainQueue::shared().async([media, errorPrefix, apply, result] {
      if (const auto* error = std::get_if<CloudFileActionService::GetFileError>(&result)) {
        logError(errorPrefix + error->message);
        return;
      }
      if (!media.isStillPlaying()) return;  // another media has been opened since
      const auto link = linkOf(std::get<CloudFileActionService::FileEntity>(result), media.mediaId);
      if (link) apply(*link);
    });
  });
}

}  // namespace

DownloadService& DownloadService::shared() {
  static DownloadService service;
  return service;
}

void DownloadService::setup(const QString& applicationSupportPath) { supportPath_ = applicationSupportPath; }

std::vector<jv::rx::Disposable> DownloadService::subscribeVodObservers() {
  return subscribeVodObservers(OrbPlayerManager::shard(), CloudFileActionService::shared(),
                               jv::rx::MainThreadScheduler::instance());
}

std::vector<jv::rx::Disposable> DownloadService::subscribeVodObservers(
    OrbPlayerManager& manager, CloudFileActionService& links, jv::rx::Scheduler& scheduler) {
  PlayerCore* player = &manager.player();

  jv::rx::Disposable opened = manager.delegate().didOpen.subscribe([player, &links](bool ok) {
    if (!ok) return;
    const auto media = CloudMedia::current();
    if (!media) return;
    requestLink(links, *media, QStringLiteral("setVideoControlAccToken: error: "),
                [player](const CloudFileActionService::FileLink& link) {
                  player->setPlay(PlayCommand::Setter::setVideoControlAccToken(link.token));
                });
  });

  jv::rx::Disposable refreshed = jv::rx::subscribeThrottled<jv::rx::Unit>(
      manager.delegate().refreshVideoControlURL, kRefreshWindowMs, scheduler,
      [player, &links](const jv::rx::Unit&) {
        const auto media = CloudMedia::current();
        if (!media) return;
        requestLink(links, *media, QStringLiteral("refreshVideoControlURL: error: "),
                    [player](const CloudFileActionService::FileLink& link) {
                      player->setPlay(PlayCommand::Setter::updateVideoControlURL(link.url));
                      player->setPlay(PlayCommand::Setter::setVideoControlAccToken(link.token));
                    });
      });

  return {opened, refreshed};
}
