// The play state machine: construction, play requests and the open chain.
#include "Controller/PlaybackController.h"

#include <QFileInfo>

#include "Controller/ScreenMonitor.h"
#include "JVBasicService/LocalizableManager.h"
#include "JVPlayInfo/PlayInfo.h"
#include "JVPublic/Common.h"
#include "Main/BundleManager.h"
#include "Main/DataStaticManager.h"
#include "Setting/SettingService.h"
#include "platform/DefaultsStore.h"
#include "platform/Paths.h"
#include "platform/orbplayer/OrbLogText.h"
#include "platform/orbplayer/OrbConfigId.h"
#include "JVPlayerCore/PlayerContext.h"

// The engine's status operations, forwarded to the controller while it
// lives. The eleventh operation and the previous state are not used.
class PlaybackController::Receiver : public orbPlayerStatusDelegate {
 public:
  explicit Receiver(PlaybackController* owner) : owner_(owner) {}
  void orbPlayerOnStateChanged(qint64, qint64 state) override {
    if (owner_) owner_->onStateChanged(state);
  }
  void orbPlayerOpenFailed() override {
    if (owner_) owner_->onOpenFailed();
  }
  void orbPlayerPlayEnded() override {
    if (owner_) owner_->onCloseCompleted();
  }
  void orbPlayerOpenSuccess() override {
    if (owner_) owner_->onOpenSucceeded();
  }
  void orbPlayerOnVideoControlError(const PlayerError& error) override {
    if (owner_) owner_->onPlayError(error);
  }
  void orbPlayerFirstFrameRendered() override {
    if (owner_) owner_->onFirstFrameRender();
  }
  void orbPlayerSeekCompleted() override {
    if (owner_) owner_->onSeekCompleted();
  }
  void orbPlayerOnPlayComplete(const QString& result) override {
    if (owner_) owner_->onRelease(result);
  }
  void orbPlayerOnBufferProgress(double progress) override {
    if (owner_) owner_->onBufferProgress(progress);
  }
  void orbPlayerOnShowSubtitles(const QList<OrbSubtitle>& items) override {
    if (owner_) owner_->onShowSubtitles(items);
  }
  void orbPlayerOnOpenSucceeded() override {}
  PlaybackController* owner_;
};

PlaybackController::PlaybackController(PlaybackView& view, PlayerEngine& engine,
                                       jv::rx::Scheduler& scheduler)
    : view_(view),
      engine_(engine),
      scheduler_(scheduler),
      receiver_(std::make_shared<Receiver>(this)),
      epoch_(QDateTime::currentDateTime().addMSecs(-scheduler.nowMs())) {}

PlaybackController::~PlaybackController() {
  ScreenMonitor::forgetController(this);
  receiver_->owner_ = nullptr;
  for (auto* d : {&pendingOpen_, &infoTimer_, &replayViewTimer_}) {
    if (*d) (*d)->dispose();
  }
}

std::shared_ptr<orbPlayerStatusDelegate> PlaybackController::statusReceiver() const {
  return receiver_;
}

void PlaybackController::screenMonitorInit() {
  ScreenMonitor& monitor = ScreenMonitor::shard();
  monitor.initNotify();
  monitor.setMainController(this);
}

jv::rx::Disposable PlaybackController::after(qint64 ms, Task task) {
  std::weak_ptr<int> alive = alive_;
  return scheduler_.schedule(ms, [alive, task = std::move(task)] {
    if (!alive.expired()) task();
  });
}

void PlaybackController::waitForFirstPicture() {
  firstPicture_.opening();
  if (firstPictureBound_) firstPictureBound_->dispose();
  firstPictureBound_ = after(kFirstPictureWaitMs, [this] { firstPictureWaitOver(); });
}

void PlaybackController::firstPictureWaitOver() {
  if (firstPictureBound_) firstPictureBound_->dispose();
  firstPictureBound_.reset();
  firstPicture_.release();
}

QDateTime PlaybackController::now() const { return epoch_.addMSecs(scheduler_.nowMs()); }

void PlaybackController::markStage(const QString& stage, double& member) {
  PlayInfo::playState = stage;
  member = (now().toMSecsSinceEpoch() / 1000.0 - PlayInfo::onGetPlayUrlComplete) * 1000.0;
  PlayInfo::isHardwareAccelerate = false;
  Common::report(stage);
}

double PlaybackController::storedPlayPosition(const QString& path) const {
  return Common::shared().getPlayPositionForLocalFile(path);
}

bool PlaybackController::hostEnablesPlaySDKLog() const { return hostPlaySDKLogPreference(); }

bool PlaybackController::hostPlaySDKLogPreference() {
  // The host's preferences live in a defaults store of its own id.
  const jv::DefaultsStore host(jv::Paths::configHome() + QLatin1Char('/') +
                               Common::shared().MainAppBundleId + QStringLiteral("/defaults.json"));
  return host.boolean(QStringLiteral("enablePlaySDKLog"));
}

void PlaybackController::applyLogLevel(PlayerEngine& engine, bool hostEnablesLog) {
  if (hostEnablesLog) {
    if (engine.logLevel() != 1) engine.setLogLevel(1);
  } else {
    engine.setLogLevel(0);
  }
}

// ---------------------------------------------------------------------------
// Play requests

void PlaybackController::openNewVideoNotify(const QVariant& object) {
  if (object.metaType() == QMetaType::fromType<PlayRequest>()) {
    open(object.value<PlayRequest>());
    return;
  }
  if (!prepareOpen()) return;
  // 5-6.
  if (object.typeId() != QMetaType::QVariantMap) return;
  openRequested(PlayRequest::fromMap(object.toMap()));
}

void PlaybackController::open(PlayRequest request) {
  if (!prepareOpen()) return;
  openRequested(std::move(request));
}

bool PlaybackController::prepareOpen() {
  // 1. The engine's log level follows the host's preference.
  applyLogLevel(engine_, hostEnablesPlaySDKLog());
  waitForFirstPicture();
  // 2-3. Cast device search and a running cast.
  openNewVideoFileAndShamStopCast();
  // 4. No new media while an animated image is being captured.
  if (isGifMode) {
    view_.showAlert(QStringLiteral("提示"), QStringLiteral("请退出截动图再打开新视频。"),
                    QStringLiteral("确定"));
    return false;
  }
  return true;
}

void PlaybackController::openRequested(PlayRequest request) {
  Common::log(QStringLiteral("[QJMainWindowController openNewVideoNotify] start"));
  const QString url = request.url;
  if (url.isEmpty()) return;
  // 7. The media already loaded (playing or paused) is not opened again.
  const qint64 state = engine_.state();
  if (url == strVideoURL && isMediaLoaded(state)) {
    Common::log(QStringLiteral("[QJMainWindowController openNewVideoNotify] strVideoURL return"));
    return;
  }
  // This request replaces any open still waiting to run.
  supersedePendingOpen();
  // 8. Close what is open or opening; the media opening since launch only
  // when this request is for another one.
  const bool takesOver = takesOverLaunchOpen(url);
  if (launchOpen_ && !takesOver) {
    dropLaunchOpen();
    isOpenNewVideoFile = true;
  } else if (!strVideoURL.isEmpty() && isMediaLoaded(state)) {
    isOpenNewVideoFile = true;
    const int ret = engine_.close();
    Common::log(
        QStringLiteral("[QJMainWindowController openNewVideoNotify] orbPlayerClose ret = %1")
            .arg(ret));
  } else if (state == PlayerContext::State::openning && !takesOver) {
    const int ret = engine_.close();
    Common::log(
        QStringLiteral("[QJMainWindowController openNewVideoNotify] orbPlayerClose ret = %1")
            .arg(ret));
    isOpenNewVideoFile = true;
  }
  // 9-10.
  view_.setProgress(0);
  strVideoURL = url;
  const QString name = request.name.value_or(QString());
  const bool vip = request.vip.value_or(false);
  const PlaySource playSource = request.playSource.value_or(PlaySource::openDrag);
  urlFromValue = request.urlFrom.value_or(URLOpenFrom::local);
  qint64 taskId = 0, subTaskId = 0;
  if (!request.type) {
    taskId = request.taskId.value_or(0);
    subTaskId = request.subTaskId.value_or(0);
  }
  // 11. The statistics values of this playback.
  QVariantMap record;
  record.insert(QStringLiteral("playstateKey"), QStringLiteral("onGetPlayUrlComplete"));
  record.insert(QStringLiteral("playurlCompleteKey"),
                static_cast<qint64>(now().toMSecsSinceEpoch() / 1000));
  record.insert(QStringLiteral("startLoadTimeKey"), now());
  if (request.gcid) record.insert(QStringLiteral("gcidKey"), *request.gcid);
  if (request.cid) record.insert(QStringLiteral("cidKey"), *request.cid);
  record.insert(QStringLiteral("isVipKey"), vip ? QStringLiteral("1") : QStringLiteral("0"));
  record.insert(QStringLiteral("videoSourceKey"), static_cast<qint64>(playSource));
  record.insert(QStringLiteral("filePathKey"), url);
  record.insert(QStringLiteral("fileNameKey"), name.isEmpty() ? QFileInfo(url).fileName() : name);
  record.insert(QStringLiteral("urlFromKey"), static_cast<qint64>(urlFromValue));
  if (request.fileId) record.insert(QStringLiteral("fileId"), *request.fileId);
  record.insert(QStringLiteral("mediaId"), request.mediaId.value_or(QString()));
  record.insert(QStringLiteral("mediaName"), request.mediaName.value_or(QString()));
  if (taskId > 0) {
    record.insert(QStringLiteral("taskId"), taskId);
    record.insert(QStringLiteral("subTaskId"), subTaskId);
  }
  PlayInfo::tempDic = record;
  Common::report(QStringLiteral("onGetPlayUrlComplete"));
  // 12. History playlist.
  if (request.addToPlaylist && urlFromValue == URLOpenFrom::local) {
    updateHistoryPlayList({url}, true, url);
  }
  // 13-14.
  updateControlViewState();
  updateControlFloatingViewPosition();
  view_.setStartScreenVisible(false);
  startPlayerTime = scheduler_.nowMs();
  loadPlayerTime = 0;
  initVideoFile(url);
  // 15-16.
  if (isCastting) startCastWhenNewVideoPlayer();
  view_.showWindow();
}

void PlaybackController::showMainWindowNotify() {
  if (isPlayStateBeforeClose) {
    isPlayStateBeforeClose = false;
    pauseChangeToplay();
    if (PlayInfo::invalidPlayStartTime) {
      PlayInfo::invalidPlayDuration += PlayInfo::invalidPlayStartTime->msecsTo(now());
      PlayInfo::invalidPlayStartTime.reset();
    }
  }
  setTouchbarButtonState(isMediaLoaded(engine_.state()));
  view_.showWindow();
}

void PlaybackController::initVideoFileNotify(const QVariant& object) {
  Common::log(QStringLiteral("QJMainWindowController initVideoFileNotify] start"));
  if (object.isValid() && object.toString() == strVideoURL) {
    Common::log(QStringLiteral("[QJMainWindowController initVideoFileNotify] openVideoURL = %1")
                    .arg(orbRedactLinks(strVideoURL)));
  } else {
    view_.setPlayerButtonEnabled(false);
  }
}

void PlaybackController::updateRenderAtPlay() {
  PlayInfo::startLoadTime = now();
  const qint64 position = engine_.position();
  if (!strVideoURL.isEmpty()) {
    if (isOpenNewVideoFile) return;
    isOpenNewVideoFile = true;
    engine_.close();
    engine_.removeAllFilter();
    view_.setProgress(0);
  }
  supersedePendingOpen();
  engine_.setConfig(OrbConfigId::renderer, QString::number(SettingService::renderer()));
  if (urlFromValue == URLOpenFrom::playWhileDownloading)
    BundleManager::shared().setBufferProgress(0);
  view_.setStartScreenVisible(false);
  startPlayerTime = scheduler_.nowMs();
  loadPlayerTime = 0;
  openFilesInProgress();
  const double delay = engine_.state() == 0 ? 0.2 : 0.8;
  reOpenFile(strVideoURL, delay);
  switchSeekPosition.reset();
  after(static_cast<qint64>((delay + 0.5) * 1000), [this, position] {
    // A reopen slower than the wait has not loaded yet and refuses the
    // seek: its open success seeks instead.
    if (engine_.setPosition(position, true) != 0 && isChangingRenderer)
      switchSeekPosition = position;
  });
}

void PlaybackController::avPlayerPalyToEnd() {
  after(100, [this] {
    // A request made meanwhile owns the window now.
    if (openUnderWay() || engine_.state() == 1) return;
    // The loop mode's step is owed to a media that reached its end before
    // the progress tick took it; after the tick took it the end adds nothing.
    if (endedByItself_)
      clipEnd_ = loopStep_.ended() ? end_of_clip::ClipEnd::owed : end_of_clip::ClipEnd::taken;
    // The end-of-media text, in the user's language; a media that never
    // played did not finish but failed, and says why.
    if (engine_.lastEndedUnplayedUnseekable()) {
      playFinishUpdateUIWithError(OpenFailure::serverRefusesSeeking().message(
          [](const QString& key) { return LocalizableManager::string(key); }));
    } else {
      playFinishUpdateUIWithError(
          LocalizableManager::string(QStringLiteral("player_finished_title")));
    }
    clipEnd_ = end_of_clip::ClipEnd::none;
  });
}

void PlaybackController::windowWillClose() {
  const qint64 state = engine_.state();
  Common::log(QStringLiteral("keyPressPlayForward state = %1").arg(state));
  if (state >= PlayerContext::State::pausing && state <= PlayerContext::State::play)
    reportCloudFileProgressEventWithFinish(false);
  // Play to completion: a closed window never goes on to a next media.
  engine_.setConfig(OrbConfigId::playToCompletion, QStringLiteral("1"));
  // An open still waiting for its delay would bring the media back.
  supersedePendingOpen();
  if (launchOpen_) {
    dropLaunchOpen();
    return;
  }
  if (state != PlayerContext::State::ready && state != PlayerContext::State::closing) {
    const int result = engine_.close();
    Common::log(QStringLiteral("windowWillClose result = %1").arg(result));
  }
}

void PlaybackController::avPlayerPalyJumpFail() {
  after(100, [this] {
    playFinishUpdateUIWithError(
        LocalizableManager::string(QStringLiteral("player_jump_failed_title")));
  });
}

// ---------------------------------------------------------------------------
// The open chain

bool PlaybackController::initVideoFile(const QString& url) {
  Common::log(QStringLiteral("initVideoFile"));
  if (url.isEmpty()) {
    DataStaticManager::shared().dataStatic_play_startUpWithIsSuccess(false);
    return false;
  }
  openFilesInProgress();
  const qint64 state = engine_.state();
  if (state == PlayerContext::State::closing) {
    // The open resumes when the engine reports the end of the close.
    bisLastVideoClosing = true;
    return true;
  }
  // The media opening since launch is this one: nothing to wait for.
  const bool idle = state == PlayerContext::State::ready || takesOverLaunchOpen(url);
  openFile(url, idle ? 0 : 0.8);
  return true;
}

void PlaybackController::openFilesInProgress() {
  view_.setOpenBufferVisible(!BundleManager::shared().getIsBufferState());
  if (urlFromValue == URLOpenFrom::playWhileDownloading)
    BundleManager::shared().setBufferProgress(0);
  view_.setStartScreenVisible(false);
  view_.setOpenLabel(true, LocalizableManager::string(QStringLiteral("player_loading_title")));
  view_.setPlayerButtonEnabled(false);
  view_.setAudioContainerVisible(false);
  view_.setFilmReviewVisible(false);
  view_.setProgress(0);
  view_.setPlayPositionInfo(false, QString());
  updateSettingWithIsHidden(true, true);
}

void PlaybackController::openFile(const QString& url, double delaySeconds) {
  PlayInfo::resetData();
  PlayInfo::updatePlayInfo();
  reOpenFile(url, delaySeconds);
}

int PlaybackController::reOpenFile(const QString& url, double delaySeconds) {
  updateLocalCurrentFileKind();
  markStage(QStringLiteral("onStartOpen"), PlayInfo::onStartOpen);
  if (PlayInfo::urlFrom == URLOpenFrom::playWhileDownloading ||
      PlayInfo::urlFrom == URLOpenFrom::cloudFile) {
    BundleManager::shared().getVorlDataStatic(true);
    after(1000, [] { BundleManager::shared().stopVorlPreOpen(); });
  }
  engine_.setPlayerDelegate(receiver_);
  // The media opening since launch was prepared before its open; setting
  // the decoder again now would start its decoding anew.
  const int result = takesOverLaunchOpen(url) ? 0 : prepareEngine(engine_);
  engine_.setView(view_.renderView());
  // The open keeps the URL it was asked for; a newer request drops it.
  supersedePendingOpen();
  const quint64 generation = openGeneration_;
  pendingOpen_ = after(
      static_cast<qint64>(delaySeconds * 1000),
      [this, url, delaySeconds, generation] { runOpen(url, delaySeconds, generation, false); });
  PlayInfo::setVideoStartPlayTime(now());
  markStage(QStringLiteral("onOpenCalled"), PlayInfo::onOpenCalled);
  return result;
}

void PlaybackController::runOpen(const QString& url, double delaySeconds, quint64 generation,
                                 bool retry) {
  if (generation != openGeneration_) return;
  pendingOpen_.reset();
  const QString shown = orbRedactLinks(url);
  if (!retry && takesOverLaunchOpen(url)) {
    // The engine has been opening this media since launch (its path was
    // checked then): its notices come to this controller from here on.
    pausedSinceOpen_ = false;
    PlayInfo::firstFrameRenderStartTime = launchOpen_->startedAt;
    launchOpen_.reset();
    Common::log(QStringLiteral("[QJMainWindowController openVideoWithURL] url = %1").arg(shown));
    Common::log(QStringLiteral("[QJMainWindowController openVideoWithURL] result = 0"));
    isOpenNewVideoFile = false;
    engine_.holdNotices(false);
    return;
  }
  if (!retry) {
    // A path that names nothing or a folder never reaches the engine; it
    // fails as an open the engine refused.
    if (std::optional<OpenFailure> refused = engine_.refuseOpen(url)) {
      Common::log(
          QStringLiteral("[QJMainWindowController openVideoWithURL] refused url = %1").arg(shown));
      isOpenNewVideoFile = false;
      refusedOpen_ = refused;
      onOpenFailed();
      return;
    }
    // A pause from here on is the new media's.
    pausedSinceOpen_ = false;
    PlayInfo::firstFrameRenderStartTime = now();
    Common::log(QStringLiteral("[QJMainWindowController openVideoWithURL] url = %1").arg(shown));
    const int result = engine_.open(url, !PlayInfo::fileId.isEmpty());
    Common::log(
        QStringLiteral("[QJMainWindowController openVideoWithURL] result = %1").arg(result));
    if (result == 0) {
      isOpenNewVideoFile = false;
      return;
    }
    pendingOpen_ = after(
        static_cast<qint64>(delaySeconds * 1000),
        [this, url, delaySeconds, generation] { runOpen(url, delaySeconds, generation, true); });
    return;
  }
  // A play URL of the loopback play server is opened in VOD mode on the retry.
  const bool vod = !PlayInfo::fileId.isEmpty() || url.startsWith(QLatin1String("http://127.0.0"));
  const int result = engine_.open(url, vod);
  isOpenNewVideoFile = false;
  Common::log(
      QStringLiteral("[QJMainWindowController openVideoWithURL] result 2 = %1").arg(result));
}

void PlaybackController::takeOverLaunchOpen(const QString& url, const QDateTime& startedAt) {
  launchOpen_ = LaunchOpenMedia{url, startedAt};
  // The launch media is opening already: what can wait for its first
  // picture waits from now on, before the window's open chain takes the
  // open over.
  waitForFirstPicture();
  // The engine draws into the window's view from now on (libmpv's video
  // output waits for each picture to be drawn, and would hold the whole
  // open up until then), and the window shows that view instead of the
  // start screen from its first paint on, at the view's own size.
  engine_.setView(view_.renderView());
  view_.setStartScreenVisible(false);
}

void PlaybackController::dropLaunchOpen() {
  if (!launchOpen_) return;
  launchOpen_.reset();
  engine_.setPlayerDelegate(receiver_);
  const int ret = engine_.close();
  Common::log(QStringLiteral("[QJMainWindowController openNewVideoNotify] orbPlayerClose ret = %1")
                  .arg(ret));
  // The close completes once the engine's notices flow again.
  engine_.holdNotices(false);
}

void PlaybackController::supersedePendingOpen() {
  ++openGeneration_;
  if (pendingOpen_) pendingOpen_->dispose();
  pendingOpen_.reset();
}

bool PlaybackController::openUnderWay() const {
  return isOpenNewVideoFile || bisLastVideoClosing || pendingOpen_.has_value();
}

void PlaybackController::selectFileToPlay(const QString& path) {
  if (path.isEmpty()) return;
  PlayRequest request;
  request.url = path;
  request.playSource = PlaySource::localList;
  request.urlFrom = URLOpenFrom::local;
  after(0, [this, request] { open(request); });
}

void PlaybackController::updateHistoryPlayList(const QStringList& paths, bool needPlay,
                                               const QString& path) {
  updatePlaylistLayout();
  orbPlayerSetPlayNeedCompleteConfig();
  updatePlaylists(paths, needPlay, path);
}

namespace {
void setPlayToCompletion(PlayerEngine& engine) {
  // The loop mode lives in setting.plist, with the settings store.
  const bool looping = SettingService::playLoopMode() != PlayLoopMode::list;
  engine.setConfig(OrbConfigId::playToCompletion,
                   looping ? QStringLiteral("0") : QStringLiteral("1"));
}
}  // namespace

void PlaybackController::orbPlayerSetPlayNeedCompleteConfig() { setPlayToCompletion(engine_); }

int PlaybackController::prepareEngine(PlayerEngine& engine) {
  engine.setConfig(OrbConfigId::probeHardwareDecoder, QStringLiteral("1"));
  engine.setConfig(OrbConfigId::hardwareDecoding, QStringLiteral("1"));
  const int result = engine.setConfig(OrbConfigId::openTimeout, QStringLiteral("3000"));
  setPlayToCompletion(engine);
  return result;
}
