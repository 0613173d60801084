// The play state machine: the engine's status operations.
#include <cstdio>

#include "Controller/PlaybackController.h"
#include "JVBasicService/LocalizableManager.h"
#include "JVPlayInfo/PlayInfo.h"
#include "JVPublic/Common.h"
#include "Main/AllocatorTuning.h"
#include "Main/BundleManager.h"
#include "Main/DataStaticManager.h"
#include "Main/ShellNotifications.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/SystemLog.h"
#include "platform/orbplayer/OrbLogText.h"
#include "platform/orbplayer/OrbConfigId.h"
#include "JVPlayerCore/PlayerContext.h"
#include "JVPlayerCore/PlayerResult.h"

namespace {

void systemLog(const QString& line) {
  jv::SystemLog::shared()->write(QStringLiteral("com.jivcloud.jivplayer"),
                                 QStringLiteral("default"), jv::SystemLog::Type::Default, line);
}

bool isNetworkOrigin() {
  return PlayInfo::urlFrom == URLOpenFrom::playWhileDownloading ||
         PlayInfo::urlFrom == URLOpenFrom::onlineSite ||
         PlayInfo::urlFrom == URLOpenFrom::cloudFile;
}

}  // namespace

void PlaybackController::audioAnimationRule(std::optional<qint64> state) {
  // The visible container is asked first: the engine's video size is a
  // synchronous query that waits while the engine sets its video output up.
  const bool plays = view_.isAudioContainerVisible() &&
                     (engine_.videoWidth() == 0 || engine_.videoHeight() == 0) &&
                     (state ? *state : engine_.state()) == 4;
  view_.setAudioAnimationPlaying(plays);
}

void PlaybackController::onStateChanged(qint64 state) {
  audioAnimationRule(state);
  // Whichever window started the change, the mini window shows it.
  if (state >= PlayerContext::State::pausing && state <= PlayerContext::State::play)
    view_.updateMiniPlayButton();
  if (state == PlayerContext::State::closing) std::fputs("player is about to close\n", stdout);
}

void PlaybackController::onOpenFailed() {
  // No picture is coming: what waited for it runs now.
  firstPictureWaitOver();
  audioAnimationRule(std::nullopt);
  pauseAtEndOf_.reset();
  DataStaticManager& stats = DataStaticManager::shared();
  stats.openFileError();
  stats.dataStatic_play_startUpWithIsSuccess(false);
  stats.dataStatic_Vorl_openfail();
  if (PlayInfo::urlFrom == URLOpenFrom::onlineSite) {
    QVariantMap info;
    info.insert(QStringLiteral("paths"), QStringList{PlayInfo::filePath.value_or(QString())});
    jv::NotificationCenter::defaultCenter().post(
        QString::fromLatin1(ShellNotifications::openSkarvelDownload), QVariant(), info);
  }
  // The failure's own text: what was found before the engine was asked, or
  // the reason libmpv gave.
  // (A network media whose end overtook its opening, having played
  // nothing from a server that cannot seek, fails for that.)
  const OpenFailure failure = refusedOpen_ ? *std::exchange(refusedOpen_, std::nullopt)
                              : engine_.lastEndedUnplayedUnseekable()
                                  ? OpenFailure::serverRefusesSeeking()
                                  : OpenFailure::fromEngine(engine_.lastOpenError(), strVideoURL);
  lastOpenFailure = failure;
  const OpenFailure::Localizer localized = [](const QString& key) {
    return LocalizableManager::string(key);
  };
  if (!reportOpenFailureOnStderr.isEmpty() && reportOpenFailureOnStderr == strVideoURL) {
    const QString line =
        failure.terminalLine(orbRedactLinks(strVideoURL), localized) + QLatin1Char('\n');
    std::fputs(line.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
    reportOpenFailureOnStderr.clear();
  }
  // The user hears of the failure, unless a newer request is already on its
  // way. The engine settles into its ready state first.
  if (openUnderWay()) return;
  const QString message = failure.message(localized);
  after(100, [this, message] {
    if (openUnderWay()) return;
    playFinishUpdateUIWithError(message);
  });
}

void PlaybackController::onCloseCompleted() {
  audioAnimationRule(std::nullopt);
  const bool hadOpened = mediaOpened_;
  mediaOpened_ = false;
  if (bisLastVideoClosing) {
    bisLastVideoClosing = false;
    // The request that waited for the close is the current one.
    openFile(strVideoURL, 0.2);
    return;
  }
  // The media ended (or was closed) with nothing waiting to open after it.
  if (hadOpened && !openUnderWay()) avPlayerPalyToEnd();
}

void PlaybackController::onOpenSucceeded() {
  mediaOpened_ = true;
  // The media the player was started for has opened: later failures are
  // the window's alone.
  reportOpenFailureOnStderr.clear();
  DataStaticManager::shared().dataStatic_play_startUpWithIsSuccess(true);
  if (PlayInfo::urlFrom == URLOpenFrom::playWhileDownloading ||
      PlayInfo::urlFrom == URLOpenFrom::cloudFile) {
    BundleManager::shared().getVorlDataStatic(false);
  }
  // The play start resets the per-file settings (speed, rotation, offsets)
  // now, before the engine goes on to report the media playing: a setting
  // made once it plays is never undone by a reset that was still waiting
  // for its turn.
  jv::NotificationCenter::defaultCenter().post(QString::fromLatin1(ShellNotifications::playStart));
  after(0, [this] {
    openSuccessStartToPlay();
    view_.hidePlayError();
  });
  loopStep_.playStarted();
  after(500, [this] { updatePlayerCtrlBarlInfo(); });
  systemLog(QStringLiteral("orbPlayerOpenSuccess"));
}

void PlaybackController::onPlayError(const PlayerError& error) {
  Common::log(QStringLiteral("showPlayError errorId = ") +
              (error.errorId ? QString::number(*error.errorId) : QStringLiteral("none")));
  view_.showPlayError(error, !(engine_.videoWidth() == 0 || engine_.videoHeight() == 0));
}

void PlaybackController::onFirstFrameRender() {
  view_.firstFrameShown();
  // What waited for the picture starts after this turn, the picture shown.
  after(0, [this] { firstPictureWaitOver(); });
  after(0, [this] {
    restoreSettingAtFirstFrame();
    changeWindowSizeWith();
  });
  after(allocator_tuning::kReturnFreeAfterMs, [] { allocator_tuning::returnFree(); });
}

void PlaybackController::onSeekCompleted() {
  isSeekCompleted = true;
  // A seek starts the play towards the end anew.
  loopStep_.playStarted();
  after(0, [this] {
    audioAnimationRule(std::nullopt);
    if (engine_.state() != 3) updatePlayerCtrlBarlInfo();
  });
}

void PlaybackController::onRelease(const QString& result) {
  // Only the media's own end is owed the loop mode's step; a close or a
  // failure is not.
  endedByItself_ = PlayerResult(result).kind() == PlayerResult::Case::autoCompleted;
  after(0, [this] {
    jv::NotificationCenter::defaultCenter().post(
        QString::fromLatin1(ShellNotifications::playComplete));
    audioAnimationRule(std::nullopt);
  });
  PlayInfo::onRelease =
      (now().toMSecsSinceEpoch() / 1000.0 - PlayInfo::onGetPlayUrlComplete) * 1000.0;
  Common::report(QStringLiteral("onRelease"));
  DataStaticManager& stats = DataStaticManager::shared();
  stats.dataStatic_Vorl_optimizeData();
  if (PlayInfo::isError) return;
  int endCode = 2;
  if (view_.isWindowVisible() && !bisLastVideoClosing) endCode = PlayInfo::errorCode >= 0 ? 1 : 0;
  stats.dataStatic_Play_endPlay(endCode);
}

void PlaybackController::onBufferProgress(double percent) {
  if (isCastting) return;
  const qint64 whole = static_cast<qint64>(percent);
  view_.setLoadingPercent(whole);
  if (!isNetworkOrigin()) return;
  systemLog(QStringLiteral("orbPlayerOnBufferProgress = ") + QString::number(percent));
  BundleManager::shared().setBufferProgress(whole);
  if (percent < 100) {
    // The text follows the download speed while buffering lasts.
    view_.loadingShow(QString());
    view_.startBufferTimer();
  } else {
    view_.loadingDismiss();
    view_.stopBufferTimer();
  }
  if (percent == 0 && percent != bufferProgressValue) {
    PlayInfo::bufferTimes += 1;
    PlayInfo::bufferStartTime = now();
  }
  bufferProgressValue = percent;
  if (percent != 100) return;
  if (!bisEverOpenSuccess) loadPlayerTime = (scheduler_.nowMs() - startPlayerTime) / 1000.0;
  bisEverOpenSuccess = true;
  if (PlayInfo::bufferStartTime) {
    PlayInfo::bufferDuration += PlayInfo::bufferStartTime->msecsTo(now());
  }
}

void PlaybackController::onShowSubtitles(const QList<OrbSubtitle>& items) {
  later("showSubtitleArray");
  view_.showSubtitleArray(items);
}

void PlaybackController::setPlayerDirectoryCacheConfig(const UserConfig& user) {
  engine_.setConfig(OrbConfigId::doubleReading,
                    user.playerDoubleIO ? QStringLiteral("1") : QStringLiteral("0"));
  if (!user.playerDirectoryCache) {
    engine_.setConfig(OrbConfigId::diskCache, QStringLiteral("0"));
    return;
  }
  const QString folder =
      jv::Paths::applicationSupportDirectory() + QStringLiteral("/JivPlayer/.cachePath");
  Common::shared().createDir(folder);
  engine_.setConfig(OrbConfigId::diskCache, QStringLiteral("1"));
  engine_.setConfig(OrbConfigId::cacheFolder, folder + QStringLiteral("/cache"));
  engine_.setConfig(OrbConfigId::cacheMaxBytes, QString::number(user.dirMaxCacheBytes));
  engine_.setConfig(OrbConfigId::retainCache,
                    user.dirRetainCacheAfter ? QStringLiteral("1") : QStringLiteral("0"));
  engine_.setConfig(OrbConfigId::cacheFolderSize, QString::number(user.dirCacheTotalSizeBytes));
}
