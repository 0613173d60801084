#include "Setting/PlayerHelpers.h"

#include <QDateTime>
#include <QUrl>
#include <QVariantMap>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>

#include "JVPlayerCore/OrbPlayerManager.h"
#include "JVPublic/Common.h"
#include "platform/SystemLog.h"
#include "platform/orbplayer/MediaInfo.h"
#include "JVPlayerCore/PlayerContext.h"

namespace player_helpers {

bool isMusic(int videoWidth, int videoHeight) { return videoWidth == 0 || videoHeight == 0; }

bool isPlayingState(qint64 state) {
  return !(state == PlayerContext::State::ready || state == PlayerContext::State::openning ||
           state == PlayerContext::State::closing || state == 100);
}

bool getIsMusic() {
  OrbPlayerManager& manager = OrbPlayerManager::shard();
  return isMusic(manager.orbPlayerGetVideoWidth(), manager.orbPlayerGetVideoHeight());
}

bool getisPlaing() { return isPlayingState(OrbPlayerManager::shard().orbPlayerGetState()); }

void addPlayItemToFile(const QString& path, double duration) {
  const QVariantMap entry{{QStringLiteral("filePath"), path},
                          {QStringLiteral("position"), 0},
                          {QStringLiteral("duration"), duration},
                          {QStringLiteral("playdate"), QDateTime::currentDateTime()}};
  // Under the history's lock, so a save running at the same time keeps it.
  Common::shared().modifyPlayHistory([&](QVariantList& list) { list.prepend(entry); });
}

std::optional<QImage> getThumbnailFromVideo(const QString& path, double seconds) {
  // Whole seconds, as a time with timescale 1; a time that is not a finite
  // number counts as 0.
  const double whole =
      std::isfinite(seconds) && seconds > 0 ? std::floor(std::min(seconds, 2.0e6)) : 0;
  std::shared_ptr<MediaInfo> info = MediaInfo::initWithMediaPath(path);
  std::optional<QImage> result;
  if (info) {
    std::mutex mutex;
    std::condition_variable delivered;
    bool done = false;
    // The extractor takes the key frame at or before the time; 1 ms stands
    // for 0 so that it is not read as "the whole media".
    const int ms = whole > 0 ? static_cast<int>(whole * 1000) : 1;
    info->keyImgWithWidth(100, 80, 1, ms,
                          [&](const std::optional<QImage>& image, qint64, bool isLast) {
                            std::lock_guard<std::mutex> lock(mutex);
                            if (image) result = image;
                            if (isLast) {
                              done = true;
                              delivered.notify_all();
                            }
                          });
    std::unique_lock<std::mutex> lock(mutex);
    // A file the extractor cannot read ends its worker without a delivery:
    // the wait looks at its end now and then.
    while (!delivered.wait_for(lock, std::chrono::milliseconds(20),
                               [&] { return done || info->finished(); })) {
    }
    lock.unlock();
    info->destroy();
  }
  if (!result) {
    // One line in the system log whatever the logger's level; a link is
    // written without its user information and query.
    const QString shown =
        path.contains(QLatin1String("://"))
            ? QUrl(path).toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment)
            : path;
    jv::SystemLog::shared()->write(
        QStringLiteral("com.jivcloud.jivplayer"), QStringLiteral("default"),
        jv::SystemLog::Type::Default,
        QStringLiteral("getThumbnailFromVideo: no picture in %1 at %2 s").arg(shown).arg(whole));
  }
  return result;
}

}  // namespace player_helpers
