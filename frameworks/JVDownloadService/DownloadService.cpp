#include "JVDownloadService/DownloadService.h"

#include <QCoreApplication>
#include <chrono>
#include <future>

#include "JVDownloadService/CloudFileActionService.h"
#include "Corvekit/stat_report.h"
#include "JVDownloadService/ContextProvider.h"
#include "JVPublic/Common.h"
#include "JVLogger/GlobalLoggers.h"
#include "JVPlayInfo/PlayInfo.h"
#include "JVPlayerCore/OrbPlayerManager.h"
#include "platform/MainQueue.h"
#include "platform/orbplayer/OrbPlayerMac.h"
#include "platform/reactive/Throttle.h"

namespace {

constexpr qint64 kRefreshWindowMs = 5000;

void logError(const QString& message) {
  if (logger().logLevel() > Logger::Level::error) return;
  logger().handler().log(Logger::Level::error, message, nullptr,
                         QStringLiteral("JVDownloadService"), QStringLiteral(__FILE__),
                         QStringLiteral("subscribeVodObservers()"), __LINE__);
}

struct CloudMedia {
  QString fileId;
  QString mediaId;

  // The media being played, when it is a cloud media.
  static std::optional<CloudMedia> current() {
    if (PlayInfo::fileId.isEmpty() || PlayInfo::mediaId.isEmpty()) return std::nullopt;
    return CloudMedia{PlayInfo::fileId, PlayInfo::mediaId};
  }
  bool isStillPlaying() const { return PlayInfo::fileId == fileId && PlayInfo::mediaId == mediaId; }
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
  links.getFileInfo(media.fileId, [media, errorPrefix,
                                   apply](const CloudFileActionService::Result& result) {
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

namespace {

// The service hears the manager's events but acts on none of them.
class QuietDelegate : public corvekit::DownloadDelegate {
 public:
  void onSetupComplete(corvekit::DownloadManager&) override {}
  void onTaskCreate(const corvekit::TaskPtr&) override {}
  void onTaskDelete(const corvekit::TaskPtr&) override {}
  void onTaskStateChange(const corvekit::TaskPtr&) override {}
};

}  // namespace

DownloadService::DownloadService()
    : downloadManager(corvekit::DownloadManager::make(0)),
      delegate_(std::make_shared<QuietDelegate>()) {}

corvekit::DLSetupContext DownloadService::setupContext(const QString& path) {
  const ContextProvider::Context folders = ContextProvider::setupContext(path);
  const ContextProvider::Client client = ContextProvider::defaultClient();
  const ContextProvider::App app = ContextProvider::defaultApp();
  corvekit::DLSetupContext c;
  c.netType = corvekit::NetType::wifi;
  c.downloadContext.maxRunningTaskNumber = 3;
  c.downloadContext.downloadPath = folders.savePath.toStdString();
  c.downloadContext.sysPath = folders.sysPath.toStdString();
  c.downloadContext.statSavePath = folders.statPath.toStdString();
  c.downloadContext.configSavePath = folders.sysPath.toStdString();
  c.vipContext.appId = client.appId.toStdString();
  c.vipContext.clientName = client.name.toStdString();
  c.vipContext.clientVersion = client.version;
  c.appContext.appKey = app.key.toStdString();
  c.appContext.appName = app.name.toStdString();
  c.appContext.appVersion = app.version.toStdString();
  c.appContext.appTm = app.appTM.toStdString();
  c.appContext.reservedField = app.reservedField.toStdString();
  c.appContext.peerId = app.peerId.toStdString();
  c.appContext.guid = app.guid.toStdString();
  return c;
}

void DownloadService::setupOnFirstUse(const QString& path) {
  if (!storagePath_) storagePath_ = path;
}

void DownloadService::ensureSetUp() {
  if (didSetup || !storagePath_) return;
  auto ended = std::make_shared<std::promise<void>>();
  std::future<void> setUp = ended->get_future();
  setup(*storagePath_, [ended] { ended->set_value(); });
  // The engine reads its task store and starts its threads: well under a
  // second; a set-up that hangs is not waited for beyond this.
  setUp.wait_for(std::chrono::seconds(10));
}

void DownloadService::setup(const QString& path, std::function<void()> finished) {
  if (didSetup) return;
  didSetup = true;  // a failed set-up is not tried again
  downloadManager->setDelegate(delegate_);
  const ContextProvider::Context folders = ContextProvider::setupContext(path);
  if (const auto failure =
          Utility::ensureDirectoryExists({folders.sysPath, folders.statPath, folders.savePath})) {
    Common::error(QStringLiteral("setup download manager failed: ") + *failure);
    if (finished) finished();
    return;
  }
  // The engine stops before the process ends, whatever the set-up reached;
  // the play tasks of cloud media are released first, which clears their
  // cache files.
  if (QCoreApplication* app = QCoreApplication::instance()) {
    std::weak_ptr<corvekit::DownloadManager> manager = downloadManager;
    QObject::connect(app, &QCoreApplication::aboutToQuit, app, [manager] {
      OrbPlayerMac::endAllCloudPlay();
      if (auto m = manager.lock()) m->shutdown();
    });
  }
  const ContextProvider::StatReport stat = ContextProvider::statReport();
  corvekit::SetStatReportSettings({stat.productKey.toStdString(), stat.productName.toStdString(),
                                   stat.host.toStdString(), stat.port});
  downloadManager->setup(setupContext(path), [finished](corvekit::DownloadResult result) {
    if (result.isSuccess())
      Common::report(QStringLiteral("downloadManager.setup success"));
    else
      Common::error(QStringLiteral("downloadManager.setup failed"));
    if (finished) finished();
  });
}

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
