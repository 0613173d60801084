/*
 * Turns commands from the host into player actions and sends player events back over the host
 * bridge. A play request hops to the main queue, waits 100 ms on the scheduler, stores the file
 * kind and the user, builds the request from them, then hops once more to post it. Many outside
 * effects go through the injected services, so they can be replaced. The bridge, the user, the
 * file kind and the listener list each have their own mutex, and listeners are called after the
 * list's lock is released.
 */
#include "Main/VipPrivilegeManager.h"

#include <QCoreApplication>
#include <QWidget>

#include "Main/PlayRequest.h"
#include "JVBasicService/LocalizableManager.h"
#include "JVLogger/GlobalLoggers.h"
#include "JVLogger/Logger.h"
#include "JVPlayerCore/OrbPlayerManager.h"
#include "JVPublic/Common.h"
#include "Main/MainController.h"
#include "Main/PlayHistoryService.h"
#include "Main/ShellNotifications.h"
#include "Thumbnail/ThumbnailManager.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/SharedInstance.h"
#include "platform/SystemLog.h"

namespace {

// A function-local static, so it is built on first use and its construction is thread-safe.
jv::SharedInstance<VipPrivilegeManager>& instance() {
  static jv::SharedInstance<VipPrivilegeManager> shared(
      [] { return std::make_unique<VipPrivilegeManager>(VipPrivilegeManager::defaultServices()); });
  return shared;
}

const QString kCloudPlay = QStringLiteral("cloud-play");

}  // namespace

VipPrivilegeManager& VipPrivilegeManager::shared() { return instance().get(); }

void VipPrivilegeManager::resetShared(std::unique_ptr<VipPrivilegeManager> replacement) {
  instance().reset(std::move(replacement));
}

VipPrivilegeManager::Services VipPrivilegeManager::defaultServices() {
  Services s;
  s.activateApplication = [] {
    // Raising the window is the closest Linux has to activating the app.
    if (MainWindowController* c = mainController(); c && c->window()) {
      c->window()->raise();
      c->window()->activateWindow();
    }
  };
  s.resolveResolutionPreference = [](const FileKind& kind) { return kind; };
  // Queued, so the caller gets control back without waiting for the quit.
  s.terminateApplication = [] { jv::MainQueue::shared().async([] { QCoreApplication::quit(); }); };
  // The player core is main-thread only: host events arrive on the bridge's
  // threads, so the level change goes through the main queue.
  s.setEngineLogLevel = [](int level) {
    jv::MainQueue::shared().async([level] {
      OrbPlayerManager::shard().orbPlayerSetLogLevel(static_cast<OrbLogGrade>(level));
    });
  };
  // Runs on the calling thread with no hop, so callers must already be on the main thread.
  s.closeEngine = [] { OrbPlayerManager::shard().orbPlayerClose(); };
  s.setLanguage = [](const QString& code) {
    LocalizableManager::shareInstance().setLanguage(code);
  };
  s.reloadPlaylist = [](const FileKind& kind) {
    PlayHistoryService::shared().reloadPlaylist.onNext(kind);
  };
  s.saveLastPlayInfo = [](const QString& path, double position, double duration,
                          const QImage& image) {
    Common::shared().saveLastPlayInfoForLocalFile(path, position, duration, image);
  };
  s.localizedString = [](const QString& key) { return LocalizableManager::string(key); };
  s.makeBridge = [] { return makeHostBridge(); };
  s.scheduler = &jv::rx::MainThreadScheduler::instance();
  return s;
}

VipPrivilegeManager::VipPrivilegeManager(Services services) : services_(std::move(services)) {}

std::shared_ptr<HostBridge> VipPrivilegeManager::drivespan() {
  std::lock_guard<std::mutex> guard(bridgeMutex_);
  // The lock is held while the bridge is made, so two first callers get the same one. The factory
  // must not call drivespan() itself, because this mutex is not recursive. A null result is not
  // kept as final: the next call tries again.
  if (!drivespan_) drivespan_ = services_.makeBridge();
  return drivespan_;
}

// Returns a copy, so the caller can read it after the lock is gone.
std::optional<DriveUserInfo> VipPrivilegeManager::currentUserInfo() const {
  std::lock_guard<std::recursive_mutex> guard(userMutex_);
  return currentUserInfo_;
}

void VipPrivilegeManager::setCurrentUserInfo(std::optional<DriveUserInfo> user) {
  std::lock_guard<std::recursive_mutex> guard(userMutex_);
  currentUserInfo_ = std::move(user);
}

// Gives no value both when there is no user and when the user has no id.
std::optional<QString> VipPrivilegeManager::currentUserId() const {
  const std::optional<DriveUserInfo> user = currentUserInfo();
  if (!user) return std::nullopt;
  return user->userId;
}

// Swaps the value under the lock and does the slow work after it, so code reached from there can
// take the lock again. Old and new kinds are not compared: setting the same local file twice saves
// and empties the thumbnails again.
void VipPrivilegeManager::setCurrentFileKind(std::optional<FileKind> kind) {
  std::optional<FileKind> old;
  {
    std::lock_guard<std::mutex> guard(fileKindMutex_);
    // A moved-from optional still holds a value, so the next line must assign the new kind before
    // the lock is released.
    old = std::move(currentFileKind_);
    currentFileKind_ = std::move(kind);
  }
  // Position and duration come from the window controller, so this must run while it still
  // describes the old file; playFile posts the new request only afterwards. Without a controller
  // or an image nothing is saved.
  if (old && std::holds_alternative<LocalFile>(*old)) {
    if (MainWindowController* c = mainController()) {
      if (std::optional<QImage> image = c->getThumImageByPosition()) {
        services_.saveLastPlayInfo(std::get<LocalFile>(*old).path, c->playTimeinterval(),
                                   c->allTimeinterval(), *image);
      }
    }
  }
  // Emptied after the save, and on every change, including one to no file.
  ThumbnailManager::shard().removeAll();
  jv::SystemLog::shared()->write(QStringLiteral("com.jivcloud.jivplayer"),
                                 QStringLiteral("default"), jv::SystemLog::Type::Default,
                                 QStringLiteral("removeAll "));
}

// Reads the user through currentUserInfo(), so the user must be set before the call. Besides
// building the request it may record the start position of a cloud file.
std::optional<PlayRequest> VipPrivilegeManager::playRequest(const std::optional<FileKind>& kind,
                                                            double position, bool flag) {
  if (!kind) return std::nullopt;
  PlayRequest request;
  request.addToPlaylist = true;
  request.playSource = PlaySource::unknown;
  // A local file needs only its path and origin; position and flag are ignored, and the remaining
  // fields keep their defaults.
  if (const LocalFile* local = std::get_if<LocalFile>(&*kind)) {
    request.url = local->path;
    request.urlFrom = URLOpenFrom::local;
    return request;
  }
  const CloudFile& cloud = std::get<CloudFile>(*kind);
  const std::optional<DriveFileMedia> media = cloud.file.media(cloud.resId);
  QString url = kCloudPlay;
  // A media without a link keeps the fixed cloud-play text as its url, while its id and name are
  // still passed on below.
  if (media && media->link && media->link->url) url = *media->link->url;
  const std::optional<DriveUserInfo> user = currentUserInfo();
  request.url = url;
  request.urlFrom = URLOpenFrom::cloudFile;
  request.fileId = cloud.file.id.value_or(QString());
  request.name = cloud.file.name.value_or(QString());
  request.type = QStringLiteral("100");
  request.gcid = cloud.file.hash.value_or(QString());
  // True only when there is a user whose VIP mark is present and true; an absent mark counts as
  // false.
  request.vip = user && user->isVip.value_or(false);
  request.userId = user ? user->userId.value_or(QString()) : QString();
  if (media && media->media_id) request.mediaId = *media->media_id;
  if (media && media->media_name) request.mediaName = *media->media_name;
  // Zero is a real position and a negative one means none. With flag set, the stored value stays:
  // after 0 is stored, a request for 40 with flag true leaves 0.
  if (!flag && position >= 0)
    lastCloudFilePlayPositionDic[cloud.file.id.value_or(QString())] = position;
  return request;
}

bool VipPrivilegeManager::playFile(const FileKind& kind, double position, bool flag,
                                   const std::optional<DriveUserInfo>& user) {
  // The arguments are captured by value because the references end when this call returns. The
  // manager is captured as a bare pointer and must outlive the queued steps.
  jv::MainQueue::shared().async([this, kind, position, flag, user] {
    services_.activateApplication();
    // Nothing cancels an earlier request, so two quick ones both run, each 100 ms after its own
    // start.
    services_.scheduler->schedule(100, [this, kind, position, flag, user] {
      const FileKind chosen = services_.resolveResolutionPreference(kind);
      setCurrentFileKind(chosen);
      // Must come before playRequest, which takes the VIP mark and user id from the stored user.
      setCurrentUserInfo(user);
      const std::optional<PlayRequest> request = playRequest(currentFileKind_, position, flag);
      if (!request) return;
      jv::MainQueue::shared().async([this, request = *request, chosen] {
        jv::NotificationCenter::defaultCenter().post(ShellNotifications::setVideoNewUrl,
                                                     QVariant::fromValue(request));
        services_.reloadPlaylist(chosen);
      });
    });
  });
  return true;
}

void VipPrivilegeManager::playClose() { services_.terminateApplication(); }

// Callers loop over this copy without the lock, so a listener may call addDelegate from its
// callback. One added that way first hears the next event.
std::vector<std::shared_ptr<VipPrivilegeProxy>> VipPrivilegeManager::delegatesSnapshot() const {
  std::lock_guard<std::mutex> guard(delegatesMutex_);
  return delegates_;
}

// The list does not check for duplicates: a listener added twice is told twice.
void VipPrivilegeManager::addDelegate(std::weak_ptr<VipPrivilegeDelegate> listener) {
  std::lock_guard<std::mutex> guard(delegatesMutex_);
  delegates_.push_back(std::make_shared<VipPrivilegeProxy>(std::move(listener)));
}

void VipPrivilegeManager::onDriveEvent(DriveEventType type, const QVariantMap& params) {
  switch (type) {
    case DriveEventType::login:
      for (const auto& d : delegatesSnapshot()) d->hostUserDidLogin();
      break;
    case DriveEventType::logout:
      for (const auto& d : delegatesSnapshot()) d->hostUserDidLogout();
      break;
    case DriveEventType::changeLanguage: {
      const QVariant value = params.value(QStringLiteral("value"));
      // Only a real string is accepted. A missing value is an invalid variant, and a number such
      // as 3 would otherwise convert to the text "3".
      if (value.typeId() == QMetaType::QString) services_.setLanguage(value.toString());
      break;
    }
    case DriveEventType::playerLogOpen:
      services_.setEngineLogLevel(1);
      break;
    case DriveEventType::playerLogClose:
      services_.setEngineLogLevel(0);
      break;
    case DriveEventType::unknown:
    case DriveEventType::close:
    case DriveEventType::changeTheme:
      break;
  }
}

void VipPrivilegeManager::driveDidConnect() {
  for (const auto& d : delegatesSnapshot()) d->hostDidConnect();
}

void VipPrivilegeManager::driveDidDisconnect() {
  for (const auto& d : delegatesSnapshot()) d->hostDidDisconnect();
}

// Shows the loading text, closes the engine, then asks the host to play the file. The host's
// answer is only logged: an empty result is an error, while false is logged as an ordinary answer.
void VipPrivilegeManager::playFile(const QString& fileId, const QString& resId) {
  if (MainWindowController* c = mainController()) {
    c->loadingShow(services_.localizedString(QStringLiteral("player_loading_title")));
  }
  services_.closeEngine();
  drivespan()->playCloudFile(fileId, resId, [](std::optional<bool> result, const QString& error) {
    if (result) {
      logger().debug(QStringLiteral("switchPlay: result = [%1]").arg(*result ? "true" : "false"));
    } else {
      logger().error(QStringLiteral("switchPlay: error = [%1]").arg(error));
    }
  });
}

void VipPrivilegeManager::appWillTerminalNotify() {
  // Clearing the kind first saves the position of a local file before the host hears of the close.
  setCurrentFileKind(std::nullopt);
  drivespan()->onPlayerEvent(PlayerEventType::close);
}

void VipPrivilegeManager::appFinishLaunchNotify() {
  // Makes the bridge if nothing has asked for it yet.
  drivespan()->onPlayerEvent(PlayerEventType::open);
}
